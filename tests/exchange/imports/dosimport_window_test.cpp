// The DOS-era import wizard and its faculty dialog, driven as an operator would, and the main
// window's import of a ".db" file through the program's wiring.

#include "dos_fixture.h"

#include "app/wiring.h"
#include "core/appsettings.h"
#include "core/mainformservices.h"
#include "exchange/imports/frmImportDOS.h"
#include "hierarchy/frmSearchZaklad.h"
#include "platform/system/inifile.h"
#include "requests/frmSelectSpec.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kv::exchange::imports;

namespace {

// Reads what the model displays, so an empty cell comes back as an empty string and formatted
// dates and names are compared as the operator sees them.
QStringList rowText(const QAbstractItemView* v, int row) {
    QStringList out;
    for (int c = 0; c < v->model()->columnCount(); ++c) out << v->model()->index(row, c).data().toString();
    return out;
}
QStringList columnText(const QAbstractItemView* v, int column = 0) {
    QStringList out;
    for (int r = 0; r < v->model()->rowCount(); ++r) out << v->model()->index(r, column).data().toString();
    return out;
}
QStringList titles(const QAbstractItemView* v) {
    QStringList out;
    for (int c = 0; c < v->model()->columnCount(); ++c) out << v->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}
// Each character goes to the widget as a key press and release carrying its text. The key code
// stays unknown, so Cyrillic letters need no keyboard layout, and `sendEvent` delivers them at
// once without regard to focus.
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}
// Goes through the mouse handling and not the signal, so a disabled button does nothing, just as
// for an operator.
void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
// Saves a picture of the window for looking at; no expectation depends on it.
void shot(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(KV_BUILD_DIR) + "/tests/output";
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

// Pairs the faculties shown in `fac` when it opens, one after the other, and ends it with OK.
void pairFacultiesWhenShown(TfmImportFaculty& fac) {
        // Must be called before the click that opens the dialog. That click does not return until
        // the dialog closes, and the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, &fac, [&fac] {
            // Paired faculties leave the unpaired list, so row 0 is a new one each time, until
            // nothing is left and the button goes grey. The registry list keeps its rows, so each
            // faculty is paired with the first one there, `F2`.
            while (fac.btnMatch->isEnabled()) {
                fac.gridUnmatched->selectRow(0);
                fac.gridFaculty->selectRow(0);
                click(fac.btnMatch);
            }
            click(fac.btnOk);
        });
    }
    // Page 1: the lyceum (no faculties) with registry 7, the nameless one with registry 8 and both
    // its faculties.
void pairAll(TfmImportDOS& w, TfmImportFaculty& fac) {
        // A failed assertion in a helper returns from the helper alone; the calling test goes on.
        ASSERT_EQ(w.Page(), 1);
        w.gridUnmatched->selectRow(1);  // "Лицей" (the nameless sorts first)
        w.gridZaklad->selectRow(1);     // "Ліцей"
        click(w.btnMatch);
        // The lyceum has left the unpaired list, so the nameless institution is now its single
        // row. The registry list still has both.
        w.gridUnmatched->selectRow(0);
        w.gridZaklad->selectRow(0);  // "Гімназія"
        pairFacultiesWhenShown(fac);
        click(w.btnMatch);
        ASSERT_EQ(w.qrUnmatched.rowCount(), 0);
    }

using DosWizardTest = DosImportTest;

