// Receiving request packages between two installations: the round trip through the main window's
// import, the trust of the signatures, the cases of the merge and its atomicity.

#include "receiving_fixture.h"

#include "crypto/records/record_checks.h"
#include "crypto/records/sql_sign_source.h"
#include "exchange/packformat.h"
#include "platform/text/qt_text.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QSqlRecord>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv::exchange;
using namespace kv::exchange::test;
using kv::crypto::records::SqlSignSource;

namespace {

// Every row of the query as text, blobs by their hash, the columns named in `skip` left out.
QStringList dump(ProgramFolder& f, const QString& sql, const QStringList& skip = {}) {
    QStringList out;
    QSqlQuery q = f.Db().exec(sql);
    while (q.next()) {
        const QSqlRecord r = q.record();
        QStringList cells;
        for (int i = 0; i < r.count(); ++i) {
            // Column names are compared without regard to case because the tables spell them
            // differently: the same kind of column is History in Request and HISTORY in Agent.
            if (skip.contains(r.fieldName(i), Qt::CaseInsensitive)) continue;
            const QVariant v = r.value(i);
            // A null becomes the text "<null>" so that it differs from an empty string in the
            // comparison. Blobs are reduced to a SHA-1 in hex, which still shows a difference of
            // one byte but keeps a failed expectation readable.
            cells << (v.isNull() ? QStringLiteral("<null>")
                      : v.typeId() == QMetaType::QByteArray
                          ? QString::fromLatin1(QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Sha1).toHex())
                          : v.toString());
        }
        out << cells.join('|');
    }
    return out;
}

// Rows are ordered by their key, since SQL promises no order without it and the dumps of two
// databases are compared row by row.
const char* kRequests = "select * from Request order by Request_id, Update_id, Update_time";
const char* kAnketas = "select * from Anketa order by Request_id, Update_id, Update_time, Anketa_id";

} // namespace

