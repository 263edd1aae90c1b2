#include "requests_fixture.h"

#include "requests/frmEditRequest.h"
#include "requests/frmSelectSpec.h"
#include "requests/requestops.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace kv::requests;

namespace {
// Types text of any alphabet, one key event a character (QTest's own helper knows ASCII only).
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}
} // namespace

class DialogsTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        for (int okr : {1, 3, 6, 7, 11, 12, 13, 14, 15})
            dm.tblOkr.insert({{"Okr_id", okr}, {"Okr_name", QStringLiteral("Тип %1").arg(okr)}, {"Short_name", "т"}});
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Механічний"}});
        dm.tblQual.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Qual_id", "Q1"}, {"Qual_name", "технік"}});
        dm.tblGroup.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Group_id", "G1"}, {"Group_name", "М-21"}});
        dm.dbKVELOR.exec("insert into Osv_Dir values ('01','Інженерія'),('02','Медицина')");
        dm.dbKVELOR.exec("insert into Spec_Dir values ('01','01','Механіка'),('02','01','Лікувальна справа'),('01','02','Енергетика')");
        dm.dbKVELOR.exec("insert into Speciality (OSV_DIR_ID,FK_SP_D,SP_ID,NAME) values "
                         "('01','01','01','Механічна обробка металів'),('01','02','01','Електричні станції'),"
                         "('02','01','01','Лікувальна справа'),('01','01','02','Зварювання')");
    }
    QSqlRecord request(const QVariant& okr) {
        QSqlRecord r = EmptyRow("Request");
        r.setValue("Request_id", "R1");
        r.setValue("Update_id", 0);
        r.setValue("Update_time", open());
        r.setValue("School_id", 7);
        r.setValue("Okr", okr);
        r.setValue("Oper", "0");
        r.setValue("History", "0");
        return r;
    }
};

TEST_F(DialogsTest, DocumentTypeDecidesWhichRequisitesShow) {
    TfmEditRequest d;
    struct Case {
        int okr;
        bool cert, termin, forma, faculty, speciality, specCode, qual, groupPage;
    };
    const Case cases[] = {
        {1, true, false, true, true, false, true, false, false},  {3, true, false, true, true, false, true, true, false},
        {5, true, false, true, true, true, true, true, false},    {6, true, false, true, true, true, false, true, false},
        {7, true, false, true, true, true, true, true, false},    {11, true, true, true, true, false, true, false, true},
        {12, true, true, true, false, false, true, false, true},  {13, true, false, true, true, false, true, true, false},
        {14, true, false, true, true, false, true, true, false},  {15, false, true, true, false, false, true, false, false},  // keeps the page of type 14
    };
    for (const Case& c : cases) {
        QSqlRecord r = request(c.okr);
        r.setValue("Certificated", QDate(2023, 6, 30));
        d.SetRow(r, false);
        d.show();
        EXPECT_EQ(d.edCertificated->isVisibleTo(&d), c.cert) << c.okr;
        EXPECT_EQ(d.edTermin->isVisibleTo(&d), c.termin) << c.okr;
        EXPECT_EQ(d.cbForma->isVisibleTo(&d), c.forma) << c.okr;
        EXPECT_EQ(d.cbFaculty->isVisibleTo(&d), c.faculty) << c.okr;
        EXPECT_EQ(d.gbSpec->isVisibleTo(&d), c.speciality) << c.okr;
        if (c.speciality) {
            EXPECT_EQ(d.edSpecCode->isVisibleTo(&d), c.specCode) << c.okr;
        }
        EXPECT_EQ(d.gbQual->isVisibleTo(&d), c.qual) << c.okr;
        EXPECT_EQ(d.cbGroup->isVisibleTo(&d), c.groupPage) << c.okr;
        d.hide();
    }
    d.SetRow(request(6), false);
    d.show();
    EXPECT_EQ(d.lblSpecName->text(), "? Напрямок підготовки");
    EXPECT_EQ(d.gbSpec->title(), "? і отримав базову вищу освіту за напрямом підготовки");
    EXPECT_EQ(d.gbQual->title(), "? та здобув кваліфікацію бакалавра");
    d.hide();
    d.SetRow(request(14), false);
    d.show();
    EXPECT_EQ(d.lblQual->text(), "? Назва професіі");
    EXPECT_EQ(d.gbQual->title(), "? і підвищів кваліфікацію за професією");
}