TEST_F(DosWizardTest, PreviewFollowsTheSelectedRows) {
    writeTables();
    TfmImportDOS w(dm);
    // As with `DosData::Read`, the folder of the path matters and the file itself need not exist.
    w.Prepare(home.filePath("any.db"));
    w.show();
    EXPECT_EQ(w.windowTitle(), "Імпортування даних у форматі DOS");
    EXPECT_EQ(w.Page(), 0);
    EXPECT_FALSE(w.btnBack->isVisible());
    EXPECT_TRUE(w.btnNext->isEnabled());
    EXPECT_EQ(w.gbDosZaklad->title(), "Навчальні заклади");
    EXPECT_EQ(titles(w.gridDosZaklad), QStringList({"Назва навчального закладу", "Регіон", "Район", "Пост нач.",
                                                    "ПІБ начальника навчального закладу"}));
    EXPECT_EQ(rowText(w.gridDosZaklad, 0), QStringList({"Лицей", "Вінницька", "Гайсинський", "Директор", "Петренко П.П."}));
    // The preview puts this text in place of a missing name, while the pairing lists on page 1
    // leave the cell empty.
    EXPECT_EQ(rowText(w.gridDosZaklad, 1).first(), "Дані відсутні");
    EXPECT_EQ(w.lblDosZaklad->text(), "Навчальний заклад 1 з 2");
    // Without faculties the institution's own requests; the people of the first one by name.
    EXPECT_EQ(w.gridDosFaculty->rowCount(), 0);
    EXPECT_EQ(titles(w.gridDosRequest), QStringList({"Дата випуску", "Освітньо-кваліфікаційний рівень", "Спеціальність",
                                                     "Кваліфікація", "Примітка", "Тип друку", "Рік випуску"}));
    ASSERT_EQ(w.gridDosRequest->rowCount(), 2);
    // The type `2` from the token `2.x` is shown as its name, and the fields missing in the packed
    // text stay blank.
    EXPECT_EQ(rowText(w.gridDosRequest, 1), QStringList({"01.07.2002", "Атестат", "Право", "", "", "", "2002"}));
    EXPECT_EQ(w.lblDosRequest->text(), "Заявка 1 з 2");
    // Sorted by name: the package holds these two in the opposite order.
    EXPECT_EQ(columnText(w.gridDosAnketa), QStringList({"Адаменко Олена Иванивна", "Яковенко Игор Петрович"}));
    // The document is shown as the package has it, with the series in lower case; the transfer is
    // what normalises it.
    EXPECT_EQ(rowText(w.gridDosAnketa, 1),
              QStringList({"Яковенко Игор Петрович", "03.04.1985", kv::core::DpClassText("1", "0"), "Паспорт, серія ае, №123456",
                           kv::core::SexShortName("1"), "1234567890"}));
    EXPECT_EQ(w.lblDosAnketa->text(), "Анкета 1 з 2");
    w.gridDosAnketa->selectRow(1);
    EXPECT_EQ(w.lblDosAnketa->text(), "Анкета 2 з 2");
    shot(&w, "import_dos_page0");

    // With faculties: only the faculties' requests, never those filed under the institution.
    w.gridDosZaklad->selectRow(1);
    // Unlike the institution grid on page 1, the faculty preview keeps the nameless faculty after
    // the named one.
    EXPECT_EQ(columnText(w.gridDosFaculty), QStringList({"Економичний", "Дані відсутні"}));
    EXPECT_EQ(columnText(w.gridDosRequest, 2), QStringList({"Физика"}));
    EXPECT_EQ(columnText(w.gridDosAnketa), QStringList({"Бойко Ганна Иванивна"}));
    // The nameless faculty has no requests, so the lists below must empty and not keep the rows of
    // the previous selection.
    w.gridDosFaculty->selectRow(1);
    EXPECT_EQ(w.gridDosRequest->rowCount(), 0);
    EXPECT_EQ(w.gridDosAnketa->rowCount(), 0);
    EXPECT_EQ(w.lblDosAnketa->text(), "Анкета 0 з 0");
    w.Release();
}