// The package is formed at the institution (child) and taken at the district (parent). Everything
// that needs the open package happens inside the callback of receive, whose result becomes the
// result of receive; the checks on the databases follow once the package is gone.
TEST_F(Receiving, RoundTripBetweenTwoInstallations) {
    compose();
    const QString file = form(*child);
    ASSERT_FALSE(file.isEmpty());
    TestMergeUi ui(*parent, ProgramFolder::kDistrictAdmin);
    SenderStatus before = SenderStatus::Known;
    QString receipt;
    const bool merged = receive(*parent, file, [&](ReceivedPackage& p) {
        // The status has to be read before Authorise, which turns NewNode into Authorised; the
        // first value is checked after the merge.
        before = p.Status();
        EXPECT_EQ(p.NodeOut, ProgramFolder::kSchoolNode);
        EXPECT_EQ(p.PackNum, 5);
        EXPECT_EQ(p.SendAgent, ProgramFolder::kSchoolAdmin);
        EXPECT_EQ(p.MainAgentId, ProgramFolder::kSchoolAdmin);
        // Authorise works through the district's dialog, so its operator is chosen first. The same
        // operator is later expected as the signer of the receipt.
        parent->UseOperator(ProgramFolder::kDistrictAdmin);
        EXPECT_TRUE(p.Authorise(parent->Dialog()));
        EXPECT_EQ(p.Status(), SenderStatus::Authorised);
        // The receipt text is taken while the package is still open, to be compared later with the
        // signature that the merge stores in Pack.Sign_in.
        receipt = ReceiptText(p);
        return MergePackage(p, ui, true);
    });
    EXPECT_EQ(before, SenderStatus::NewNode);
    ASSERT_TRUE(merged) << ui.boxes.join('\n').toStdString();
    EXPECT_TRUE(ui.boxes.isEmpty()) << ui.boxes.join('\n').toStdString();
    EXPECT_EQ(ui.captions, QStringList{"Підтвердити"});
    // The list is compared as a whole, so it also fixes the order of the steps: the content is
    // signed and the signatures checked before the first import step, and signatures are imported
    // before the nodes, operators and packages that refer to them.
    EXPECT_EQ(ui.actions, QStringList({"Підписується вміст пакету", "Перевірка підписів", "Імпортування підписів", "Імпортування вузлів",
                                       "Імпортування операторів", "Імпортування факультетів", "Імпортування пакетів",
                                       "Імпортування вмісту пакетів"}));
    EXPECT_EQ(BoxTexts(), QStringList{"Імпорт даних завершено"});

    // The rows arrived as they are at the institution, photos byte for byte.
    // History is the receiver's own: the latest version of each key is current.
    EXPECT_EQ(dump(*parent, kRequests, {"Pack_out", "History"}), dump(*child, kRequests, {"Pack_out", "History"}));
    EXPECT_EQ(dump(*parent, kAnketas, {"History"}), dump(*child, kAnketas, {"History"}));
    // Four request versions arrive. 1 marks a superseded version and 0 a current one, so the first
    // row gave way to a later version of the same request.
    EXPECT_EQ(parent->Column("select History from Request order by Request_id, Update_id"), QStringList({"1", "0", "0", "0"}));
    EXPECT_EQ(parent->Column("select History from Anketa order by Request_id, Update_id, Anketa_id"),
              QStringList({"1", "1", "0", "0", "0", "0", "0", "0"}));
    // Eight rows of Anketa arrived, as the History list above shows, and one of them has no photo.
    // A count of 7 shows that its null was not turned into an empty blob.
    EXPECT_EQ(parent->Column("select count(*) from Anketa where Photo is not null"), QStringList{"7"});
    // The package's institution table keeps 12 characters of the phone.
    EXPECT_EQ(dump(*parent, "select * from School where History='0'", {"Resp_phone"}),
              dump(*child, "select * from School where History='0'", {"Resp_phone"}));
    EXPECT_EQ(dump(*parent, "select * from Faculty order by 1,2,3"), dump(*child, "select * from Faculty order by 1,2,3"));
    EXPECT_EQ(parent->Column("select count(*) from Pkcont"), QStringList{"0"});
    // The institution node is a child of the district and foreign here; its operator is current.
    EXPECT_EQ(parent->Column("select ParentNode||Node_status from Node where Node_Id='SCHOOL000001'"), QStringList{"DISTRI0000011"});
    EXPECT_EQ(parent->Column("select HISTORY from Agent where AGENT_ID='SADMIN000001'"), QStringList{"0"});

    // Every merged signature verifies at the district.
    parent->Activate();
    // Without a prefix the source reads the program's own tables, so the checks below rest on what
    // the merge stored and not on the package. Elsewhere the prefix "p" makes the same class read
    // the package's tables.
    SqlSignSource local(parent->Db());
    QSqlQuery r = parent->Db().exec("select Request_id, Update_id, Update_time, Sign_id from Request");
    // The rows are counted because a query that returns nothing would skip the loop and let the
    // signature checks pass without checking anything.
    int requests = 0;
    while (r.next()) {
        ++requests;
        // The time is part of the request's key along with its id and update number, so it has to
        // be converted back from its stored form exactly, or the signed row would not be found.
        kv::crypto::records::TSignedRequest req{{r.value(0).toString(), r.value(1).toInt(), kv::db::dateTimeFromStored(r.value(2))},
                                                r.value(3).toString(), r.value(0).toString()};
        EXPECT_TRUE(kv::crypto::records::CheckRequestSign(req, local, local, false)) << r.value(0).toString().toStdString();
    }
    EXPECT_EQ(requests, 4);
    QSqlQuery a = parent->Db().exec("select AGENT_ID, SIGN_ID, PIB from Agent");
    while (a.next())
        EXPECT_TRUE(kv::crypto::records::CheckAgentSign(a.value(0).toString(), a.value(1).toString(), a.value(2).toString(), local, false))
            << a.value(0).toString().toStdString();
    QSqlQuery n = parent->Db().exec("select Node_Id, Sign_id, Node_Name from Node");
    while (n.next())
        EXPECT_TRUE(kv::crypto::records::CheckNodeSign(n.value(0).toString(), n.value(1).toString(), n.value(2).toString(), local))
            << n.value(0).toString().toStdString();

    // The receipt: the package text of what came, signed by the district's operator.
    const QStringList pack = parent->Column("select Sign_in||'|'||Node_in||'|'||Sign_out from Pack where Node_out='SCHOOL000001' and Pack_num=5");
    ASSERT_EQ(pack.size(), 1);
    // The query joined three columns with '|': section 0 is Sign_in, section 1 is Node_in and
    // section 2 is Sign_out.
    const QString signIn = pack[0].section('|', 0, 0);
    EXPECT_EQ(pack[0].section('|', 1, 1), ProgramFolder::kDistrict);
    // Sent as the package carries it (the sender stamps its own row once more afterwards).
    const QString sent = PackTimeText(kv::db::dateTimeFromStored(
        parent->Db().scalar("select Sent from Pack where Node_out='SCHOOL000001' and Pack_num=5")));
    // The expected list of versions is built from the sender's database, not the receiver's, so a
    // request lost on the way would show as a difference in the receipt.
    QStringList versions;
    QSqlQuery v = child->Db().exec("select Request_id, Update_id, Update_time from Request order by 1, 2, 3");
    while (v.next()) versions << QStringLiteral(";%1,%2,%3").arg(v.value(0).toString(), v.value(1).toString(),
                                                               PackTimeText(kv::db::dateTimeFromStored(v.value(2))));
    // The text starts with the node id and the package number without a separator: "SCHOOL000001"
    // and 5 give "SCHOOL0000015". The sending time follows, then ";id,update,time" for each
    // request version in key order.
    EXPECT_EQ(receipt, "SCHOOL0000015" + sent + versions.join(QString()));
    const auto row = local.SignRow(signIn);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->AgentId, ProgramFolder::kDistrictAdmin);
    // The signature covers the bytes of the text in code page 1251. Verifying the same text in
    // another encoding would fail, because the Cyrillic or other non-ASCII bytes would differ, so
    // the conversion belongs to the signed format.
    EXPECT_TRUE(kv::crypto::records::VerifyWithSignerKey(kv::text::toCp1251(receipt),
                                                         parent->KeyOf(ProgramFolder::kDistrictAdmin).publicKey, row->SignValue));
    // Sign_out came with its package row; nothing decrypted or unpacked is left.
    EXPECT_TRUE(local.SignRow(pack[0].section('|', 2, 2)).has_value());
    // Hidden files are listed too, so that a leftover whose name starts with a dot is noticed as
    // well.
    EXPECT_TRUE(QDir(kv::core::ImportWorkDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(kv::core::TempDir).entryList({"*.001", "*.rkv"}, QDir::Files).isEmpty());
}

// ---------------------------------------------------------------- trust

