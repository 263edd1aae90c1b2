// The start-up integrity pass: the questions of its two phases, their "all" answers and Cancel,
// the repairs it hands over, the progress window, and the number of the package being composed.

#include "nodes_fixture.h"

#include "core/dialogs.h"
#include "hierarchy/nodes/integritypass.h"
#include "requests/texts/answers.h"

using namespace nodes_test;
using namespace kv::hierarchy;

namespace {

// The steps given to the pass only write to `log`, so a test can compare the exact order of
// questions, repairs and progress changes.
class PassTest : public NodesTest {
protected:
    // The base SetUp has to come first: buildNode needs the open database and the signer.
    void SetUp() override {
        NodesTest::SetUp();
        buildNode();
        // Two signed operators on old 512-bit keys.
        for (const QString& id : {QString("OLD000000001"), QString("OLD000000002")}) {
            // The id is used as the first name, so the text of a question tells which of the two
            // operators it is about.
            addOperator(id, "Старий\b" + id + "\bКлюч", kNode, false);
            signAgent(id, kAdmin);
        }
        addNode("NODE00000003", "Третій", "1", kNode, {});
        signNode("NODE00000003", kAdmin);
        addNode("NODE00000004", "Четвертий", "1", kNode, {});
        signNode("NODE00000004", kAdmin);
        signNode(kForeign, kAdmin);
        // The last package sent has number 4, so the pass is expected to set the next one to 5.
        dm.dbKVELOR.exec("insert into Pack (Node_out, Pack_num, Sent) values (:n, 4, '2026-01-01 00:00:00')", {{"n", kNode}});
        // Answers are used up in order; when none is left the reply is No.
        steps.ask = [this](const QString& text) {
            log << "ask " + text;
            const auto a = answers.empty() ? QMessageBox::No : answers.front();
            if (!answers.empty()) answers.pop_front();
            return a;
        };
        // The repairs are recorded but not carried out, so a re-keyed or re-signed row stays as it
        // was in the database.
        steps.reKey = [this](const QString& a, const QString&) { log << "rekey " + a; };
        steps.reSign = [this](const QString& n, const QString&) { log << "resign " + n; };
        steps.progress = [this](bool shown) { log << (shown ? "show" : "hide"); };
        steps.showError = [this](const QString& m) { log << "error " + m; };
    }
    // Changing the name after signing makes the signature fail, and the added "!" shows up in the
    // question, as in "Третій!".
    void breakNode(const QString& id) { dm.dbKVELOR.exec("update Node set Node_Name=Node_Name||'!' where Node_Id=:n", {{"n", id}}); }
    // Leaves out the progress changes; questions, repairs and errors remain.
    QStringList asks() const {
        QStringList out;
        for (const QString& l : log)
            if (!l.startsWith("hide") && !l.startsWith("show")) out << l;
        return out;
    }
    // The number is 4 + 1, and the count of 1 shows that the pass did not add a Pack row for it.
    void expectPackNumberSet() {
        EXPECT_EQ(kv::exchange::NewPackNumber, 5);
        EXPECT_EQ(column("select count(*) from Pack"), QStringList{"1"});
    }
    IntegrityPassSteps steps;
    std::deque<QMessageBox::StandardButton> answers;
    QStringList log;
};

TEST_F(PassTest, NoToAllUnsignsBothOutdatedOperatorsAfterOneQuestion) {
    answers = {QMessageBox::NoToAll};
    RunIntegrityPass(dm, steps);
    EXPECT_EQ(asks(), QStringList({"ask " + MsgOutdatedKeys("Старий OLD000000001 Ключ")}));
    EXPECT_EQ(column("select AGENT_ID from Agent where SIGN_ID='Null' and AGENT_ID like 'OLD%' order by 1"),
              QStringList({"OLD000000001", "OLD000000002"}));
    // A sign id has 12 characters, while the "Null" of an unsigned row has 4, so the length tells
    // that Bob is still signed.
    EXPECT_EQ(currentSign("Agent", "AGENT_ID", kBob).size(), 12);  // a new-scheme operator is left alone
    expectPackNumberSet();
}

TEST_F(PassTest, YesRepairsUnderAHiddenProgressWindowAndValidNodesAreNeverResigned) {
    breakNode("NODE00000003");
    answers = {QMessageBox::Yes, QMessageBox::No, QMessageBox::YesToAll};
    RunIntegrityPass(dm, steps);
    // Each question and each repair sits between its own "hide" and "show". Yes covers only the
    // first operator, so the second is asked about and unsigned by No. The intact nodes do not
    // appear at all.
    EXPECT_EQ(log, QStringList({"hide", "ask " + MsgOutdatedKeys("Старий OLD000000001 Ключ"), "show", "hide", "rekey OLD000000001",
                                "show", "hide", "ask " + MsgOutdatedKeys("Старий OLD000000002 Ключ"), "show", "hide",
                                "ask " + MsgNodeSignInvalid("Третій!"), "show", "hide", "resign NODE00000003", "show"}));
    EXPECT_EQ(column("select SIGN_ID from Agent where AGENT_ID='OLD000000002'"), QStringList{"Null"});
    expectPackNumberSet();
}

TEST_F(PassTest, CancelAtAnOperatorGoesOnToTheNodesAndCancelAtANodeEndsThePass) {
    breakNode("NODE00000003");
    // The fourth node is broken too, so that its absence from the log proves that the pass stopped
    // and did not merely find it valid.
    breakNode("NODE00000004");
    // A node whose Sign row is missing counts as failing.
    dm.dbKVELOR.exec("delete from Sign where SIGN_ID=:s", {{"s", currentSign("Node", "Node_Id", kForeign)}});
    // One answer per question: Cancel ends the operator phase, No lets the pass go on from the
    // foreign node, and Cancel at the third node ends it.
    answers = {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Cancel};
    RunIntegrityPass(dm, steps);
    // One operator question; the node without its signature row is asked about after the check's
    // own message; the fourth node is never reached.
    EXPECT_EQ(asks(), QStringList({"ask " + MsgOutdatedKeys("Старий OLD000000001 Ключ"), "ask " + MsgNodeSignInvalid("Чужий заклад"),
                                   "ask " + MsgNodeSignInvalid("Третій!")}));
    EXPECT_EQ(Messages().back().second, QString("Не знайдено підпис для вузла Чужий заклад"));
    // Cancel is not No: neither operator has lost his signature.
    EXPECT_EQ(column("select count(*) from Agent where SIGN_ID='Null' and AGENT_ID like 'OLD%'"), QStringList{"0"});
    expectPackNumberSet();
}

TEST_F(PassTest, AtStartUpTheProgressWindowIsHiddenWhileItAsks) {
    kv::core::TfrmProgressBars progress;
    progress.show();
    QStringList seen;
    // The hook captures local variables by reference, so it has to be removed again before the
    // test ends.
    kv::requests::texts::SetAnswerHook([&](const QString& text, QMessageBox::StandardButtons buttons) {
        EXPECT_EQ(buttons, kv::requests::texts::kRepairButtons);
        seen << QString(progress.isVisible() ? "shown " : "hidden ") + text.left(12);
        return QMessageBox::NoToAll;
    });
    RunStartupIntegrityPass(dm);
    kv::requests::texts::SetAnswerHook({});
    // A single entry: NoToAll at the first operator covers the second as well.
    EXPECT_EQ(seen, QStringList({"hidden Увага! Подал"}));
    EXPECT_TRUE(progress.isVisible());
    expectPackNumberSet();
}

} // namespace
