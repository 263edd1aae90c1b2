/*
 * Gives each test a throwaway program folder and database, and stands in for the user wherever the
 * tested code asks something. SetUp opens the data module, points the program's globals at it and
 * installs two hooks: message boxes go to Record, signing prompts to a function that signs as
 * promptAs or declines. Tests fill the tables with addOperator and addNode, sign rows through
 * signAs, and read the state back with column, currentSign, dump and the verify helpers. The hooks
 * and globals outlive a test, so TearDown has to undo them.
 */
#pragma once
// A program folder with the data module, the signing dialog connected to its operators, operators
// with real key files, and the message boxes, signing prompts and five-button questions answered
// by the test.

#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/schema.h"
#include "core/util.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/agent_source_db.h"
#include "crypto/signing/frmMakeSign.h"
#include "crypto/signing/key_file.h"
#include "crypto/signing/key_folders.h"
#include "exchange/packnumber.h"
#include "hierarchy/nodes/nodeops.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

// Failures show the texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace nodes_test {

using Message = std::pair<kv::sys::MsgKind, QString>;

// The static sits in an inline function, so the test sources linked together share one list. It
// outlives a test, which is why SetUp empties it.
inline std::vector<Message>& Messages() {
    static std::vector<Message> m;
    return m;
}
// Answers of the Yes/No questions, in order; Yes when none is left.
inline std::deque<bool>& Answers() {
    static std::deque<bool> a;
    return a;
}
// Stands in for the message box. Only confirmations and warnings use up an answer; other kinds
// return Ok and leave the queue alone. With Answers {false}, an information box gives Ok, the next
// confirmation No, and later ones Yes.
inline QMessageBox::StandardButton Record(kv::sys::MsgKind kind, const QString& text) {
    Messages().push_back({kind, text});
    if (kind != kv::sys::MsgKind::Confirmation && kind != kv::sys::MsgKind::Warning) return QMessageBox::Ok;
    bool yes = true;
    if (!Answers().empty()) {
        yes = Answers().front();
        Answers().pop_front();
    }
    return yes ? QMessageBox::Yes : QMessageBox::No;
}

// The ids are 12 characters long. The program joins ids and sign ids into keys without a
// separator, and the tests build their expected keys the same way.
inline const QString kNode = QStringLiteral("NODE00000001");
inline const QString kForeign = QStringLiteral("NODE00000002");
inline const QString kAdmin = QStringLiteral("ADMIN0000001");
inline const QString kBob = QStringLiteral("BOB000000001");
inline const QString kCarl = QStringLiteral("CARL00000001");
inline const QString kPassword = QStringLiteral("секрет");

// Runs `act` on the modal dialog that opens next (polled from the event loop).
inline void WhenModal(std::function<void(QWidget*)> act) {
    // Must be called before the code that opens the dialog, since that call blocks. Arm it only
    // when a dialog is sure to open: until then the timer goes on polling and would act on
    // whichever modal window appears next.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before `act` runs, because `act` may enter an event loop of its own, where
            // another tick would run it a second time.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(5);
}

class NodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        kv::core::AppDir = home.path();
        QDir(home.path()).mkpath("DATA");
        dm.Open(home.filePath("DATA"));
        // Dictionary tables are left out; a test that needs one has to create it itself.
        for (const auto& t : kv::core::schema::Tables())
            if (t.origin != kv::core::schema::Origin::Dictionary) dm.CreateTableIfMissing(t.component);
        kv::core::dmData = &dm;
        kv::core::CurrentNodeId = kNode;
        kv::core::CurrentNodeName = QStringLiteral("Наш центр");
        // No main operator to begin with: buildNode or the tested code sets one.
        kv::core::NodeAdmin.clear();
        kv::core::CheckAgentKeyLength = true;
        // A password kept by an earlier test would otherwise still be there and could change how
        // signing behaves.
        kv::crypto::ClearSessionPassword();
        kv::crypto::ConnectAgentSourceToDatabase(dm.dbKVELOR);
        kv::crypto::fmMakeSign = &signer;
        kv::exchange::NewPackNumber = 0;
        Messages().clear();
        Answers().clear();
        kv::sys::setMessageHook(Record);
        prompts.clear();
        // The function captures the fixture, so it must not stay installed after the test.
        // Returning false stands for a prompt the user cancelled.
        kv::hierarchy::SetSignerPromptHook([this](kv::crypto::TfmMakeSign& s, kv::hierarchy::SignPrompt how) {
            prompts.push_back(how);
            if (promptAs.isEmpty()) return false;
            signAs(promptAs, s);
            return true;
        });
    }
    // Clears the globals that point into this fixture before its members are destroyed, and
    // detaches the agent source before the database closes.
    void TearDown() override {
        kv::hierarchy::SetSignerPromptHook({});
        kv::sys::setMessageHook(nullptr);
        kv::crypto::DisconnectAgentSource();
        kv::crypto::fmMakeSign = nullptr;
        kv::core::dmData = nullptr;
        kv::core::NodeAdmin.clear();
        dm.Close();
    }

    QString keyFile(const QString& id) {
        QString f;
        signer.GetKeyFileName(id, kv::crypto::KeyFolder(), f, false);
        return f;
    }
    // The signing dialog holds the operator's keys from his key file, as after Execute.
    void signAs(const QString& id, kv::crypto::TfmMakeSign& s) {
        // Needs an operator whose key file was made with kPassword. The file is read anew on each
        // call, so after a re-keying the keys come from whatever the file holds at that moment. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        const QStringList lines = kv::crypto::ReadKeyFile(keyFile(id));
        ASSERT_TRUE(s.DoCheckPassword(lines, kPassword));
        s.russMain->SetPublicKey(*kv::crypto::KeyFileValue(lines, "PUBLIC_KEY"));
        s.SignAgentId = id;
    }
    // An unsigned operator row of the node, with a key file when `withKeys` (else an old short key).
    void addOperator(const QString& id, const QString& pib, const QString& node = kNode, bool withKeys = true) {
        // Without keys the row gets this four-digit public key and no file is written, so signAs
        // cannot be used for such an operator.
        QString y = QStringLiteral("AB12");
        if (withKeys) {
            QString out;
            EXPECT_TRUE(signer.GenerateKey(pib, id, kPassword, kv::crypto::KeyFolder(), out));
            y = out;
        }
        // The row starts as an unsigned current version: SIGN_ID is the text "Null" and HISTORY is
        // "0".
        dm.tblAgent.insert({{"AGENT_ID", id}, {"SIGN_ID", "Null"}, {"NODE_ID", node}, {"PIB", pib}, {"POST", "1"},
                            {"PERS_DOC_TYPE", "1"}, {"PERS_DOC_SERIA", "АБ"}, {"PERS_DOC_NUM", "123456"}, {"SEX", "0"},
                            {"BIRTHDAY", QDateTime(QDate(1980, 1, 2), QTime(0, 0))}, {"PUBLIC_KEY", y},
                            {"CREATED", QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9))}, {"HISTORY", "0"}});
    }
    // Signs the row (id, signId) in place by `by`; the new SIGN_ID.
    QString signAgent(const QString& id, const QString& by, const QString& signId = "Null") {
        // Signing replaces the row's SIGN_ID, so afterwards the row is no longer found under
        // "Null"; use the returned id or currentSign.
        signAs(by, signer);
        return kv::hierarchy::SignAgentInPlace(dm, signer, id, signId);
    }
    // An empty parent or admin is stored as a real SQL NULL, whereas Sign_id gets the text "Null"
    // of an unsigned version.
    void addNode(const QString& id, const QString& name, const QString& status, const QString& parent, const QString& admin) {
        dm.tblNode.insert({{"Node_Id", id}, {"Sign_id", "Null"}, {"Node_Name", name}, {"Node_status", status},
                           {"ParentNode", parent.isEmpty() ? QVariant() : QVariant(parent)},
                           {"Node_admin", admin.isEmpty() ? QVariant() : QVariant(admin)}, {"History", "0"}});
    }
    QString signNode(const QString& id, const QString& by, const QString& signId = "Null") {
        signAs(by, signer);
        return kv::hierarchy::SignNodeInPlace(dm, signer, id, signId);
    }
    // The own node with its signed main operator, Bob signed by him and Carl unsigned.
    void buildNode() {
        // The order matters: the main operator gets his key file and signs himself before he signs
        // Bob and the node. The foreign node stays unsigned and has no main operator.
        addOperator(kAdmin, "Головний\bОператор\bІван");
        const QString adminSign = signAgent(kAdmin, kAdmin);
        addOperator(kBob, "Бобенко\bБорис\bБорисович");
        signAgent(kBob, kAdmin);
        addOperator(kCarl, "Карпенко\bКарло\bКарлович");
        addNode(kNode, "Наш центр", "0", {}, kAdmin);
        signNode(kNode, kAdmin);
        addNode(kForeign, "Чужий заклад", "1", kNode, {});
        kv::core::NodeAdmin = kAdmin;
        ASSERT_FALSE(adminSign.isEmpty());
    }
    // One string per row, the fields joined by '|'. An SQL NULL reads as an empty string, so a row
    // may end in '|'. No rows give an empty list, on which value(0) is an empty string.
    QStringList column(const QString& sql, const kv::db::Params& p = {}) {
        QSqlQuery q = dm.dbKVELOR.exec(sql, p);
        QStringList out;
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
            out << row.join('|');
        }
        return out;
    }
    // Returns the sign id of the version with History '0'. When there is not exactly one, it
    // returns a text such as "<2 rows>", so a failed comparison shows the reason.
    QString currentSign(const QString& table, const QString& keyField, const QString& id) {
        const QStringList r = column(QStringLiteral("select %1 from %2 where %3=:id and History='0'")
                                         .arg(table == "Node" ? "Sign_id" : "SIGN_ID", table, keyField),
                                     {{"id", id}});
        return r.size() == 1 ? r.first() : QStringLiteral("<%1 rows>").arg(r.size());
    }
    // Checks the signature against what is in the database now, for the current version only; rows
    // moved to history are not looked at.
    bool agentVerifies(const QString& id) {
        kv::crypto::records::SqlSignSource source(dm.dbKVELOR);
        const QString s = currentSign("Agent", "AGENT_ID", id);
        const QString pib = column("select PIB from Agent where AGENT_ID=:a and SIGN_ID=:s", {{"a", id}, {"s", s}}).value(0);
        return kv::crypto::records::CheckAgentSign(id, s, pib, source, false);
    }
    bool nodeVerifies(const QString& id) {
        kv::crypto::records::SqlSignSource source(dm.dbKVELOR);
        return kv::crypto::records::CheckNodeSign(id, currentSign("Node", "Node_Id", id), "n", source);
    }
    // The fixed sort order makes equal texts mean equal rows. Agent and Node are compared in full,
    // but for Sign only the id and the signer, so a changed signing date would not show.
    QString dump() {
        return (column("select * from Agent order by AGENT_ID, SIGN_ID") + column("select * from Node order by Node_Id, Sign_id") +
                column("select SIGN_ID, AGENT_ID from Sign order by SIGN_ID"))
            .join('\n');
    }

    // Declared first so that it is destroyed last: the folder must outlive the data module that
    // keeps its database in it.
    QTemporaryDir home;
    kv::core::TdmData dm;
    kv::crypto::TfmMakeSign signer;
    QString promptAs;  // who the signing prompts sign as; empty: the prompt is cancelled
    std::vector<kv::hierarchy::SignPrompt> prompts;
};

} // namespace nodes_test