namespace {

// The id of an operator that the tests add to a package themselves. The district holds no key for
// him, which is what the question about an unknown signer's key depends on.
const QString kExtra = QStringLiteral("EXTRA0000001");

// Each table's name stands as an element of its own before its rows. Callers use it to cut the
// list: everything before "Sign" is the content of Node and Agent.
QStringList database(ProgramFolder& f) {
    QStringList out;
    for (const char* t : {"Node", "Agent", "Sign", "Request", "Anketa", "School", "Faculty", "Pack", "Pkcont"})
        out << QString::fromLatin1(t) << dump(f, QStringLiteral("select * from %1 order by 1, 2, 3").arg(QString::fromLatin1(t)));
    return out;
}

// Signs the package's operator row (agentId, signId) as `signer` of `folder`; returns the new id.
QString signPackageAgent(ReceivedPackage& p, ProgramFolder& folder, const QString& signer, const QString& agentId, const QString& signId) {
    folder.UseOperator(signer);
    // Source and sink both point at the package's work database, so the new signature goes into
    // pSign and the program's tables stay as they are.
    SqlSignSource source(p.Work(), "p");
    kv::db::Table pSign(p.Work(), "pSign");
    kv::crypto::records::TableSignSink sink(pSign);
    const QString id = kv::crypto::records::SignAgent(folder.Dialog(), source, agentId, signId, sink);
    // The row is found by its old signature id, which is part of the condition, and then given the
    // new one. Until this update the new signature exists but the operator's row does not refer to
    // it.
    p.Work().exec("update pAgent set SIGN_ID=:n where AGENT_ID=:a and SIGN_ID=:s", {{"n", id}, {"a", agentId}, {"s", signId}});
    return id;
}

// A new operator of the institution node in the package, signed by himself with his own key.
void addSelfSignedOperator(ReceivedPackage& p, ProgramFolder& folder) {
    // 'Null' is a text that marks a row without a signature, not an SQL null; the signing below
    // replaces it. The parts of the name are separated by '\b', which the merge's questions show
    // as spaces.
    p.Work().exec("insert into pAgent (AGENT_ID, SIGN_ID, NODE_ID, PERS_DOC_TYPE, PIB, POST, PUBLIC_KEY, HISTORY) "
                  "values (:a, 'Null', 'SCHOOL000001', '1', :pib, '3', :k, '0')",
                  {{"a", kExtra}, {"pib", QStringLiteral("Зайвий\bОператор\bНовий")}, {"k", folder.KeyOf(kExtra).publicKey}});
    signPackageAgent(p, folder, kExtra, kExtra, "Null");
}

} // namespace

// Tests whose sender is already known to the district. The usual course is knownNodePackage for
// the file, then one or more calls of take, each of which opens the file anew, alters its tables
// and reports what the merge did with it.
class Trust : public Receiving {
protected:
    // Package 5 taken once (the institution node authorised), then package 6 with one more request.
    QString knownNodePackage() {
        compose();
        const QString first = form(*child);
        TestMergeUi ui(*parent, ProgramFolder::kDistrictAdmin);
        // This first merge is what makes the node known: later packages of the institution are
        // checked against the operator's key that was authorised here.
        EXPECT_TRUE(receive(*parent, first, [&](ReceivedPackage& p) {
            parent->UseOperator(ProgramFolder::kDistrictAdmin);
            return p.Authorise(parent->Dialog()) && MergePackage(p, ui, true);
        }));
        // The district was the last one to work, so the institution is made active again before it
        // adds and signs a request.
        child->Activate();
        child->AddBlock("REQ000000004", 0, 11, {{"ANK000000007", "Гончар\bМарія\bПетрівна"}});
        // The block is signed first, and what SignBlock returns is handed to PutIntoPack together
        // with the id and update number. Only then can form write the package that holds it.
        child->PutIntoPack("REQ000000004", 0, child->SignBlock("REQ000000004", 0));
        return form(*child);
    }
    // Receives `file` at the district: `change` alters the package first; the outcome, the boxes
    // and whether the database stayed as it was.
    struct Outcome {
        // The status as it stands after the change and before any authorisation, so it stays
        // NewNode even in a run that goes on to authorise the sender.
        SenderStatus status;
        bool merged;
        QStringList boxes;
        bool unchanged;
    };
    // The prepared answers are used in the order of the questions. With an empty list the merge
    // still goes on past a question, so a refusal has to be asked for with an explicit No.
    Outcome take(const QString& file, const std::function<void(ReceivedPackage&)>& change, QList<MergeUi::Answer> answers = {},
                 bool authorise = false) {
        TestMergeUi ui(*parent, ProgramFolder::kDistrictAdmin);
        ui.answers = answers;
        // The snapshot is taken before the package is opened, so `unchanged` also covers what
        // Authorise does and not just the merge.
        const QStringList before = database(*parent);
        Outcome out{};
        out.merged = receive(*parent, file, [&](ReceivedPackage& p) {
            if (change) change(p);
            // The status depends on the package's tables, which `change` may have altered, so it
            // is worked out again before it is read.
            p.UpdateStatus();
            out.status = p.Status();
            if (authorise) {
                parent->UseOperator(ProgramFolder::kDistrictAdmin);
                if (!p.Authorise(parent->Dialog())) return false;
            } else if (out.status == SenderStatus::NewNode) {
                // An unauthorised new node does not reach MergePackage here, so such an outcome
                // has no boxes and counts as not merged.
                return false;
            }
            return MergePackage(p, ui, true);
        });
        out.boxes = ui.boxes;
        out.unchanged = database(*parent) == before;
        return out;
    }
};

