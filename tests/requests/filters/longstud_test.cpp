#include "filters_fixture.h"

#include "requests/filters/LongStud.h"
#include "requests/filters/datebox.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace kv::requests;
using namespace kv::requests::filters;

namespace {
// Types text of any alphabet, one key event a character, as the operator does.
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}
void pressEnter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

// Runs `step` once the dialog is up in its modal loop.
void whileShown(QDialog& d, std::function<void()> step) {
    QTimer::singleShot(0, &d, [&d, step] {
        QApplication::setActiveWindow(&d);
        d.activateWindow();
        step();
        if (d.isVisible()) d.reject();
    });
}
} // namespace

class LongStudTest : public FiltersTest {
protected:
    void SetUp() override {
        FiltersTest::SetUp();
        dm.tblOkr.insert({{"Okr_id", 15}, {"Okr_name", "Продовження квитків"}, {"Short_name", "прод."}});
        // Block 0 signed, block 1 open.
        addSign("S15", kv::core::CurrentNodeId);
        dm.tblRequest.insert({{"Request_id", "T1"}, {"Update_id", 0}, {"Update_time", ts("2024-01-10 10:00:00")}, {"School_id", 7},
                              {"Okr", 15}, {"Oper", "0"}, {"History", "1"}, {"Sign_id", "S15"}, {"Termin", QDate(2024, 8, 31)}});
        dm.tblRequest.insert({{"Request_id", "T1"}, {"Update_id", 1}, {"Update_time", open()}, {"School_id", 7}, {"Okr", 15},
                              {"Oper", "1"}, {"History", "0"}, {"Termin", QDate(2025, 8, 31)}});
        ticket("T1", 0, ts("2024-01-10 10:00:00"), "K1", "AB", "111111", "0");
        ticket("T1", 1, open(), "K2", "CE", "222222", "0");
    }
    void ticket(const QString& req, int block, const QDateTime& t, const QString& id, const QString& seria, const QString& num,
                const QString& oper) {
        dm.tblAnketa.insert({{"Request_id", req}, {"Update_id", block}, {"Update_time", t}, {"Anketa_id", id}, {"Oper", oper},
                             {"Sex", "0"}, {"Pers_doc_type", "3"}, {"Pers_doc_seria", seria}, {"Pers_doc_num", num},
                             {"Birthday", QDate(2023, 8, 31)}, {"Ipn", "9999999999"}, {"Dp_class", "0"}, {"Payment", "0"},
                             {"History", "0"}});
    }
    QSqlRecord source(const QString& id) {
        return *dm.tblAnketa.locate({"Anketa_id"}, {id});
    }
    VersionKey openBlock() const { return {"T1", 1, open()}; }
};

TEST_F(LongStudTest, NewRecordExtendsWithEnterMovingThroughTheFields) {
    TfrmLongStudEdit d;
    QStringList focus;
    bool okBefore = true;
    QString dateShown;
    whileShown(d, [&] {
        okBefore = d.bbtnSave->isEnabled();
        dateShown = d.deBirthday->value().toString(Qt::ISODate);
        EXPECT_TRUE(d.rbExtend->isChecked());
        d.etDocumentSeria->setFocus();
        typeText(d.etDocumentSeria, " ав ");
        pressEnter(d.etDocumentSeria);
        focus << QApplication::focusWidget()->objectName();
        EXPECT_FALSE(d.bbtnSave->isEnabled());
        typeText(d.etDocumentNumber, "333333 ");
        pressEnter(d.etDocumentNumber);
        focus << QApplication::focusWidget()->objectName();
        EXPECT_TRUE(d.bbtnSave->isEnabled());
        d.bbtnSave->click();
    });
    d.etDocumentNumber->setObjectName("etDocumentNumber");
    d.deBirthday->edit()->setObjectName("deBirthday");  // the focus stands in the box's edit
    EXPECT_TRUE(d.AddLongStud(openBlock(), nullptr, nullptr));
    EXPECT_FALSE(okBefore);
    EXPECT_EQ(dateShown, "2025-08-31");  // the request's validity term
    EXPECT_EQ(focus, QStringList({"etDocumentNumber", "deBirthday"}));
    EXPECT_EQ(column("select Sex || Pers_doc_type || '|' || Pers_doc_seria || '|' || Pers_doc_num || '|' || Birthday || '|' || "
                     "Oper || History || Dp_class || Payment from Anketa where Pers_doc_num='333333'"),
              QStringList{"03|AB|333333|2025-08-31|0000"});
}