TEST_F(DosWizardTest, PairingInstitutionsAndTheirFaculties) {
    writeTables();
    TfmImportDOS w(dm);
    // The dialog works on the wizard's own work tables, so both see the same pairs. It is declared
    // after the wizard and thus destroyed before it.
    TfmImportFaculty fac(dm, w.Work);
    w.FacultyDialog = &fac;
    w.Prepare(home.filePath("nd.db"));
    w.show();
    click(w.btnNext);
    ASSERT_EQ(w.Page(), 1);
    EXPECT_TRUE(w.btnBack->isVisible());
    EXPECT_EQ(w.memZakladNote->toPlainText(),
              "Увага! Для того, щоб імпортувати дані, необхідно співставити для кожного навчального закладу та факультету їх "
              "відповідник з Державного реєстру навчальних закладів. Тільки виконавши дану операцію для всіх навчальних "
              "закладів та факультетів у пакеті, Ви зможете здійснити імпорт.");
    EXPECT_EQ(columnText(w.gridUnmatched), QStringList({"", "Лицей"}));
    EXPECT_EQ(rowText(w.gridUnmatched, 1), QStringList({"Лицей", "Вінницька", "Гайсинський", "Директор"}));
    // The order comes from Local_name, `Гімназія` before `Ліцей`, while the cells show the full
    // names. The row numbers used below rest on this order.
    EXPECT_EQ(columnText(w.gridZaklad), QStringList({"Гімназія №8", "Ліцей №7"}));  // by Local_name
    EXPECT_TRUE(w.memZaklad->toPlainText().startsWith("Коротка назва: Гімназія"));
    EXPECT_FALSE(w.btnNoFilter->isEnabled());
    EXPECT_TRUE(w.btnMatch->isEnabled());
    // Going on is blocked while an unpaired institution is left and the registry has something to
    // pair it with.
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_FALSE(w.btnUnmatch->isEnabled());

    // An institution without faculties is paired at once.
    w.gridUnmatched->selectRow(1);
    w.gridZaklad->selectRow(1);
    click(w.btnMatch);
    EXPECT_EQ(columnText(w.gridUnmatched), QStringList({""}));
    // Each package value is followed by its registry counterpart. The region appears as the code
    // `05` here and not as the name seen in the preview.
    EXPECT_EQ(rowText(w.gridMatched, 0), QStringList({"Лицей", "Ліцей №7", "05", "", "Гайсинський", "", "Директор", "",
                                                      "Петренко П.П.", ""}));
    EXPECT_TRUE(w.btnUnmatch->isEnabled());
    EXPECT_FALSE(w.btnNext->isEnabled());

    // One with faculties opens the faculty dialog; a cancelled dialog leaves none of its faculties
    // paired, even one paired in it, and the institution unpaired.
    bool checked = false;
    // Armed before the click on `btnMatch` below, which blocks until the dialog has closed.
    QTimer::singleShot(0, &fac, [&] {
        EXPECT_TRUE(fac.isVisible());
        EXPECT_EQ(fac.windowTitle(), "Співставлення факультетів");
        EXPECT_EQ(fac.lblNote->text(), "Увага! Дані навчальні заклади мають факультети, їх також необхідно співставити");
        EXPECT_EQ(fac.ParentCode, "0106");
        EXPECT_EQ(fac.SchoolIdText, "8");
        EXPECT_EQ(columnText(fac.gridUnmatched), QStringList({"", "Економичний"}));
        EXPECT_EQ(columnText(fac.gridFaculty), QStringList({"Економічний", "Механічний"}));  // only the paired institution's
        EXPECT_FALSE(fac.btnOk->isEnabled());
        EXPECT_TRUE(fac.btnMatch->isEnabled());
        EXPECT_FALSE(fac.btnUnmatch->isEnabled());
        fac.gridUnmatched->selectRow(1);
        fac.gridFaculty->selectRow(0);
        click(fac.btnMatch);
        EXPECT_EQ(rowText(fac.gridMatched, 0), QStringList({"Економичний", "Економічний"}));
        // One of the two faculties is still unpaired, and OK waits for both.
        EXPECT_FALSE(fac.btnOk->isEnabled());
        EXPECT_TRUE(fac.btnUnmatch->isEnabled());
        checked = true;
        click(fac.btnCancel);
    });
    w.gridUnmatched->selectRow(0);
    w.gridZaklad->selectRow(0);
    click(w.btnMatch);
    EXPECT_TRUE(checked);
    EXPECT_EQ(w.qrUnmatched.rowCount(), 1);
    // The pair made inside the dialog is gone as well: both faculties count as unpaired again.
    EXPECT_EQ(w.Work.UnmatchedFacultyCount("0106"), 2);

    // Paired in full, unpairing one and pairing it again, then OK.
    QTimer::singleShot(0, &fac, [&] {
        // The unpaired list shrinks after each click, so its row stays 0, while the registry list
        // keeps both rows and is stepped through with `i`.
        for (int i = 0; i < 2; ++i) {
            fac.gridUnmatched->selectRow(0);
            fac.gridFaculty->selectRow(i);
            click(fac.btnMatch);
        }
        EXPECT_TRUE(fac.btnOk->isEnabled());
        EXPECT_FALSE(fac.btnMatch->isEnabled());
        // Taking one pair apart must disable OK again and return exactly one faculty to the
        // unpaired list.
        fac.gridMatched->selectRow(0);
        click(fac.btnUnmatch);
        EXPECT_FALSE(fac.btnOk->isEnabled());
        EXPECT_EQ(fac.qrUnmatched.rowCount(), 1);
        fac.gridFaculty->selectRow(1);
        click(fac.btnMatch);
        shot(&fac, "import_faculty");
        click(fac.btnOk);
    });
    w.gridUnmatched->selectRow(0);
    w.gridZaklad->selectRow(0);
    click(w.btnMatch);
    EXPECT_EQ(w.qrUnmatched.rowCount(), 0);
    EXPECT_TRUE(w.btnNext->isEnabled());
    EXPECT_FALSE(w.btnMatch->isEnabled());
    // The matched list stands on the institution just paired and shows its faculties.
    EXPECT_EQ(w.qrMatched.current()->value("Child").toInt(), 6);
    EXPECT_EQ(w.gridMatchedFaculty->model()->rowCount(), 2);
    EXPECT_EQ(titles(w.gridMatchedFaculty), QStringList({"Назва факультету з пакету", "Назва факультету з реєстру"}));
    shot(&w, "import_dos_page1");

    // Cancelling the pairing unpairs its faculties too and puts the unpaired list on it.
    click(w.btnUnmatch);
    EXPECT_EQ(w.qrUnmatched.rowCount(), 1);
    EXPECT_EQ(w.qrUnmatched.current()->value("Child").toInt(), 6);
    EXPECT_EQ(w.Work.UnmatchedFacultyCount("0106"), 2);
    EXPECT_FALSE(w.btnNext->isEnabled());
    // The matched list has moved to the lyceum, its one remaining row, and the faculty grid
    // follows it.
    EXPECT_EQ(w.gridMatchedFaculty->model()->rowCount(), 0);  // the lyceum has none
    w.Release();
}

