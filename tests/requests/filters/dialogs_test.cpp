#include "filters_fixture.h"

#include "requests/filters/datebox.h"
#include "requests/filters/frmSearchAnketa.h"
#include "requests/filters/frmSearchRequest.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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

namespace {
void typeInto(QWidget* w, const QString& text) {
    for (QChar c : text) QTest::keyClick(w, c.toLatin1());
}
} // namespace

TEST(DateBoxTest, TypedDatesAreTakenAndChecked) {
    struct Case { const char* typed; QDate value; bool error; };
    for (const Case& c : {Case{"15032024", QDate(2024, 3, 15), false}, Case{"29022024", QDate(2024, 2, 29), false},
                          Case{"31022024", QDate(), true}, Case{"1503", QDate(), true}, Case{"", QDate(), false}}) {
        DateBox box;
        box.show();
        int changes = 0;
        QObject::connect(&box, &DateBox::valueChanged, [&changes] { ++changes; });
        box.edit()->setFocus();
        box.edit()->home(false);
        typeInto(box.edit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(box.value(), c.value) << c.typed;
        EXPECT_EQ(box.isSet(), c.value.isValid()) << c.typed;
        EXPECT_EQ(box.hasError(), c.error) << c.typed;
        EXPECT_EQ(changes > 0, c.value.isValid() || c.error) << c.typed;
    }
    DateBox box;
    box.setValue(QDate(2023, 6, 30));
    EXPECT_EQ(box.edit()->text(), "30.06.2023");
    box.setValue({});
    EXPECT_FALSE(box.isSet());
    EXPECT_FALSE(box.hasError());
}

TEST(DateBoxTest, TheCalendarOpensAtTheDateOrTodayInUkrainian) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // whatever the desktop says
    DateBox box;
    box.show();
    box.showCalendar();
    EXPECT_EQ(box.calendar()->yearShown(), QDate::currentDate().year());
    EXPECT_EQ(box.calendar()->monthShown(), QDate::currentDate().month());
    EXPECT_EQ(box.calendar()->locale().language(), QLocale::Ukrainian);
    EXPECT_EQ(box.calendar()->firstDayOfWeek(), Qt::Monday);
    QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/tests/output"));
    EXPECT_TRUE(box.calendar()->grab().save(QStringLiteral(KV_BUILD_DIR "/tests/output/date_calendar.png")));
    box.calendar()->parentWidget()->close();
    box.setValue(QDate(2021, 9, 1));
    box.showCalendar();
    EXPECT_EQ(box.calendar()->selectedDate(), QDate(2021, 9, 1));
    EXPECT_EQ(box.calendar()->monthShown(), 9);
    emit box.calendar()->clicked(QDate(2021, 9, 14));
    EXPECT_EQ(box.value(), QDate(2021, 9, 14));
    QLocale::setDefault(QLocale::c());
}

TEST_F(FiltersTest, AFilterWithAMistypedDateCannotBeTaken) {
    TfmSearchRequest d;
    d.SchoolId = 7;
    d.Open();
    d.edPib->setText("Петренко");
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.deCertFrom->edit()->setText("31.02.2024");
    EXPECT_FALSE(d.btnOk->isEnabled());
    EXPECT_TRUE(d.btnClear->isEnabled());
    d.deCertFrom->edit()->setText("28.02.2024");
    EXPECT_TRUE(d.btnOk->isEnabled());
}