TEST_F(DialogsTest, MarksEnableOk) {
    TfmEditRequest d;
    d.SetRow(request(QVariant()), true);  // a new request without a type
    d.show();
    EXPECT_TRUE(d.lblOkr->text().startsWith("? "));
    EXPECT_FALSE(d.btnOk->isEnabled());
    d.hide();

    QSqlRecord r = request(5);
    r.setValue("Certificated", QDate(2023, 6, 30));
    r.setValue("Forma", "0");
    r.setValue("Faculty_id", "F1");
    r.setValue("Spec_id", "010101");
    r.setValue("Spec_name", "Механічна обробка металів");
    r.setValue("Qual_Name", "технік");
    d.SetRow(r, false);
    d.show();
    for (QLabel* l : {d.lblOkr, d.lblCertificated, d.lblFaculty, d.lblSpecName, d.lblQual, d.lblNote, d.lblForma})
        EXPECT_FALSE(l->text().startsWith("* ") || l->text().startsWith("? ")) << l->text().toStdString();
    EXPECT_FALSE(d.btnOk->isEnabled());
    EXPECT_EQ(d.cbQual->count(), 1);  // the faculty's qualifications
    typeText(d.edNote, "x");
    EXPECT_EQ(d.lblNote->text(), "* Примітка :");
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.edNote->clear();
    EXPECT_FALSE(d.btnOk->isEnabled());
    d.cbQual->setEditText("");
    EXPECT_EQ(d.gbQual->title(), "? та здобув кваліфікацію");
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.hide();

    r.setNull("Certificated");  // unchanged, but the date of issue is missing
    d.SetRow(r, false);
    d.show();
    EXPECT_EQ(d.lblCertificated->text(), "? Дата видачі :");
    EXPECT_TRUE(d.btnOk->isEnabled());
}