// The cases share one file and one database. This works because each refused case leaves the
// district as it was, which is checked after each of them; the case that does merge has to stay
// last.
TEST_F(Trust, PackagesAndOutcomes) {
    const QString file = knownNodePackage();
    const QString extraPib = QStringLiteral("Зайвий Оператор Новий");
    const QString unknown = QStringLiteral(" Ключ підписувача нашому вузлу невідомий.");

    // A self-signed extra operator of the known node: his question with the sentence; No refuses.
    Outcome o = take(file, [&](ReceivedPackage& p) { addSelfSignedOperator(p, *child); }, {MergeUi::Answer::No});
    // The sender is still Known: the status follows the main operator, whose row was not touched,
    // and not the operators that come along with him.
    EXPECT_EQ(o.status, SenderStatus::Known);
    EXPECT_FALSE(o.merged);
    // The prefix tells the kind of box: "Q:" is a plain question, "A:" a question that also takes
    // Yes to All, and "E:" an error message.
    EXPECT_EQ(o.boxes, QStringList{"Q:Підпис оператора " + extraPib + " не відповідає дійсності!" + unknown + " Продовжувати імпорт?"});
    EXPECT_TRUE(o.unchanged);

    // The main operator's row with a changed field under its old signature: the plain question.
    o = take(file, [&](ReceivedPackage& p) { p.Work().exec("update pAgent set POST='0' where AGENT_ID='SADMIN000001'"); },
             {MergeUi::Answer::No});
    EXPECT_EQ(o.status, SenderStatus::Known);
    EXPECT_FALSE(o.merged);
    // The sentence about the unknown key is absent, because the signer is known to the district
    // and it is the content of the row that no longer fits the signature.
    EXPECT_EQ(o.boxes, QStringList{"Q:Підпис оператора Шкільний Оператор Три не відповідає дійсності! Продовжувати імпорт?"});
    EXPECT_TRUE(o.unchanged);

    // The main operator missing from the package: a new node that cannot be authorised.
    o = take(file, [&](ReceivedPackage& p) {
        p.Work().exec("delete from pAgent where AGENT_ID='SADMIN000001'");
        // take works out the status only after this function returns, so it has to be done here as
        // well for CanAuthorise to see the deleted row.
        p.UpdateStatus();
        EXPECT_FALSE(p.CanAuthorise());
        parent->UseOperator(ProgramFolder::kDistrictAdmin);
        EXPECT_FALSE(p.Authorise(parent->Dialog()));
    });
    EXPECT_EQ(o.status, SenderStatus::NewNode);
    EXPECT_FALSE(o.merged);
    EXPECT_TRUE(o.unchanged);

    // A request signed by an operator whose chain ends nowhere: its question with the sentence.
    o = take(file,
             [&](ReceivedPackage& p) {
                 addSelfSignedOperator(p, *child);
                 child->UseOperator(kExtra);
                 // The request's signature row id is part of the row the text is made of.
                 p.Work().exec("update pRequest set Sign_id='EXTRASIGN001' where Request_id='REQ000000004'");
                 SqlSignSource source(p.Work(), "p");
                 QByteArray text;
                 // The time is read from the package because it is part of the key under which the
                 // request's text is looked up.
                 const QDateTime t = kv::db::dateTimeFromStored(p.Work().scalar("select Update_time from pRequest where Request_id='REQ000000004'"));
                 kv::crypto::records::GetRequestSignText(source, {"REQ000000004", 0, t}, text);
                 kv::db::Table pSign(p.Work(), "pSign");
                 kv::crypto::records::TableSignSink sink(pSign);
                 // The signature is stored under the fixed id that was already written to the
                 // request. An id chosen at this point would come too late, since the signed text
                 // contains it.
                 kv::crypto::records::SaveSign(child->Dialog(), sink, text, QDateTime(), {}, "EXTRASIGN001");
             },
             {MergeUi::Answer::Yes, MergeUi::Answer::No});
    EXPECT_FALSE(o.merged);
    // The first box asks about the added operator and is answered with Yes; the second asks about
    // his request and gets the No that stops the merge.
    ASSERT_EQ(o.boxes.size(), 2);
    EXPECT_TRUE(o.boxes[1].startsWith("A:Підпис заявки ")) << o.boxes[1].toStdString();
    EXPECT_TRUE(o.boxes[1].endsWith(" не відповідає дійсності!" + unknown + " Продовжувати імпорт?")) << o.boxes[1].toStdString();
    EXPECT_TRUE(o.unchanged);

    // The known node's own package: no question, merged.
    o = take(file, {});
    EXPECT_EQ(o.status, SenderStatus::Known);
    EXPECT_TRUE(o.merged);
    EXPECT_TRUE(o.boxes.isEmpty()) << o.boxes.join('\n').toStdString();
    EXPECT_EQ(parent->Column("select count(*) from Request where Request_id='REQ000000004'"), QStringList{"1"});
}

// A new key of the main operator makes a known node new again: without an authorisation the
// package is not merged, and with one it passes without a question.
TEST_F(Trust, ReKeyedMainOperatorNeedsOneNewAuthorisation) {
    const QString file = knownNodePackage();
    // The function runs again on each take, because receive starts from the file and not from the
    // altered tables of the run before.
    const auto rekey = [&](ReceivedPackage& p) {
        // A new version of the main operator with a new key, signed by himself with it.
        const QString old = p.MainAgentSignId();
        p.Work().exec("insert into pAgent select AGENT_ID, 'Null', NODE_ID, PERS_DOC_TYPE, PERS_DOC_SERIA, PERS_DOC_NUM, BIRTHDAY, IPN, SEX, "
                      "PIB, POST, :k, CREATED, EXPIRED, '0' from pAgent where AGENT_ID='SADMIN000001' and SIGN_ID=:s",
                      {{"k", child->KeyOf("SADMINNEWKEY").publicKey}, {"s", old}});
        // The old version is marked as superseded after the copy was made from it, which leaves
        // one current row for the main operator. The condition on the signature id keeps the new
        // row, still 'Null', out of this update.
        p.Work().exec("update pAgent set HISTORY='1' where AGENT_ID='SADMIN000001' and SIGN_ID=:s", {{"s", old}});
        // The new key has to be set before the signing below, or the new version would carry a
        // signature made with the old key and would not be signed by itself.
        child->SetKey("SADMIN000001", child->KeyOf("SADMINNEWKEY"));
        signPackageAgent(p, *child, "SADMIN000001", "SADMIN000001", "Null");
    };
    Outcome o = take(file, rekey);
    EXPECT_EQ(o.status, SenderStatus::NewNode);
    EXPECT_FALSE(o.merged);
    EXPECT_TRUE(o.unchanged);
    o = take(file, rekey, {}, true);
    EXPECT_TRUE(o.merged);
    EXPECT_TRUE(o.boxes.isEmpty()) << o.boxes.join('\n').toStdString();
    // Of the three versions now at the district exactly one is current, so the former key stays on
    // record for the signatures made with it.
    EXPECT_EQ(parent->Column("select HISTORY from Agent where AGENT_ID='SADMIN000001' order by HISTORY"), QStringList({"0", "1", "1"}));
}