// The registry list takes the institution filter; a filter that matches nothing leaves nothing to
// pair with, and removing it brings every institution back.
TEST_F(DosWizardTest, TheRegistryListFollowsTheFilter) {
    writeTables();
    TfmImportDOS w(dm);
    w.Prepare(home.filePath("nd.db"));
    w.show();
    click(w.btnNext);
    EXPECT_EQ(w.btnFilter->toolTip(), "Фільтрувати навчальні заклади");
    EXPECT_EQ(w.btnNoFilter->toolTip(), "Зняти фільтр");
    auto filterBy = [&](const char* shortName) {
        // The filter dialog is created during the click below, so the timer has to find it as the
        // active modal window once it is open.
        QTimer::singleShot(0, &w, [shortName] {
            auto* d = qobject_cast<kv::hierarchy::TfmSearchZaklad*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->edtShortName->setText(QString::fromUtf8(shortName));
            click(d->btnOk);
        });
        click(w.btnFilter);
    };
    // Lower-case `гімн` finds `Гімназія`: the comparison ignores case for Cyrillic letters too.
    filterBy("гімн");
    EXPECT_EQ(columnText(w.gridZaklad), QStringList({"Гімназія №8"}));
    EXPECT_TRUE(w.btnNoFilter->isEnabled());
    ASSERT_NE(w.ZakladFilter, nullptr);
    filterBy("немає");
    EXPECT_EQ(w.gridZaklad->model()->rowCount(), 0);
    // With no current registry row the details must clear, and pairing must be impossible although
    // institutions are still waiting.
    EXPECT_TRUE(w.memZaklad->toPlainText().isEmpty());
    EXPECT_FALSE(w.btnMatch->isEnabled());
    click(w.btnNoFilter);
    EXPECT_EQ(w.gridZaklad->model()->rowCount(), 2);
    EXPECT_FALSE(w.btnNoFilter->isEnabled());
    // A null pointer stands for no filter, and the button that removes it follows that state.
    EXPECT_EQ(w.ZakladFilter, nullptr);
    EXPECT_TRUE(w.btnMatch->isEnabled());
    w.Release();
}

