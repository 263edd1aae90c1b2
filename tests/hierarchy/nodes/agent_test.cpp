// The operator dialog: when "Добре" is offered, the edits of the controls, the key kept aside until
// the edit is accepted, the re-keying of the main operator with his self-signing, and a new
// operator on a node without a main one.

#include "nodes_fixture.h"

#include "crypto/ui/RndSensor.h"
#include "hierarchy/frmOperatorPage.h"
#include "hierarchy/nodes/frmEditAgent.h"
#include "requests/filters/datebox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>

using namespace nodes_test;
using namespace kv::hierarchy;

namespace {

// Typed as key presses, one character at a time (letters of any script).
void typeText(QWidget* w, const QString& text) {
    // Each character goes out as a press and release that carry it as text with an unknown key
    // code, so Cyrillic letters need no key mapping. The field takes them on its keyboard path,
    // which setText would bypass.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The dialog is a member so that the functions given to WhenModal can reach its controls through
// `this` while Edit is still blocked in its modal loop.
class AgentDialogTest : public NodesTest {
protected:
    // Finds the current version of the operator. He must have exactly one row with HISTORY '0':
    // otherwise currentSign returns a text such as "<0 rows>", which matches no SIGN_ID, and the
    // result of locate is dereferenced unchecked.
    QSqlRecord agentRow(const QString& id) {
        return *dm.tblAgent.locate({"AGENT_ID", "SIGN_ID"}, {id, currentSign("Agent", "AGENT_ID", id)});
    }
    // The query matches no rows, but its record still lists the columns of Agent, so the row has
    // the table's layout without anything being inserted. "Null" in SIGN_ID is a text that marks
    // an unsigned version, not an SQL NULL.
    QSqlRecord newRow() {
        QSqlRecord row = dm.dbKVELOR.exec("select * from Agent where 0").record();
        row.setValue("AGENT_ID", "NEW000000001");
        row.setValue("SIGN_ID", "Null");
        row.setValue("NODE_ID", kNode);
        row.setValue("PERS_DOC_TYPE", "1");
        row.setValue("HISTORY", "0");
        return row;
    }
    // Meets the conditions for generating a key: the same password in both boxes, and the sensor's
    // line count set straight to the needed number instead of being gathered from input.
    static void keyInputs(TfrmOperatorPage& p) {
        p.edtPassword->setText(kPassword);
        p.edtPassword2->setText(kPassword);
        p.RandomSensor->SetLineCount(kv::crypto::TRandomSensor::kLinesNeeded);
    }
    QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    TfmEditAgent dialog;
};

// The node is added without a main operator, which is what makes the dialog put its closing
// question. The checks inside WhenModal run during Edit; those after Edit look at what was stored.
TEST_F(AgentDialogTest, NewOperatorNeedsEveryFieldAndAKeyAndBecomesMainOnANodeWithoutOne) {
    addNode(kNode, "Наш центр", "0", {}, {});
    dialog.NewOperator = true;
    WhenModal([this](QWidget*) {
        TfrmOperatorPage& p = *dialog.page;
        EXPECT_FALSE(dialog.bbtnOk->isEnabled());
        // The double negation passes when the second tab is visible.
        EXPECT_FALSE(p.tabs->isTabVisible(1) == false);
        p.cbPost->setCurrentIndex(0);
        p.edtSeria->setFocus();
        typeText(p.edtSeria, "аб");
        // The expected text comes from NormalizeSeria itself, so this proves that the field
        // applies it, not what it yields. The cursor must still stand behind the two typed
        // letters.
        EXPECT_EQ(p.edtSeria->text(), kv::core::NormalizeSeria("аб"));
        EXPECT_EQ(p.edtSeria->cursorPosition(), 2);
        p.edtNumber->setFocus();
        // Only digits survive typing: "12-34 5a" loses the dash, the blank and the letter and
        // becomes "12345".
        QTest::keyClicks(p.edtNumber, "12-34 5a");
        EXPECT_EQ(p.edtNumber->text(), "12345");
        p.rgSex->button(1)->setChecked(true);
        p.LnEdit->lineEdit()->setFocus();
        typeText(p.LnEdit->lineEdit(), "Нечуй Левицька");  // a blank typed stays
        EXPECT_EQ(p.LnEdit->currentText(), "Нечуй Левицька");
        p.fnEdit->setEditText("Олена");
        p.mnEdit->setEditText("Іванівна");
        // Changing the sex empties the three names.
        p.rgSex->button(0)->setChecked(true);
        // Joining the three texts lets one comparison prove that all of them are empty.
        EXPECT_EQ(p.LnEdit->currentText() + p.fnEdit->currentText() + p.mnEdit->currentText(), "");
        EXPECT_EQ(p.lblSurname->text(), "? Прізвище");
        p.rgSex->button(1)->setChecked(true);
        // The doubled and the trailing blank are deliberate: the stored PIB checked below has one
        // blank inside the surname and none at its end.
        p.LnEdit->setEditText("Нечуй  Левицька ");
        p.fnEdit->setEditText("Олена");
        p.mnEdit->setEditText("Іванівна");
        p.edtBirthday->setValue(QDate(1990, 3, 4));
        EXPECT_FALSE(dialog.bbtnOk->isEnabled());  // no key yet
        keyInputs(p);
        ASSERT_TRUE(p.btnGenerate->isEnabled());
        p.btnGenerate->click();
        // The public key is split over two boxes of 128 digits, 256 together.
        EXPECT_EQ(p.edtKey1->text().size() + p.edtKey2->text().size(), 256);
        EXPECT_TRUE(dialog.bbtnOk->isEnabled());
        dialog.grab().save(QString(KV_BUILD_DIR) + "/tests/output/edit_agent.png");
        p.tabs->setCurrentIndex(1);
        dialog.grab().save(QString(KV_BUILD_DIR) + "/tests/output/edit_agent_key.png");
        dialog.bbtnOk->click();  // "make him the main one?" Yes
    });
    // Edit returns only after the function above has clicked a button, so WhenModal has to be
    // armed first. Answers is empty, so the question is answered with Yes.
    ASSERT_EQ(dialog.Edit(dm, signer, newRow(), TfmEditAgent::Mode::New, true), QDialog::Accepted);
    EXPECT_EQ(Messages().back().second.left(20), QString("На даному вузлі ще не").left(20));
    EXPECT_EQ(kv::core::NodeAdmin, "NEW000000001");
    // PIB holds surname, first name and patronymic in one column, separated by \b. The sex is
    // stored as the number of the chosen button, here 1.
    EXPECT_EQ(column("select PIB, SEX, PERS_DOC_NUM, HISTORY from Agent"),
              QStringList({QString("Нечуй Левицька\bОлена\bІванівна|1|12345|0")}));
    EXPECT_FALSE(column("select CREATED from Agent").value(0).isEmpty());
    // promptAs is empty in this test, so the prompt hook would decline any request, and yet both
    // the operator and the node must come out signed.
    EXPECT_TRUE(agentVerifies("NEW000000001"));
    EXPECT_TRUE(nodeVerifies(kNode));
    // A single row with History 0 shows that the unsigned node row was signed in place and no
    // second version was made.
    EXPECT_EQ(column("select Node_admin, History from Node where Node_Id=:n order by History", {{"n", kNode}}),
              QStringList({"NEW000000001|0"}));
    // The stored key is the operator id directly followed by the SIGN_ID of his current version,
    // with no separator.
    EXPECT_EQ(dialog.StoredKey(), "NEW000000001" + currentSign("Agent", "AGENT_ID", "NEW000000001"));
}

TEST_F(AgentDialogTest, UnchangedKeepsOkOffAndGenerateThenCancelPutsTheKeyFileBack) {
    buildNode();
    const QString file = keyFile(kBob);
    // Both snapshots are taken before the dialog opens, so they can show that Cancel restores the
    // file and leaves the rows untouched.
    const QByteArray before = bytes(file), rows = dump().toUtf8();
    WhenModal([this](QWidget*) {
        EXPECT_FALSE(dialog.bbtnOk->isEnabled());
        // The whole key shows on show, 128 digits a box.
        EXPECT_EQ(dialog.page->edtKey1->text().size(), 128);
        EXPECT_EQ(dialog.page->edtKey1->text() + dialog.page->edtKey2->text(), agentRow(kBob).value("PUBLIC_KEY").toString());
        keyInputs(*dialog.page);
        dialog.page->btnGenerate->click();
        // A newly generated key is enough of a change to enable OK, with no other field edited.
        EXPECT_TRUE(dialog.bbtnOk->isEnabled());
        EXPECT_EQ(dialog.page->gbPublicKey->title().left(2), "* ");
        dialog.bbtnCancel->click();
    });
    EXPECT_EQ(dialog.Edit(dm, signer, agentRow(kBob), TfmEditAgent::Mode::NewVersion, true), QDialog::Rejected);
    // Without this check the next comparison would also pass if the file had been missing both
    // before and after.
    EXPECT_NE(bytes(file), QByteArray("<none>"));
    EXPECT_EQ(bytes(file), before);
    EXPECT_EQ(dump().toUtf8(), rows);
    // Bob still signs with his old key.
    EXPECT_FALSE(signAgent(kCarl, kBob).isEmpty());
    EXPECT_TRUE(agentVerifies(kCarl));
    // A key file made for an operator who had none is removed on Cancel.
    addOperator("EVE000000001", "Єва\bЄва\bЄвівна", kNode, false);
    WhenModal([this](QWidget*) {
        keyInputs(*dialog.page);
        dialog.page->btnGenerate->click();
        dialog.reject();
    });
    // Eve was added without keys, so she has no file to put back. Here the dialog is left through
    // reject() rather than the Cancel button.
    dialog.Edit(dm, signer, agentRow("EVE000000001"), TfmEditAgent::Mode::InPlace, true);
    EXPECT_EQ(bytes(kv::crypto::KeyFolder() + "/" + kv::crypto::KeyFileName("EVE000000001")), QByteArray("<none>"));
}

// Runs the same re-keying twice, first with the signing prompt declined and then accepted. The
// kept session password is there to show that it does not replace the prompt.
TEST_F(AgentDialogTest, ReKeyingTheMainOperatorWithAKeptPasswordSignsTheNewVersion) {
    buildNode();
    kv::crypto::KeepSessionPassword(kPassword);
    const QString oldSign = currentSign("Agent", "AGENT_ID", kAdmin);
    const QByteArray oldFile = bytes(keyFile(kAdmin));
    // First the self-signing is cancelled: the old version and the old file stay.
    WhenModal([this](QWidget*) {
        EXPECT_TRUE(dialog.page->tabs->isTabVisible(1));
        EXPECT_EQ(dialog.page->tabs->currentIndex(), 0);
        keyInputs(*dialog.page);
        dialog.page->btnGenerate->click();
        dialog.bbtnOk->click();
    });
    // promptAs is still empty, so the hook returns false, which counts as cancelling the
    // signature.
    dialog.ReKeyAgent(dm, signer, kAdmin, oldSign);
    EXPECT_TRUE(dialog.SelfSignPending);
    EXPECT_EQ(column("select SIGN_ID, HISTORY from Agent where AGENT_ID=:a", {{"a", kAdmin}}), QStringList{oldSign + "|0"});
    EXPECT_EQ(bytes(keyFile(kAdmin)), oldFile);
    EXPECT_TRUE(kv::core::CheckAgentKeyLength);
    // Then he signs himself (the dialog shown although a password is kept).
    promptAs = kAdmin;
    // Emptied so that the count below covers the second attempt only.
    prompts.clear();
    WhenModal([this](QWidget*) {
        keyInputs(*dialog.page);
        dialog.page->btnGenerate->click();
        dialog.bbtnOk->click();
    });
    dialog.ReKeyAgent(dm, signer, kAdmin, oldSign);
    EXPECT_FALSE(dialog.SelfSignPending);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], SignPrompt::Shown);
    // Ordering by HISTORY puts the current version ('0') first and the replaced one ('1') second,
    // which the indexes below rely on.
    const QStringList versions = column("select SIGN_ID, HISTORY from Agent where AGENT_ID=:a order by HISTORY", {{"a", kAdmin}});
    ASSERT_EQ(versions.size(), 2);
    EXPECT_NE(versions[0], oldSign + "|0");
    EXPECT_EQ(versions[1], oldSign + "|1");
    EXPECT_TRUE(agentVerifies(kAdmin));
    EXPECT_NE(bytes(keyFile(kAdmin)), oldFile);
    EXPECT_NE(agentRow(kAdmin).value("PUBLIC_KEY").toString(), QString());
}

} // namespace
