// The acts windows driven as a user drives them: the main menu's item, the act list's enabling
// and keys, the documents window, the document editor and the act-type dialog.

#include "acts_fixture.h"

#include "acts/actprint.h"
#include "acts/frmActs.h"
#include "core/mainwindow.h"
#include "reports/prereport.h"
#include "app/wiring.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv::acts;
using namespace kv::acts::test;
using kv::exchange::test::BoxAnswer;
using kv::exchange::test::Boxes;
using kv::exchange::test::BoxTexts;

namespace {


// Exposes and activates the window, which the focus and key checks need. ASSERT_TRUE leaves only
// this helper, so after a failure the calling test goes on. The result of the last wait is
// dropped, so a platform that does not report activation does not fail the test here.
void showActive(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    (void)QTest::qWaitForWindowActive(&w);
}

// Types any text, Cyrillic included, as key presses with their text.
void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        // The character travels in the event's text; the key code only tells digits from the rest.
        // For '7' it is Key_0 + 7, for any letter or dot Key_A, so a handler that looks at the key
        // alone sees every letter as A.
        QKeyEvent press(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : int(Qt::Key_A), Qt::NoModifier, QString(c));
        // sendEvent delivers straight to the widget and returns once it is handled, so the caller
        // can check the text at once.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}


// The data module is opened only when a test first calls Dm(), so acts can be written to the
// tables beforehand, and the main menu test never opens one of its own.
class ActsWindows : public ::testing::Test {
protected:
    void SetUp() override {
        Boxes().clear();
        BoxAnswer() = QMessageBox::Yes;
        kv::sys::setMessageHook(kv::exchange::test::RecordBox);
        f.AddInstitution();
        f.EnsureTables();
    }
    void TearDown() override {
        kv::sys::setMessageHook(nullptr);
        kv::reports::SetReportPreview(nullptr);
        // Windows reach the module through this global too, so it is cleared before the fixture
        // destroys the object it points to.
        dmActs = nullptr;
    }
    TdmActs& Dm() {
        if (!dm) {
            dm = std::make_unique<TdmActs>(f.Db());
            // The global and the fixture's pointer refer to the same module, so what a window
            // changes through one is seen through the other.
            dmActs = dm.get();
        }
        return *dm;
    }
    // Enabled states of Open, Add, Edit, Delete and Print.
    static std::vector<bool> states(const TfrmActRequest& w) {
        return {w.acOpen->isEnabled(), w.acAdd->isEnabled(), w.acEdit->isEnabled(), w.acDelete->isEnabled(), w.acPrint->isEnabled()};
    }
    ActsFolder f;
    // Declared after the folder and therefore destroyed before it: the module still has its
    // database while it closes.
    std::unique_ptr<TdmActs> dm;
};

TEST_F(ActsWindows, MainMenuItemIsEnabledAndOpensTheActList) {
    kv::app::ConnectWindows();
    kv::core::TfmMainKVELOR main;
    main.refreshCommands();
    EXPECT_TRUE(main.mnuReturn->isEnabled());
    QString caption, title;
    // Starts at a value that is no valid index, so the check below fails if the window never
    // opened.
    int filter = -1;
    // Has to be queued before the menu item is triggered, since the list runs as a modal window;
    // reject() closes it and lets trigger() return.
    onModal<TfrmActRequest>([&](TfrmActRequest& w) {
        caption = w.windowTitle();
        title = w.gpbBase->title();
        filter = w.cbFilterSending->currentIndex();
        w.reject();
    });
    main.mnuReturn->trigger();
    EXPECT_EQ(caption, "Перегляд актів для повернення документів");
    EXPECT_EQ(filter, kFilterUnsent);
    EXPECT_EQ(title, " Перелік актів вибраного НЗ.  Запис 0 з 0 ");
    // After the list is closed the run mark must be off, or the next opening would count as
    // following a broken run.
    EXPECT_FALSE(ReadStartApp());
}

TEST_F(ActsWindows, EnablingFollowsTheCurrentAct) {
    f.AddAct("ACTEMPTY0001", 0, 0, QDateTime(QDate(2005, 1, 1), QTime(9, 0)));
    f.AddAct("ACTDOCS00001", 0, 2, QDateTime(QDate(2005, 1, 2), QTime(9, 0)));
    f.AddAct("ACTSIGNED001", 1, 1, QDateTime(QDate(2005, 1, 3), QTime(9, 0)));
    f.Db().exec("update RetOrder set Sign_id='SIGN00000001' where Request_id='ACTSIGNED001'");
    TfrmActRequest w(Dm());
    w.CaptionPrefix = " Перелік актів вибраного НЗ. ";
    showActive(w);
    ASSERT_EQ(w.dbgBrowse->rowCount(), 3);
    EXPECT_EQ(w.dbgBrowse->item(1, 0)->text(), "2");
    EXPECT_EQ(w.dbgBrowse->item(2, 2)->text(), "рекламація");
    //                            open   add   edit   delete print
    EXPECT_EQ(states(w), (std::vector<bool>{true, true, true, true, false}));  // no documents
    // Moving the grid's current cell has to move the module's current act, because the enabled
    // states and the title are derived from it.
    w.dbgBrowse->setCurrentCell(1, 0);
    EXPECT_EQ(states(w), (std::vector<bool>{true, true, true, true, true}));
    // The record number counts from one, so grid row 1 reads as 2 of 3.
    EXPECT_EQ(w.gpbBase->title(), " Перелік актів вибраного НЗ.  Запис 2 з 3 ");
    w.dbgBrowse->setCurrentCell(2, 0);
    // A signature alone locks editing and deleting; opening and printing stay available.
    EXPECT_EQ(states(w), (std::vector<bool>{true, true, false, false, true}));  // signed
    w.cbFilterSending->setCurrentIndex(kFilterSent);
    // The signed act has no package, so it does not count as sent. With an empty list even Add is
    // off.
    EXPECT_EQ(w.dbgBrowse->rowCount(), 0);
    EXPECT_EQ(states(w), (std::vector<bool>{false, false, false, false, false}));
    w.grab().save(outputDir() + "/acts_list.png");
}

TEST_F(ActsWindows, KeysOpenAddDeleteAndPrint) {
    f.SetHead("Директор", "Коваль О.О.", "Ліцей №7");
    f.AddAct("ACTDOCS00001", 0, 2);
    TfrmActRequest w(Dm());
    showActive(w);

    QString returnsTitle;
    bool addEnabled = false;
    // Queued before the key press, because the documents window opens modally inside keyClick and
    // has to be closed from within.
    onModal<TfrmActReturns>([&](TfrmActReturns& r) {
        returnsTitle = r.gpbBase->title();
        addEnabled = r.acAdd->isEnabled();
        r.grab().save(outputDir() + "/acts_returns.png");
        r.reject();
    });
    QTest::keyClick(&w, Qt::Key_F4);
    EXPECT_EQ(returnsTitle, " Тип акту:  повернення.  Запис 1 з 2 ");
    EXPECT_TRUE(addEnabled);

    // Shift+F4: a reclamation; "Відкрити заявку?" answered Yes opens the new act.
    onModal<TfrmActType>([&](TfrmActType& t) {
        t.cbActType->setCurrentIndex(1);
        t.btnOk->click();
        // Queued only after the type dialog has been accepted. It passes over windows of other
        // types, so it waits until the new act's documents window appears.
        onModal<TfrmActReturns>([&](TfrmActReturns& r) {
            returnsTitle = r.gpbBase->title();
            addEnabled = r.acAdd->isEnabled();
            r.reject();
        });
    });
    // The window is activated again after each modal dialog so that the next key press reaches it.
    showActive(w);
    QTest::keyClick(&w, Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(BoxTexts(), QStringList{"Відкрити заявку?"});
    EXPECT_EQ(returnsTitle, " Тип акту:  рекламація.  Запис 0 з 0 ");
    EXPECT_TRUE(addEnabled);
    ASSERT_EQ(w.dbgBrowse->rowCount(), 2);
    // The newly created act must have become the current one, which is also why Del below removes
    // it and not the first act.
    const QString created = Dm().CurrentAct()->id;
    EXPECT_NE(created, "ACTDOCS00001");

    // Del answered No keeps it, Yes deletes it.
    BoxAnswer() = QMessageBox::No;
    showActive(w);
    QTest::keyClick(&w, Qt::Key_Delete);
    // Answering No to the question must leave both acts in the list.
    EXPECT_EQ(w.dbgBrowse->rowCount(), 2);
    BoxAnswer() = QMessageBox::Yes;
    showActive(w);
    QTest::keyClick(&w, Qt::Key_Delete);
    EXPECT_EQ(w.dbgBrowse->rowCount(), 1);
    EXPECT_EQ(Boxes().back().second, "Ви дійсно бажаєте вилучити заявку?");

    QString sender;
    onModal<TfrmActPreReport>([&](TfrmActPreReport& p) {
        sender = p.edtInfoFromDirPib->text();
        p.reject();
    });
    showActive(w);
    // The act that is left has two documents, so printing is enabled; it would be off for the
    // empty act just deleted.
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(sender, "Коваль О.О.");
}

TEST_F(ActsWindows, EditorInitialsNumberEnterAndLeavingWithChanges) {
    f.AddAct("ACTDOCS00001", 0, 0);
    Dm().RefreshRetOrder();
    Dm().Editable = true;
    TfrmActAnketaEdit e(Dm(), "ACTDOCS00001");
    // The order matters: the new row is appended with document type 1, LoadRow brings it into the
    // fields and EnableRule then sets the buttons. With the required fields still empty, OK stays
    // off.
    Dm().AppendReturn("ACTDOCS00001", 1);
    e.LoadRow();
    e.EnableRule();
    showActive(e);
    EXPECT_FALSE(e.bbtnOk->isEnabled());
    EXPECT_EQ(e.dbcbDocType->currentText(), "Атестат про повну загальну середню освіту");

    e.dbePersonSeria->setFocus();
    typeText(e.dbePersonSeria, "ав");
    // Typed in lower case, the series comes out in capitals, and Enter moves the focus on to the
    // number.
    EXPECT_EQ(e.dbePersonSeria->text(), "АВ");
    QTest::keyClick(e.dbePersonSeria, Qt::Key_Return);
    EXPECT_TRUE(e.dbePersonalDocumentNumber->hasFocus());
    QTest::keyClicks(e.dbePersonalDocumentNumber, "12a.3x");
    // Letters are dropped while digits and the dot pass, so "12a.3x" becomes "12.3". Backspace
    // must get through the same filter.
    EXPECT_EQ(e.dbePersonalDocumentNumber->text(), "12.3");
    QTest::keyClick(e.dbePersonalDocumentNumber, Qt::Key_Backspace);
    EXPECT_EQ(e.dbePersonalDocumentNumber->text(), "12.");
    e.edFam->setFocus();
    typeText(e.edFam, "шевченко");
    e.edName->setFocus();
    // Checked after the focus has moved to the initials, by which time the first letter must be a
    // capital.
    EXPECT_EQ(e.edFam->text(), "Шевченко");
    typeText(e.edName, "тг");
    // Two bare letters get their dots by themselves.
    EXPECT_EQ(e.edName->text(), "Т.Г.");
    EXPECT_TRUE(e.bbtnOk->isEnabled());
    EXPECT_TRUE(e.bbtnAddNewAnketa->isEnabled());
    // setText empties the field without key events, so the next input starts afresh. This time the
    // dot is typed by hand, and it must not be doubled.
    e.edName->setText("");
    typeText(e.edName, "Т.Г");
    EXPECT_EQ(e.edName->text(), "Т.Г");

    BoxAnswer() = QMessageBox::No;
    QTest::keyClick(&e, Qt::Key_Escape);
    // The answer No keeps the editor open with its unsaved input.
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(Boxes().back(), std::make_pair(kv::sys::MsgKind::Warning, QStringLiteral("Ви дійсно бажаєте вийти без збереження результатів?")));
    e.grab().save(outputDir() + "/acts_editor.png");

    typeText(e.edName, ".");
    // Saves the document and goes straight on to a new one: the fields are empty, the focus is
    // back on the series and OK is off until they are filled.
    e.bbtnAddNewAnketa->click();
    EXPECT_EQ(CountReturns(f.Db(), "ACTDOCS00001"), 1);
    EXPECT_EQ(f.Db().scalar("select Pib from Returns").toString(), "Шевченко" + QString(QChar(8)) + "Т.Г.");
    EXPECT_TRUE(e.edFam->text().isEmpty());
    EXPECT_TRUE(e.dbePersonSeria->hasFocus());
    EXPECT_FALSE(e.bbtnOk->isEnabled());
    // Remembers the number of messages: the new row is untouched, so Escape must close the editor
    // without a question and without storing the blank row.
    const size_t boxes = Boxes().size();
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(Boxes().size(), boxes);
    EXPECT_EQ(CountReturns(f.Db(), "ACTDOCS00001"), 1);
}

TEST_F(ActsWindows, SignedActOpensItsDocumentsReadOnly) {
    f.AddAct("ACTSIGNED001", 0, 1);
    f.Db().exec("update RetOrder set Sign_id='SIGN00000001'");
    Dm().RefreshRetOrder();
    // All flags start as true, so a window that never opened fails the checks below.
    bool add = true, del = true, ok = true, addDoc = true, surname = true;
    onModal<TfrmActReturns>([&](TfrmActReturns& r) {
        add = r.acAdd->isEnabled();
        del = r.acDelete->isEnabled();
        // The handlers are nested because acOpen opens the editor modally from the documents
        // window. The inner one must be queued before the trigger; it cancels the editor first and
        // then rejects the window beneath.
        onModal<TfrmActAnketaEdit>([&](TfrmActAnketaEdit& e) {
            ok = e.bbtnOk->isEnabled();
            addDoc = e.bbtnAddNewAnketa->isEnabled();
            surname = e.edFam->isEnabled();
            e.bbtnCancel->click();
            r.reject();
        });
        r.acOpen->trigger();
    });
    // Editable is passed as the module has it; it is false here because the current act is signed.
    ShowActReturns(nullptr, "ACTSIGNED001", "Ліцей №7", Dm().Editable);
    EXPECT_FALSE(add);
    EXPECT_FALSE(del);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(addDoc);
    EXPECT_FALSE(surname);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ActsWindows, MissingDocumentIsReported) {
    f.AddAct("ACTDOCS00001", 0, 0);
    // Called for its side effect: it opens the module and sets the global dmActs, since the
    // function below is not given a module.
    Dm();
    ShowActAnketaEdit(nullptr, "ACTDOCS00001", "NOSUCHDOC001");
    EXPECT_EQ(BoxTexts(), QStringList{"Анкету не знайдено!"});
}

TEST_F(ActsWindows, TypeDialogOkRule) {
    {
        // With no type yet, the first entry is preselected and OK is on at once. With an existing
        // type, as further below, OK stays off until a different one is chosen.
        TfrmActType t(kNoActType);
        EXPECT_EQ(t.cbActType->currentText(), "Повернення");
        EXPECT_TRUE(t.btnOk->isEnabled());
    }
    TfrmActType t(kActReclamation);
    EXPECT_EQ(t.cbActType->currentIndex(), 1);
    EXPECT_FALSE(t.btnOk->isEnabled());
    t.cbActType->setCurrentIndex(0);
    EXPECT_TRUE(t.btnOk->isEnabled());
    onModal<TfrmActType>([](TfrmActType& d) { d.btnCancel->click(); });
    // Cancel gives kNoActType and not the type passed in, so a caller can tell it from a choice.
    EXPECT_EQ(ChooseActType(nullptr, kActReturn), kNoActType);
}

} // namespace