TEST_F(DialogsTest, OkWritesTheValuesAndCancelLeavesTheRow) {
    TfmEditRequest d;
    QSqlRecord r = request(11);
    r.setValue("Certificated", QDate(2023, 6, 30));
    r.setValue("Faculty_id", "F1");
    QTimer::singleShot(0, &d, [&d] {
        d.edTermin->setText("30.06.2027");
        d.cbGroup->setEditText("  М-21 ");
        d.cbForma->setCurrentIndex(1);
        QTest::mouseClick(d.btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(d.EditRequisites(r, false, true, "Навчальний заклад: Ліцей №7"));
    EXPECT_EQ(r.value("Termin").toDate(), QDate(2027, 6, 30));
    EXPECT_EQ(r.value("Group_name").toString(), "М-21");
    EXPECT_EQ(r.value("Forma").toString(), "1");
    EXPECT_EQ(d.lblZakladCaption->text(), "Навчальний заклад: Ліцей №7");
    QSqlRecord before = r;
    QTimer::singleShot(0, &d, [&d] {
        d.edNote->setText("інше");
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(d.EditRequisites(r, false, false, {}));
    EXPECT_EQ(r, before);
    EXPECT_TRUE(d.CanChangeOkr);  // back to its default once hidden
}

TEST_F(DialogsTest, FarDateAsksAndNoReturnsToTheDate) {
    TfmEditRequest d;
    QSqlRecord r = request(5);
    r.setValue("Certificated", QDate(2023, 6, 30));
    d.SetRow(r, false);
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.edCertificated->setFocus();
    d.edCertificated->setText("01.01.1900");
    fixture::answers = {QMessageBox::No};
    QTest::keyClick(d.edCertificated, Qt::Key_Tab);
    QTest::qWait(10);
    EXPECT_EQ(fixture::asked.value(0), "Великий інтервал часу.\r\nВи впевнені, що дата вірна?");
    EXPECT_TRUE(d.edCertificated->hasFocus());
    fixture::asked.clear();
    d.edCertificated->setText(QDate::currentDate().toString("dd.MM.yyyy"));
    QTest::keyClick(d.edCertificated, Qt::Key_Tab);
    QTest::qWait(10);
    EXPECT_TRUE(fixture::asked.isEmpty());
    EXPECT_FALSE(d.edCertificated->hasFocus());

    // A day the calendar does not have is named as such, not as a far date.
    d.edCertificated->setFocus();
    d.edCertificated->setText("31.02.2024");
    QTest::keyClick(d.edCertificated, Qt::Key_Tab);
    QTest::qWait(10);
    EXPECT_EQ(fixture::asked, QStringList{kImpossibleDateMessage});
    EXPECT_TRUE(d.edCertificated->hasFocus());
}

TEST_F(DialogsTest, FacultiesAndQualificationsInUkrainianOrder) {
    int n = 2;
    for (const char* name : {"Юридичний", "Історичний", "Ґрунтознавчий", "економічний", "Єгиптологічний"})
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", QString("F%1").arg(n++)}, {"Faculty_date", QDate(2020, 1, 1)},
                              {"Fname", QString::fromUtf8(name)}});
    for (const char* name : {"юрист", "історик", "агроном"})
        dm.tblQual.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Qual_id", QString::fromUtf8(name)}, {"Qual_name", QString::fromUtf8(name)}});
    TfmEditRequest d;
    QSqlRecord r = request(5);
    r.setValue("Faculty_id", "F1");
    d.SetRow(r, false);
    d.show();
    QStringList faculties, quals;
    for (int i = 0; i < d.cbFaculty->count(); ++i) faculties << d.cbFaculty->itemText(i);
    for (int i = 0; i < d.cbQual->count(); ++i) quals << d.cbQual->itemText(i);
    EXPECT_EQ(faculties, (QStringList{"Ґрунтознавчий", "економічний", "Єгиптологічний", "Історичний", "Механічний", "Юридичний"}));
    EXPECT_EQ(quals, (QStringList{"агроном", "історик", "технік", "юрист"}));
    EXPECT_EQ(d.cbFaculty->currentText(), "Механічний");
}

TEST_F(DialogsTest, SpecialityPickerNarrowsAndChooses) {
    TfmSelectSpec p;
    EXPECT_EQ(p.cbDirection->count(), 3);
    p.StartName = "лік";
    p.show();
    ASSERT_EQ(p.SpecialityCount(), 4);
    EXPECT_EQ(p.lbSpec->item(0)->text(), "Електричні станції");  // ordered by name
    EXPECT_EQ(p.CurrentName(), "Лікувальна справа");
    EXPECT_EQ(p.cbBranch->count(), 4);
    p.cbBranch->setCurrentIndex(1);  // branch "01" under every direction
    EXPECT_EQ(p.SpecialityCount(), 3);
    p.cbDirection->setCurrentIndex(1);  // direction "01": branches refilled, "all" chosen
    EXPECT_EQ(p.cbBranch->count(), 3);
    EXPECT_EQ(p.SpecialityCount(), 3);
    typeText(p.edFilter, "МЕХ обр");
    QTest::mouseClick(p.btnFilter, Qt::LeftButton);
    ASSERT_EQ(p.SpecialityCount(), 1);
    EXPECT_TRUE(p.btnDropFilter->isEnabled());
    typeText(p.edFilter, "x");  // a changed text drops the filter
    EXPECT_EQ(p.SpecialityCount(), 3);
    EXPECT_FALSE(p.btnDropFilter->isEnabled());
    typeText(p.edSearch, "зв");
    EXPECT_EQ(p.CurrentName(), "Зварювання");
    QTest::mouseClick(p.btnOk, Qt::LeftButton);
    EXPECT_EQ(p.SpecCode, "010102");
    p.hide();

    p.show();  // every showing starts over
    EXPECT_EQ(p.cbDirection->currentIndex(), 0);
    EXPECT_TRUE(p.edFilter->text().isEmpty());
    EXPECT_EQ(p.SpecialityCount(), 4);
    p.cbDirection->setCurrentIndex(2);
    typeText(p.edFilter, "немає");
    QTest::mouseClick(p.btnFilter, Qt::LeftButton);
    EXPECT_FALSE(p.btnOk->isEnabled());
}

TEST_F(DialogsTest, RequisitesDialogRunsThePicker) {
    TfmSelectSpec picker;
    TfmEditRequest d;
    d.SpecPicker = &picker;
    d.SetRow(request(5), false);
    d.show();
    QTimer::singleShot(0, &picker, [&picker] {
        typeText(picker.edSearch, "мех");
        QTest::mouseClick(picker.btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(d.btnSelectSpec, Qt::LeftButton);
    EXPECT_EQ(d.edSpecCode->text(), "010101");
    EXPECT_EQ(d.edSpecName->text(), "Механічна обробка металів");
    EXPECT_EQ(d.lblSpecName->text(), "* Назва спеціальності");
}

// Only a key typed into an empty edit changes its case; deleting down to one letter does not.
TEST_F(DialogsTest, FirstLetterCaseOfSpecialityAndQualification) {
    TfmEditRequest d;
    QSqlRecord r = request(5);
    r.setValue("Faculty_id", "F1");
    d.SetRow(r, false);
    d.show();
    struct Case { QLineEdit* edit; const char* typed; QString after; QString afterDeleting; };
    const Case cases[] = {{d.edSpecName, "механіка", "Механіка", "М"}, {d.cbQual->lineEdit(), "Технік", "технік", "т"}};
    for (const Case& c : cases) {
        c.edit->clear();
        c.edit->setFocus();
        typeText(c.edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.edit->text(), c.after);
        c.edit->setText(c.edit->text().left(1) + (c.edit == d.edSpecName ? "а" : "А"));  // a second letter of the other case
        c.edit->end(false);
        QTest::keyClick(c.edit, Qt::Key_Backspace);
        EXPECT_EQ(c.edit->text(), c.afterDeleting);
        c.edit->setText(c.edit == d.edSpecName ? "ab" : "AB");
        c.edit->end(false);
        QTest::keyClick(c.edit, Qt::Key_Backspace);  // down to one letter: kept as it is
        EXPECT_EQ(c.edit->text(), c.edit == d.edSpecName ? "a" : "A");
    }
}