TEST_F(DosWizardTest, SpecialitiesThenTheTransfer) {
    writeTables();
    TfmImportDOS w(dm);
    TfmImportFaculty fac(dm, w.Work);
    kv::requests::TfmSelectSpec picker;
    w.FacultyDialog = &fac;
    w.SpecPicker = &picker;
    w.Prepare(home.filePath("nd.db"));
    w.show();
    click(w.btnNext);
    pairAll(w, fac);
    click(w.btnNext);
    ASSERT_EQ(w.Page(), 2);
    EXPECT_TRUE(w.memSpecNote->toPlainText().startsWith(
        "Увага! Для того, щоб імпортувати дані, необхідно співставити для кожної спеціальности у заявках її відповідник з довідника"));
    EXPECT_EQ(columnText(w.gridSpec), QStringList({"Економика", "Право", "Физика"}));
    EXPECT_TRUE(w.btnMatchSpec->isEnabled());
    EXPECT_FALSE(w.btnUnmatchSpec->isEnabled());
    EXPECT_FALSE(w.btnNext->isEnabled());

    auto pick = [&](const char* typed) {
        // The search field moves the picker to the speciality whose name starts with the typed
        // text, and OK takes it. The timer is armed first because the click on `btnMatchSpec`
        // blocks while the picker is open.
        QTimer::singleShot(0, &picker, [&picker, typed] {
            typeText(picker.edSearch, QString::fromUtf8(typed));
            click(picker.btnOk);
        });
        click(w.btnMatchSpec);
    };
    // Each pick serves the current row of the unpaired list, and a paired speciality leaves it.
    // `Економика` therefore gets `зв`, `Право` gets `мех`, and `Физика` is left.
    pick("зв");
    pick("мех");
    EXPECT_EQ(columnText(w.gridSpec), QStringList({"Физика"}));
    EXPECT_EQ(rowText(w.gridMatchedSpec, 0), QStringList({"Економика", "Зварювання"}));
    EXPECT_TRUE(w.btnUnmatchSpec->isEnabled());
    EXPECT_FALSE(w.btnNext->isEnabled());
    // One registry speciality may serve several from the package: `Зварювання` is used here a
    // second time.
    pick("зв");
    EXPECT_TRUE(w.btnNext->isEnabled());
    EXPECT_FALSE(w.btnMatchSpec->isEnabled());
    // Row 2 is the third pair in name order, `Физика`.
    w.gridMatchedSpec->selectRow(2);
    click(w.btnUnmatchSpec);  // "Физика" unpaired again
    EXPECT_EQ(columnText(w.gridSpec), QStringList({"Физика"}));
    EXPECT_FALSE(w.btnNext->isEnabled());
    pick("зв");
    shot(&w, "import_dos_page2");

    // "< Назад" from page 2 to 1 and on again.
    click(w.btnBack);
    EXPECT_EQ(w.Page(), 1);
    EXPECT_TRUE(w.btnNext->isEnabled());
    click(w.btnNext);
    EXPECT_EQ(w.Page(), 2);

    // On the last page Next runs the transfer and closes the wizard.
    click(w.btnNext);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.Result.requests, 3);
    // The lyceum's two requests go to school 7. `Физика` goes to 8 with `F2`, because `pairAll`
    // pairs each faculty with the first registry row, `Економічний`.
    EXPECT_EQ(column("select Spec_name||'|'||Spec_id||'|'||School_id||'|'||ifnull(Faculty_id,'-') from Request order by 1"),
              QStringList({"Економика|010102|7|-", "Право|010101|7|-", "Физика|010102|8|F2"}));
    w.Release();
}

TEST_F(DosWizardTest, EdgesOfTheRun) {
    // Without speciality texts page 2 is skipped; with an empty registry list page 1 lets the
    // operator on, and the unpaired institutions' requests are skipped.
    writeTables({.typeToken = "12.x", .specialities = false});
    // With no registry institutions left there is nothing to pair with, which is what lets Next
    // stay enabled with institutions unpaired.
    dm.dbKVELOR.exec("delete from School");
    {
        TfmImportDOS w(dm);
        w.Prepare(home.filePath("nd.db"));
        w.show();
        click(w.btnNext);
        EXPECT_EQ(w.Page(), 1);
        EXPECT_FALSE(w.btnMatch->isEnabled());
        EXPECT_TRUE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.memZaklad->toPlainText().isEmpty());
        // Page 2 is passed over, so this click already runs the transfer. It ends with OK although
        // no request was taken.
        click(w.btnNext);
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_EQ(w.Result.requests, 0);
        w.Release();
    }
    // "Відмова" after pairing writes nothing; "< Назад" from page 1 hides itself.
    writeTables();
    // Puts back a single institution, which is then the current registry row without being
    // selected.
    dm.tblSchool.insert({{"School_id", 7}, {"School_date", QDate(2020, 1, 1)}, {"Nname", "Ліцей №7"}, {"History", "0"}});
    TfmImportDOS w(dm);
    w.Prepare(home.filePath("nd.db"));
    w.show();
    click(w.btnNext);
    // Row 1 is the lyceum, which has no faculties; this window has been given no faculty dialog.
    w.gridUnmatched->selectRow(1);
    click(w.btnMatch);
    click(w.btnBack);
    EXPECT_EQ(w.Page(), 0);
    EXPECT_FALSE(w.btnBack->isVisible());
    click(w.btnCancel);
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"0"}));
    w.Release();
    // `Release` closes the work database that `Prepare` opened.
    EXPECT_FALSE(w.Work.IsOpen());
}