// ---------------------------------------------------------------- the merge's cases

class Cases : public Trust {
protected:
    // Receives package 5 at the district once (authorised) and returns its file.
    QString receivedOnce() {
        compose();
        const QString file = form(*child);
        TestMergeUi ui(*parent, ProgramFolder::kDistrictAdmin);
        EXPECT_TRUE(receive(*parent, file, [&](ReceivedPackage& p) {
            parent->UseOperator(ProgramFolder::kDistrictAdmin);
            return p.Authorise(parent->Dialog()) && MergePackage(p, ui, true);
        }));
        return file;
    }
    // Changes a field that belongs to the signed text and leaves the signature as it is, so the
    // check of this request must fail. The value also serves as a mark by which stored rows are
    // counted.
    static void spoil(ReceivedPackage& p, const char* requestId, int updateId) {
        p.Work().exec("update pRequest set Group_name='змінено' where Request_id=:r and Update_id=:u", {{"r", requestId}, {"u", updateId}});
    }
};

TEST_F(Cases, SecondReceiptAsksOnceAndReplacesThePackRow) {
    const QString file = receivedOnce();
    const QStringList before = parent->Column("select Sign_in||'|'||Received from Pack where Node_out='SCHOOL000001' and Pack_num=5");
    ASSERT_EQ(before.size(), 1);
    // The time is brought to the form in which the question shows it. Section 1 to the end is
    // taken, since Sign_in stands before the first '|'.
    const QString received = PackTimeText(kv::db::dateTimeFromStored(before[0].section('|', 1)));
    // No to the question: nothing changes.
    Outcome o = take(file, {}, {MergeUi::Answer::No});
    EXPECT_FALSE(o.merged);
    EXPECT_TRUE(o.unchanged);
    EXPECT_EQ(o.boxes, QStringList{"Q:Даний пакет вже було прийнято " + received + " оператором Районний Оператор Два. Замінити попередні дані?"});
    // No answers are prepared, so the question is passed and the merge goes on.
    o = take(file, {});
    EXPECT_TRUE(o.merged);
    EXPECT_EQ(o.boxes.size(), 1);  // no per-request question
    const QStringList after = parent->Column("select Sign_in from Pack where Node_out='SCHOOL000001' and Pack_num=5");
    ASSERT_EQ(after.size(), 1);
    // The second receipt is signed anew: the Pack row points to another signature, and the check
    // below makes sure that this signature really is in Sign.
    EXPECT_NE(after[0], before[0].section('|', 0, 0));
    EXPECT_EQ(parent->Column("select count(*) from Sign where SIGN_ID=:s", {{"s", after[0]}}), QStringList{"1"});
}

TEST_F(Cases, RequestQuestionsAndSignatureAnswers) {
    const QString file = receivedOnce();
    // Not received before (its Pack row gone): each version already here is asked about; No keeps
    // the local version with its signature.
    parent->Db().exec("delete from Pack where Node_out='SCHOOL000001' and Pack_num=5");
    // The local row is made different from the one in the package. Otherwise keeping it and
    // replacing it would give the same result.
    parent->Db().exec("update Request set Group_name='місцева' where Request_id='REQ000000002'");
    const QStringList kept = dump(*parent, "select * from Request r join Sign s on s.SIGN_ID=r.Sign_id where Request_id='REQ000000002'");
    // The questions follow the key order: REQ000000001 has two versions, so the third question is
    // about REQ000000002, and that is where the No belongs.
    Outcome o = take(file, {}, {MergeUi::Answer::Yes, MergeUi::Answer::Yes, MergeUi::Answer::No, MergeUi::Answer::Yes});
    EXPECT_TRUE(o.merged);
    ASSERT_EQ(o.boxes.size(), 4);
    for (const QString& b : o.boxes) EXPECT_TRUE(b.startsWith("Q:Заявка \"") && b.endsWith("\" вже наявна у базі даних. Замінити її?")) << b.toStdString();
    EXPECT_EQ(dump(*parent, "select * from Request r join Sign s on s.SIGN_ID=r.Sign_id where Request_id='REQ000000002'"), kept);

    // Bad request signatures: Yes asks again, No refuses, Yes to All asks once; the check box
    // skips every check.
    const auto twoSpoiled = [](ReceivedPackage& p) {
        spoil(p, "REQ000000001", 0);
        spoil(p, "REQ000000002", 0);
    };
    // The merge before this one put the Pack row back, so the first Yes answers the question about
    // a package already received. The other two answers go to the two spoiled requests.
    o = take(file, twoSpoiled, {MergeUi::Answer::Yes, MergeUi::Answer::Yes, MergeUi::Answer::No});
    EXPECT_FALSE(o.merged);
    EXPECT_EQ(o.boxes.size(), 3);  // already received, then two request questions
    EXPECT_TRUE(o.boxes[1].startsWith("A:Підпис заявки ") && o.boxes[1].endsWith(" не відповідає дійсності! Продовжувати імпорт?"));
    EXPECT_TRUE(o.unchanged);
    o = take(file, twoSpoiled, {MergeUi::Answer::Yes, MergeUi::Answer::YesToAll});
    EXPECT_TRUE(o.merged);
    EXPECT_EQ(o.boxes.size(), 2);
    // Both changed requests were stored, although the second one was never asked about: Yes to All
    // covered it.
    EXPECT_EQ(parent->Column("select count(*) from Request where Group_name='змінено'"), QStringList{"2"});

    // The last argument of MergePackage is the check box. With false, neither the spoiled request
    // nor the renamed node leads to a question, and the one box left is that of the package
    // already received.
    TestMergeUi unchecked(*parent, ProgramFolder::kDistrictAdmin);
    EXPECT_TRUE(receive(*parent, file, [&](ReceivedPackage& p) {
        spoil(p, "REQ000000003", 0);
        p.Work().exec("update pNode set Node_Name='Підмінена' where Node_Id='SCHOOL000001'");
        return MergePackage(p, unchecked, false);
    }));
    EXPECT_EQ(unchecked.boxes.size(), 1) << unchecked.boxes.join('\n').toStdString();
}

