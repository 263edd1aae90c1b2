#include "filters_fixture.h"

#include "requests/filters/datebox.h"
#include "requests/filters/frmSearchAnketa.h"
#include "requests/filters/frmSearchRequest.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace kv::requests::filters;

TEST_F(FiltersTest, RequestFilterDialogButtonsRestoreAndPrefix) {
    TfmSearchRequest d;
    d.SchoolId = 7;
    d.Open();
    EXPECT_FALSE(d.btnOk->isEnabled());
    EXPECT_FALSE(d.btnClear->isEnabled());
    EXPECT_FALSE(d.btnCertEq->isEnabled());
    EXPECT_EQ(d.cbFaculty->count(), 2);
    d.deCertTo->setValue(QDate(2023, 6, 30));
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.btnCertEq->click();
    EXPECT_EQ(d.deCertFrom->value(), QDate(2023, 6, 30));
    d.SetFac("F1");
    d.SetOkr("5");
    d.SetSignStatus(2);
    d.SetSending(1);
    EXPECT_FALSE(d.cbSend->isEnabled());
    d.edPib->setText("о'БРАЙЕН");
    d.TablePrefix = "p";
    auto f = d.GetRequestFilter();
    EXPECT_EQ(f->ExtraTables, ", panketa a");
    EXPECT_EQ(f->Description, " (Тип документа - мол.сп.; Дата видачі з 30.06.2023 по 30.06.2023; Факультет - Механічний; "
                              "Містить анкету з ПІБ о'БРАЙЕН; Підпис заявки: Скасована)");
    EXPECT_TRUE(d.TablePrefix.isEmpty());
    // Reopened with the record: the same criteria; with none: every one empty.
    d.CurrentFilter = f.get();
    d.Open();
    EXPECT_EQ(d.cbFaculty->currentText(), "Механічний");
    EXPECT_EQ(d.edPib->text(), "о'БРАЙЕН");
    EXPECT_EQ(d.cbSignStatus->currentIndex(), 2);
    EXPECT_EQ(d.GetRequestFilter()->ExtraTables, ", anketa a");
    d.CurrentFilter = nullptr;
    d.Open();
    EXPECT_FALSE(d.btnOk->isEnabled());
    EXPECT_TRUE(d.edPib->text().isEmpty());
}

TEST_F(FiltersTest, AnketaFilterDialogBuildsOnOk) {
    TfmSearchAnketa d;
    d.AnketaOkr = 2;
    d.Open();
    EXPECT_FALSE(d.btnOk->isEnabled());
    EXPECT_EQ(d.cbDpClass->count(), 3);
    d.cbDpClass->setCurrentIndex(2);
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.btnOk->click();
    auto f = d.GetAnketaFilter();
    EXPECT_EQ(f->Description, " (Срібна медаль)");
    EXPECT_TRUE(f->Condition.contains("dp_class=:FilterDpClass"));
    d.AnketaOkr = 11;
    d.CurrentFilter = f.get();
    d.Open();
    EXPECT_FALSE(d.lblDpClass->isVisibleTo(&d));
}