TEST_F(LongStudTest, CancelOfATicketFromAnOlderBlockBecomesANewVersion) {
    TfrmLongStudEdit d;
    whileShown(d, [&] {
        EXPECT_EQ(d.etDocumentSeria->text(), "AB");
        EXPECT_EQ(d.deBirthday->value(), QDate(2025, 8, 31));  // reset to the request's term
        d.rbCancel->click();
        d.bbtnSave->click();
    });
    EXPECT_TRUE(d.ZminLongStud("K1", openBlock(), source("K1"), QVariant(), nullptr, nullptr));
    EXPECT_EQ(column("select Update_id || ':' || Sex || Oper || History || ':' || Ipn from Anketa where Anketa_id='K1' "
                     "order by Update_id"),
              QStringList({"0:001:9999999999", "1:110:9999999999"}));
}

TEST_F(LongStudTest, ARecordOfTheOpenBlockKeepsItsOperation) {
    TfrmLongStudEdit d;
    whileShown(d, [&] {
        d.etDocumentNumber->setText("222223");
        d.bbtnSave->click();
    });
    EXPECT_TRUE(d.ZminLongStud("K2", openBlock(), source("K2"), QVariant(), nullptr, nullptr));
    EXPECT_EQ(column("select Pers_doc_num || Oper || History from Anketa where Anketa_id='K2'"), QStringList{"22222300"});
}

TEST_F(LongStudTest, Refusals) {
    const QString before = dump();
    {
        // The same ticket in the block: the dialog stays open and nothing is stored.
        TfrmLongStudEdit d;
        bool stillOpen = false;
        whileShown(d, [&] {
            d.etDocumentSeria->setText("CE");
            d.etDocumentNumber->setText("222222");
            d.bbtnSave->click();
            stillOpen = d.isVisible();
            d.bbtnCancel->click();
        });
        EXPECT_FALSE(d.AddLongStud(openBlock(), nullptr, nullptr));
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(fixture::asked, QStringList{"Така анкета вже існує."});
    }
    {
        // View only: nothing can be changed; "Повернутися" writes nothing.
        TfrmLongStudEdit d;
        d.Editable = false;
        bool anyEnabled = true;
        whileShown(d, [&] {
            anyEnabled = d.rgAction->isEnabled() || d.gbDocument->isEnabled() || d.deBirthday->isEnabled() || d.bbtnSave->isEnabled();
            d.bbtnCancel->click();
        });
        EXPECT_FALSE(d.ZminLongStud("K2", openBlock(), source("K2"), QVariant(), nullptr, nullptr));
        EXPECT_FALSE(anyEnabled);
    }
    {
        // The version the caller showed is gone.
        TfrmLongStudEdit d;
        QSqlRecord gone = source("K2");
        gone.setValue("Update_id", 5);
        fixture::asked.clear();
        EXPECT_FALSE(d.ZminLongStud("K2", openBlock(), gone, QVariant(), nullptr, nullptr));
        EXPECT_EQ(fixture::asked, QStringList{"Анкету не знайдено!"});
    }
    {
        // A request version that does not exist shows nothing.
        TfrmLongStudEdit d;
        EXPECT_FALSE(d.AddLongStud({"T1", 7, open()}, nullptr, nullptr));
        EXPECT_FALSE(d.isVisible());
    }
    EXPECT_EQ(dump(), before);
}

TEST_F(LongStudTest, SameTicketElsewhereIsOfferedForLoading) {
    TfrmLongStudEdit d;
    fixture::answers = {QMessageBox::Yes};
    whileShown(d, [&] {
        d.etDocumentSeria->setFocus();
        typeText(d.etDocumentSeria, "AB");
        pressEnter(d.etDocumentSeria);
        typeText(d.etDocumentNumber, "111111");
        pressEnter(d.etDocumentNumber);  // leaving the number looks the ticket up
        d.bbtnSave->click();
    });
    EXPECT_TRUE(d.AddLongStud(openBlock(), nullptr, nullptr));
    EXPECT_EQ(fixture::asked, QStringList{"Така анкета вже існує. Завантажити її ?"});
    EXPECT_EQ(column("select Ipn || Oper from Anketa where Update_id=1 and Pers_doc_num='111111'"), QStringList{"99999999990"});
}