TEST_F(Cases, VersionsOfNodesAndOperators) {
    const QString file = receivedOnce();
    // An unsigned version beside the signed one, an unsigned operator and node alone.
    const auto unsignedVersions = [](ReceivedPackage& p) {
        p.Work().exec("insert into pAgent select AGENT_ID, 'Null', NODE_ID, PERS_DOC_TYPE, PERS_DOC_SERIA, PERS_DOC_NUM, BIRTHDAY, IPN, SEX, "
                      "'Нова\bВерсія\bОператора', POST, PUBLIC_KEY, CREATED, EXPIRED, '0' from pAgent where AGENT_ID='SADMIN000001' limit 1");
        // This operator has no other version at the district, and his HISTORY is '1' from the
        // start. The test expects the merge to keep that value and not to make him current for
        // being alone.
        p.Work().exec("insert into pAgent (AGENT_ID, SIGN_ID, NODE_ID, PIB, HISTORY) values ('LONE00000001', 'Null', 'SCHOOL000001', 'Самотній', '1')");
        // History is not given, so it is null in the package and is expected to be null after the
        // merge too.
        p.Work().exec("insert into pNode (Node_Id, Sign_id, Node_Name) values ('LONENODE0001', 'Null', 'Непідписаний')");
    };
    // With the check on they are refused.
    Outcome o = take(file, unsignedVersions, {});
    EXPECT_FALSE(o.merged);
    // Box 0 is the question about the package already received. value() gives an empty string when
    // there is no second box, so the test fails here instead of reading past the end. The message
    // names the node although unsigned operators came as well.
    EXPECT_EQ(o.boxes.value(1), "E:Не знайдено підпис для вузла \"Непідписаний\"!");
    EXPECT_TRUE(o.unchanged);

    TestMergeUi ui(*parent, ProgramFolder::kDistrictAdmin);
    EXPECT_TRUE(receive(*parent, file, [&](ReceivedPackage& p) {
        unsignedVersions(p);
        return MergePackage(p, ui, false);
    }));
    // The unsigned version is current, every signed one (the institution's and the authorised one) not.
    EXPECT_EQ(parent->Column("select (SIGN_ID='Null')||'='||HISTORY from Agent where AGENT_ID='SADMIN000001' order by 1 desc"),
              QStringList({"1=0", "0=1", "0=1"}));
    EXPECT_EQ(parent->Column("select HISTORY from Agent where AGENT_ID='LONE00000001'"), QStringList{"1"});
    EXPECT_EQ(parent->Column("select History from Node where Node_Id='LONENODE0001'"), QStringList{"<null>"});
}

TEST_F(Cases, OwnPackageComesBackAndPackIniWithoutNumber) {
    compose();
    const QString file = form(*child);
    // The part of the dump before "Sign" holds Node and Agent. The rest is left out because the
    // merge writes new signatures and a new Pack row even for the node's own package.
    const QStringList own = database(*child).mid(0, database(*child).indexOf("Sign"));
    // The package numbers are cleared so that finding 5 in the requests afterwards proves that the
    // merge wrote it.
    child->Db().exec("update Request set Pack_out=null");
    TestMergeUi ui(*child, ProgramFolder::kSchoolAdmin);
    SenderStatus status = SenderStatus::NewNode;
    EXPECT_TRUE(receive(*child, file, [&](ReceivedPackage& p) {
        status = p.Status();
        return MergePackage(p, ui, true);
    }));
    EXPECT_EQ(status, SenderStatus::Own);
    EXPECT_EQ(ui.boxes.size(), 1) << ui.boxes.join('\n').toStdString();  // this node's Pack row: already received
    EXPECT_EQ(child->Column("select distinct Pack_out from Request"), QStringList{"5"});
    EXPECT_EQ(database(*child).mid(0, database(*child).indexOf("Sign")), own);  // nodes and operators untouched

    // "Pack.ini" without num: package 0, whose pPack row is not there: the merge stops silently.
    TestMergeUi none(*parent, ProgramFolder::kDistrictAdmin);
    // Starts at -1 so that the expected 0 can be told from a callback that was never run.
    int number = -1;
    EXPECT_FALSE(receive(
        *parent, file,
        [&](ReceivedPackage& p) {
            number = p.PackNum;
            parent->UseOperator(ProgramFolder::kDistrictAdmin);
            // The result does not matter here: what is tested is that MergePackage stops by
            // itself.
            p.Authorise(parent->Dialog());
            return MergePackage(p, none, true);
        },
        [] {
            // This second function runs when the files are unpacked but the package has not been
            // read yet, so the changed Pack.ini is what ReceivedPackage sees.
            QFile ini(QDir(kv::core::ImportWorkDir).filePath("Pack.ini"));
            ini.open(QIODevice::ReadOnly);
            QByteArray text = ini.readAll();
            ini.close();
            // The file is read and written without text mode, so its "\r\n" line ends stay, and
            // the line is removed together with its own.
            text.replace("num=5\r\n", "");
            // The new text is shorter than the old one, so without Truncate the end of the old
            // text would remain in the file.
            ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
            ini.write(text);
        }));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(none.boxes.isEmpty());
    EXPECT_TRUE(none.captions.isEmpty());
}