// A bad token met during the transfer rolls everything back and is shown; the wizard ends
// without OK.
TEST_F(DosWizardTest, AFailedTransferIsShownAndWritesNothing) {
    // The token's type `x` is unknown to the transfer, but reading the package and pairing it
    // still succeed, so the failure comes at the last step.
    writeTables({.typeToken = "x.yБезкоду"});
    TfmImportDOS w(dm);
    TfmImportFaculty fac(dm, w.Work);
    w.FacultyDialog = &fac;
    w.Prepare(home.filePath("nd.db"));
    w.show();
    click(w.btnNext);
    pairAll(w, fac);
    // Fills in all speciality pairs directly in the work table, so that page 2 lets the wizard on
    // without a picker.
    w.Work.Db().exec("update OldSpec set Speciality_id='010101'");
    // The first click leads from page 1 to page 2, the second starts the transfer.
    click(w.btnNext);
    click(w.btnNext);
    EXPECT_EQ(w.result(), QDialog::Rejected);
    // The message reaches the operator once, with the same text that the transfer throws.
    EXPECT_EQ(fixture::asked, QStringList({"Помилка обробки пакету!\rЗаявка 010501: \"x\""}));
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"0"}));
    EXPECT_EQ(column("select count(*) from Anketa"), QStringList({"0"}));
    w.Release();
}

class DosMainImportTest : public DosImportTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as the folder globals and the ini file below are placed in
        // its `home`.
        DosImportTest::SetUp();
        kv::core::SetFolderGlobals(home.path());
        ini = std::make_unique<kv::sys::IniFile>(home.filePath("kvelor.ini"));
        kv::core::IniFile = ini.get();
        kv::app::ConnectWindows();
        // Stands in for the file dialog. The lambda holds `this`, so `TearDown` has to remove it
        // before the fixture is destroyed.
        kv::core::mainFormHooks().chooseImportFile = [this](QWidget*, const QString&) { return chosen; };
    }
    void TearDown() override {
        kv::core::mainFormHooks().chooseImportFile = nullptr;
        // The wizard is a global that outlives a single import. It is deleted while the base
        // fixture's data is still there, and the pointer is reset so that no later test meets a
        // dangling one.
        delete fmImportDOS;
        fmImportDOS = nullptr;
        // The global merely borrows the object; `ini` owns it and is destroyed after `TearDown`.
        kv::core::IniFile = nullptr;
        DosImportTest::TearDown();
    }
    // Must be set before `ImportCommand` runs, since the hook returns it as the operator's choice.
    QString chosen;
    std::unique_ptr<kv::sys::IniFile> ini;
};

TEST_F(DosMainImportTest, TheMainWindowRunsTheWizardOnADbFile) {
    writeTables({.typeToken = "12.x", .specialities = false});
    // Calling `ImportDosWindow` here makes sure that the window exists before `fmImportDOS` is
    // used as the timers' context below.
    TfmImportFaculty fac(dm, ImportDosWindow().Work);
    ImportDosWindow().FacultyDialog = &fac;
    chosen = home.filePath("any.db");

    // Cancelled: no completion, nothing written.
    QTimer::singleShot(0, fmImportDOS, [] { click(fmImportDOS->btnCancel); });
    kv::core::ImportCommand(nullptr);
    EXPECT_TRUE(fixture::asked.isEmpty()) << fixture::asked.join('\n').toStdString();

    // The same window is used a second time, after a cancelled run. Without specialities the Next
    // after pairing already ends the wizard.
    QTimer::singleShot(0, fmImportDOS, [&fac] {
        click(fmImportDOS->btnNext);
        pairAll(*fmImportDOS, fac);
        click(fmImportDOS->btnNext);
    });
    kv::core::ImportCommand(nullptr);
    // A single message in the list also shows that the cancelled run before it reported nothing.
    EXPECT_EQ(fixture::asked, QStringList({"Імпортування даних завершено"}));
    EXPECT_EQ(column("select count(*) from Request"), QStringList({"3"}));
    EXPECT_FALSE(QFileInfo::exists(kv::core::ImportWorkDir));  // the work tables go with the folder

    // A folder without the tables: the wizard does not show.
    fixture::asked.clear();
    chosen = home.filePath("empty/x.db");
    // The folder exists but is empty. No timer is queued this time, so a wizard that opened would
    // find nobody to close it.
    QDir().mkpath(home.filePath("empty"));
    kv::core::ImportCommand(nullptr);
    EXPECT_EQ(fixture::asked, QStringList({"Помилка обробки пакету!"}));
}

} // namespace