// ---------------------------------------------------------------- atomicity

TEST_F(Cases, AFailedWriteLeavesTheDatabaseAsItWas) {
    compose();
    const QString file = form(*child);
    const QStringList start = database(*parent);
    // The n-th write fails, for growing n, until a run gets through all of them.
    int failures = 0;
    // The failing write goes 1, 2, 3, 4 and then doubles: 8, 16, 32. The first steps are tried one
    // by one, the later ones in growing strides to keep the number of merges small.
    for (int failAt = 1;; failAt = failAt < 4 ? failAt + 1 : failAt * 2) {
        int n = 0;
        mergeWriteHook() = [&] {
            // The hook is called for each write of the merge and throws at exactly one of them, so
            // n also tells how far the run got.
            if (++n == failAt) throw kv::KvError(QStringLiteral("Запис не вдався"));
        };
        TestMergeUi ui(*parent, ProgramFolder::kDistrictAdmin);
        const bool merged = receive(*parent, file, [&](ReceivedPackage& p) {
            parent->UseOperator(ProgramFolder::kDistrictAdmin);
            return p.Authorise(parent->Dialog()) && MergePackage(p, ui, true);
        });
        if (merged) {
            // A merge that succeeded must have ended before the chosen write; otherwise the error
            // was swallowed and the data may be incomplete.
            EXPECT_LT(n, failAt);
            break;
        }
        ++failures;
        // The exception does not leave MergePackage: it is shown as one error box, and the merge
        // returns false.
        EXPECT_EQ(ui.boxes, QStringList{"E:Запис не вдався"}) << failAt;
        EXPECT_EQ(database(*parent), start) << failAt;
        // A bound that ends the loop if the merge never succeeds.
        ASSERT_LT(failAt, 100000);
    }
    // Six failures mean that the writes 1, 2, 3, 4, 8 and 16 were all reached, so the merge was
    // interrupted at different depths and not just at its start.
    EXPECT_GE(failures, 6);
    EXPECT_NE(database(*parent), start);
}

namespace {

// The number of rows of every table the merge writes, in a database file of its own.
QStringList counts(const QString& dataDir) {
    // A connection of its own shows what is in the file after the writing process has ended, not
    // what some open connection still holds.
    kv::db::Database db;
    db.open(dataDir);
    QStringList out;
    for (const char* t : {"Node", "Agent", "Sign", "Request", "Anketa", "School", "Faculty", "Pack"})
        out << QString::fromLatin1(t) + '=' + db.scalar(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(t))).toString();
    db.close();
    return out;
}

} // namespace

TEST_F(Cases, AMergeKilledAnywhereLeavesItBeforeOrAfter) {
    compose();
    const QString file = form(*child);
    // The unpacked package, kept aside, authorised once.
    const QString kept = QDir(parent->Path()).filePath("kept");
    QDir().mkpath(kept);
    receive(*parent, file, [&](ReceivedPackage& p) {
        parent->UseOperator(ProgramFolder::kDistrictAdmin);
        p.Authorise(parent->Dialog());
        p.Close();
        // The copy is made inside the callback, because the work folder is emptied when receive is
        // done. The work database is left out, so each run builds its own from the package's
        // files.
        for (const QString& f : QDir(kv::core::ImportWorkDir).entryList(QDir::Files))
            if (!f.startsWith(kWorkDatabaseFile)) QFile::copy(QDir(kv::core::ImportWorkDir).filePath(f), QDir(kept).filePath(f));
        // Returning without a merge keeps the district's database in the state that every run
        // starts from.
        return false;
    });

    // Each run merges into a fresh copy of the district's database in a child process.
    const auto run = [&](int killAfterMs) {
        const QString data = QDir(parent->Path()).filePath(QStringLiteral("copy%1").arg(killAfterMs));
        const QString work = QDir(data).filePath("work");
        QDir().mkpath(work);
        parent->Db().backupTo(QDir(data).filePath(kv::db::Database::kFileName));
        for (const QString& f : QDir(kept).entryList(QDir::Files)) QFile::copy(QDir(kept).filePath(f), QDir(work).filePath(f));
        const pid_t pid = fork();
        if (pid == 0) {
            int code = 1;
            try {
                // The child process opens the copied database and makes it the program's global
                // data module, so the merge cannot write to the district's own database, which the
                // parent process keeps using.
                kv::core::TdmData dm;
                dm.Open(data);
                kv::core::dmData = &dm;
                ReceivedPackage p(dm, work);
                TestMergeUi ui(*parent, ProgramFolder::kDistrictAdmin);
                // The exit code tells the outcomes apart: 0 for a merge, 2 for a refused one and 3
                // for an exception.
                code = MergePackage(p, ui, false) ? 0 : 2;
                p.Close();
            } catch (...) {
                code = 3;
            }
            // _exit ends the child without running exit handlers or static destructors, and
            // without returning into the test runner, which would otherwise go on a second time in
            // the copied process.
            _exit(code);
        }
        int status = 0;
        // A negative value lets the merge run to its end.
        if (killAfterMs >= 0) {
            QThread::msleep(killAfterMs);
            // The merge may be over by now. The signal is harmless then, because an ended child
            // keeps its process id until waitpid collects it.
            kill(pid, SIGKILL);
        }
        // Waiting for the end of the process makes sure that nothing writes to the copy while its
        // rows are counted.
        waitpid(pid, &status, 0);
        return std::make_pair(status, counts(data));
    };
    const QStringList before = counts(QFileInfo(parent->Db().filePath()).absolutePath());
    QElapsedTimer clock;
    clock.start();
    const auto [status, after] = run(-1);
    // The time also includes copying the files and counting the rows, so it is longer than the
    // merge itself, and some kills may come after the merge is complete.
    const int whole = int(clock.elapsed());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // If the merge did not change the counts, the states before and after could not be told apart
    // and the loop below would prove nothing.
    ASSERT_NE(after, before);
    std::mt19937 gen(27);
    int killedBefore = 0, killedAfter = 0;
    for (int i = 0; i < 8; ++i) {
        // The delay lies between 0 and the whole time inclusive: with 400 ms measured, the
        // remainder by 401 gives 0 to 400. The seed is fixed, but the delays still vary with the
        // measured time.
        const auto [s, seen] = run(int(gen() % uint32_t(whole + 1)));
        // Any other set of counts would mean that some tables were written and others not, that
        // is, a merge stored in part.
        EXPECT_TRUE(seen == before || seen == after) << seen.join(' ').toStdString();
        (seen == before ? killedBefore : killedAfter)++;
    }
    // Printed so that a run shows where the kills fell.
    std::printf("killed: %d left as before, %d as after\n", killedBefore, killedAfter);
}

// Three levels take part: the institution's requests are merged at the district, sent on by it and
// received at the region, which has never seen the institution.
TEST_F(Trust, RelayedLowerNodeRequestsPassWithoutAQuestion) {
    compose();
    const QString file = form(*child);
    TestMergeUi first(*parent, ProgramFolder::kDistrictAdmin);
    ASSERT_TRUE(receive(*parent, file, [&](ReceivedPackage& p) {
        parent->UseOperator(ProgramFolder::kDistrictAdmin);
        return p.Authorise(parent->Dialog()) && MergePackage(p, first, true);
    }));
    // The district sends the institution's requests up to the region.
    parent->Activate();
    parent->SentPackages(0);
    QSqlQuery q = parent->Db().exec("select Request_id, Update_id, Update_time from Request");
    while (q.next()) parent->PutIntoPack(q.value(0).toString(), q.value(1).toInt(), kv::db::dateTimeFromStored(q.value(2)));
    // Ends the query so that it no longer holds the database when the package is formed.
    q.finish();
    const QString up = form(*parent, ProgramFolder::kDistrictAdmin);
    ASSERT_FALSE(up.isEmpty());

    ProgramFolder region(ProgramFolder::kRegion);
    // The region gets the nodes and operators of itself and the district only. The institution is
    // left out on purpose: its node, operators and signatures have to come with the district's
    // package.
    CopyRows(*child, region, "select * from Node where Node_Id in ('REGION000001','DISTRI000001')");
    CopyRows(*child, region, "select * from Agent where AGENT_ID in ('RADMIN000001','DADMIN000001')");
    CopyRows(*child, region, "select * from Sign where SIGN_ID in (select Sign_id from Node where Node_Id in ('REGION000001','DISTRI000001')"
                             " union select SIGN_ID from Agent where AGENT_ID in ('RADMIN000001','DADMIN000001'))");
    // The copied rows carry the statuses as the institution sees them. At the region its own node
    // is 0 and the district 1.
    region.Db().exec("update Node set Node_status = case Node_Id when 'REGION000001' then '0' else '1' end");
    // The region's operator gets the key that matches the public key in the copied row, so that
    // what he signs here can be verified.
    region.SetKey(ProgramFolder::kRegionAdmin, child->KeyOf(ProgramFolder::kRegionAdmin));
    TestMergeUi ui(region, ProgramFolder::kRegionAdmin);
    SenderStatus status = SenderStatus::NewNode;
    EXPECT_TRUE(receive(region, up, [&](ReceivedPackage& p) {
        status = p.Status();
        return MergePackage(p, ui, true);
    }));
    // The district is the sender and its operator is on record, so no authorisation is needed
    // although the requests come from a node below it.
    EXPECT_EQ(status, SenderStatus::Known);
    EXPECT_TRUE(ui.boxes.isEmpty()) << ui.boxes.join('\n').toStdString();
    EXPECT_EQ(region.Column("select count(*) from Request"), QStringList{"4"});
    // The institution's node was stored with the district as its parent, so the relayed node keeps
    // its place in the tree.
    EXPECT_EQ(region.Column("select ParentNode from Node where Node_Id='SCHOOL000001' and History='0'"), QStringList{"DISTRI000001"});
    // The region's folder exists only within this test, so the active one is changed back to the
    // fixture's before it goes away.
    child->Activate();
}
