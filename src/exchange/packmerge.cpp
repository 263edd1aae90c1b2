/*
 * Takes a received package from its folder into this node's database. Constructing ReceivedPackage
 * loads the Paradox tables into a work database, judges the sender and attaches that database to
 * the main one; Authorise may then re-sign the sender's main operator. Merge::run asks about
 * duplicates, signs a receipt into the work tables, has CheckAllSigns test the signatures if asked
 * to, and writes the main tables in one transaction through mergeRows. The package must stay open
 * during the merge, since its rows are read from the work tables throughout. Questions to the
 * operator come before the first main-table write, so a refusal changes nothing there.
 */
#include "exchange/packmerge.h"

#include "core/bootstrap_paradox.h"
#include "core/bootstrap_upgrades.h"
#include "core/dmudata.h"
#include "core/rowversions.h"
#include "core/util.h"
#include "crypto/records/record_checks.h"
#include "crypto/records/record_signs.h"
#include "crypto/records/sql_sign_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/packformat.h"
#include "exchange/ptables.h"
#include "exchange/recordcopy.h"
#include "hierarchy/nodes/nodeversions.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/paradox/paradox_error.h"
#include "platform/paradox/paradox_table.h"
#include "platform/system/commands.h"
#include "platform/system/error.h"
#include "platform/system/inifile.h"
#include "platform/text/qt_text.h"
#include "requests/broadcasts.h"
#include "requests/requeststatus.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <map>
#include <set>

namespace kv::exchange {

using kv::db::Database;
using kv::db::Params;

// Returned by reference so that a caller can assign it. Merge::write calls it ahead of changes to
// the main tables, inside the transaction of run, so a std::exception thrown from it ends the
// merge in the same handler as a failed statement, before the commit.
std::function<void()>& mergeWriteHook() {
    static std::function<void()> hook;
    return hook;
}
// Called once by Merge::run after the commit, so a tree that reloads here reads the merged nodes.
// An unset hook is skipped.
std::function<void()>& nodeTreeRefreshHook() {
    static std::function<void()> hook;
    return hook;
}

namespace {

// Finds a file whatever the case of its name: asked for Pack.ini it returns the path of PACK.INI.
// The name goes to entryList as a wildcard filter, so the loop compares again to accept just the
// literal name. Empty when there is none; callers must test for that.
QString fileIn(const QString& folder, const QString& name) {
    const QStringList found = QDir(folder).entryList({name}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& f : found)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return QDir(folder).filePath(f);
    return {};
}

// A row of a work table with its values as the program reads them.
QSqlRecord typed(Database& db, const QString& table, const QSqlQuery& q) {
    // A column that the table definition lacks, such as a computed one, keeps its raw value.
    const auto& def = db.tableDef(table);
    QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        if (const auto* f = def.field(rec.fieldName(i))) rec.setValue(i, kv::db::fromStored(*f, rec.value(i)));
    return rec;
}

// Reads the whole result before returning, so callers can ask the operator or change the same
// table while looping, with no query left open on it.
QList<QSqlRecord> rows(Database& db, const QString& table, const QString& sql, const Params& p = {}) {
    QList<QSqlRecord> out;
    QSqlQuery q = db.exec(sql, p);
    while (q.next()) out << typed(db, table, q);
    return out;
}

// Accepts both a value already converted by typed() and a raw one taken straight from a query, as
// ReceiptText does with Update_time.
QDateTime asDateTime(const QVariant& v) {
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : kv::db::dateTimeFromStored(v);
}

QString str(const QSqlRecord& r, const char* name) { return r.value(QString::fromLatin1(name)).toString(); }

// Reads one package table from its Paradox file into the work database.
void readTable(Database& local, Database& work, const QString& folder, const PTableLayout& layout) {
    // A missing file stops the load instead of giving an empty table, which would look like a
    // package without such rows.
    const QString path = fileIn(folder, layout.def.fileName);
    if (path.isEmpty()) throw KvError(QStringLiteral("Не знайдено таблицю пакета ") + layout.def.fileName);
    kv::db::TableDef def = layout.def;
    // Request versions and questionnaires are read by their key, as in the main tables.
    if (!def.primaryIndex())
        if (const auto* pk = local.tableDef(layout.mainTable).primaryIndex()) def.indexes.prepend(*pk);
    // The questionnaires of a version are listed and merged in the order of Pib and Anketa_id.
    if (layout.id == PTable::Anketa)
        def.indexes << kv::db::IndexDef{QStringLiteral("ByPib"),
                                        {QStringLiteral("Request_id"), QStringLiteral("Update_id"), QStringLiteral("Update_time"),
                                         QStringLiteral("Pib"), QStringLiteral("Anketa_id")}};
    work.createTable(def);
    const auto table = kv::paradox::ParadoxTable::open(QFile::encodeName(path).toStdString());
    // Each field of the layout takes the file's field of its name (the first, without regard to
    // case), as RecordOf names them; a field the file lacks, or one of no known type, stays NULL.
    struct Source {
        size_t index;
        kv::db::FieldDef layer;
        QString name;
    };
    // Runs parallel to cols and marks, one entry per layout field, so each value binds to its own
    // column by position. An entry without a source still takes its place and binds NULL.
    std::vector<std::optional<Source>> sources;
    QStringList cols, marks;
    const auto& fields = table.fields();
    for (const auto& f : layout.def.fields) {
        cols << kv::db::quoteId(f.name);
        marks << QStringLiteral("?");
        std::optional<Source> source;
        for (size_t i = 0; i < fields.size(); ++i) {
            const QString name = kv::core::ParadoxFieldName(fields[i], table.codePage());
            if (name.compare(f.name, Qt::CaseInsensitive) != 0) continue;
            if (const auto layer = kv::core::LayerField(fields[i], table.codePage())) source = Source{i, *layer, name};
            // The search ends at the first field of the name even if its type gave no layer, so a
            // later field of the same name does not fill in for it.
            break;
        }
        sources.push_back(std::move(source));
    }
    kv::db::Statement insert(
        work, QStringLiteral("insert into %1 (%2) values (%3)").arg(kv::db::quoteId(layout.def.name), cols.join(','), marks.join(',')));
    QVariantList values;
    for (size_t r = 0; r < table.rowCount(); ++r) {
        const auto& row = table.row(r);
        values.clear();
        for (const auto& source : sources) {
            QVariant v = source ? kv::core::ParadoxToVariant(row[source->index], source->layer, table.codePage(), source->name) : QVariant();
            // Blank text is stored as NULL, so one "is null" test in the later queries covers
            // both. Without this a school with a blank School_id would pass the "not school_id is
            // null" filter of schools().
            if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) v = QVariant();
            values << v;
        }
        insert.exec(values);
    }
}

} // namespace

// ---------------------------------------------------------------- the package

ReceivedPackage::ReceivedPackage(kv::core::TdmData& dm, const QString& folder) : dm_(dm), folder_(folder) {
    // The upgrades must run before readTable, which then reads the files as they leave them. A
    // ParadoxError from here, or from the load below, goes on as a KvError with the same text, so
    // callers have one error type to handle.
    try {
        kv::core::UpgradeAgentTable(dm, folder, QStringLiteral("pAgent"));
        kv::core::UpgradeSignTable(dm, folder, QStringLiteral("pSign"));
        kv::core::UpgradeAnketaTable(dm, folder, QStringLiteral("pAnketa"));
    } catch (const kv::paradox::ParadoxError& e) {
        throw KvError(QString::fromStdString(e.what()));
    }
    const QString ini = fileIn(folder, QStringLiteral("Pack.ini"));
    if (ini.isEmpty()) throw KvError(QStringLiteral("Не знайдено файл Pack.ini"));
    {
        kv::sys::IniFile f(ini);
        // Node and operator ids are cut to 12 characters: an id of 15 keeps its first 12. The
        // result is the key for the lookups in pNode, pPack and Pack. A missing num reads as 0.
        NodeOut = f.readString(QStringLiteral("PACK"), QStringLiteral("node")).left(12);
        PackNum = f.readInteger(QStringLiteral("PACK"), QStringLiteral("num"), 0);
        SendAgent = f.readString(QStringLiteral("PACK"), QStringLiteral("sendagent")).left(12);
        CreatedText = f.readString(QStringLiteral("PACK"), QStringLiteral("created"));
    }
    const QString dbPath = QDir(folder).filePath(kWorkDatabaseFile);
    // Leftovers of an earlier opening of this folder go first: createTable expects an empty
    // database, and SQLite would otherwise try to pair an old -wal file with the new one.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(dbPath + suffix);
    work_.openFile(dbPath);
    // A copy of files that stay beside it.
    work_.makeScratch();
    try {
        // All tables load in one transaction, and it is committed before the database is attached
        // below, so the main connection sees complete tables.
        kv::db::Transaction tx(work_);
        readTable(dm.dbKVELOR, work_, folder, PTableOf(PTable::Node));
        for (const PTableLayout& l : PTables())
            if (l.id != PTable::Node) readTable(dm.dbKVELOR, work_, folder, l);
        tx.commit();
    } catch (const kv::paradox::ParadoxError& e) {
        throw KvError(QString::fromStdString(e.what()));
    }
    // The sender's row as this node keeps it: a child of this node, a foreign one.
    QSqlQuery first = work_.exec(QStringLiteral("select Sign_id, Node_admin from pNode where Node_Id = :n order by Sign_id"),
                                 {{QStringLiteral("n"), NodeOut}});
    // With several versions of the sender's node, the one with the lowest Sign_id names the main
    // operator and is the one re-parented. With no row, MainAgentId stays empty, which makes
    // computeStatus give NewNode for a foreign sender and CanAuthorise return false.
    if (first.next()) {
        const QString signId = first.value(0).toString();
        MainAgentId = first.value(1).toString();
        // Ends the read before the update below changes the same table.
        first.finish();
        work_.exec(QStringLiteral("update pNode set ParentNode = :p, Node_status = '1' where Node_Id = :n and Sign_id = :s"),
                   {{QStringLiteral("p"), kv::core::CurrentNodeId}, {QStringLiteral("n"), NodeOut}, {QStringLiteral("s"), signId}});
    }
    // From here statements on the main connection can read the package tables under kWorkSchema,
    // which the questionnaire copy in mergeRows uses. attached_ is set after the statement
    // succeeds, so Close detaches just what was attached.
    dm_.dbKVELOR.execArgs(QStringLiteral("attach database ? as ") + kWorkSchema, {dbPath});
    attached_ = true;
    status_ = computeStatus();
}

// An exception leaving a destructor would end the program, so a failing detach or close is
// swallowed here. Call Close directly to learn of it.
ReceivedPackage::~ReceivedPackage() {
    try {
        Close();
    } catch (...) {
    }
}

// Can be called more than once. attached_ is cleared before the detach, so one that throws is not
// tried again by the destructor. The main connection lets go of the file before the work
// connection closes it.
void ReceivedPackage::Close() {
    if (attached_) {
        attached_ = false;
        dm_.dbKVELOR.exec(QStringLiteral("detach database ") + kWorkSchema);
    }
    if (work_.isOpen()) work_.close();
}

// Looks the id up in the package tables at each call and does not cache it, because Authorise
// replaces it in pAgent. Empty when no main operator is known.
QString ReceivedPackage::MainAgentSignId() {
    if (MainAgentId.isEmpty()) return {};
    return kv::hierarchy::CurrentVersionSignId(
        work_, {QStringLiteral("pAgent"), QStringLiteral("AGENT_ID"), QStringLiteral("SIGN_ID"), QStringLiteral("pSign")}, MainAgentId);
}

// Compares keys, not just ids. If this node holds key K1 for the main operator and the package
// brings K2, the sender counts as NewNode although its node is in the table. The key may match any
// version of the operator held here.
SenderStatus ReceivedPackage::computeStatus() {
    if (NodeOut == kv::core::CurrentNodeId) return SenderStatus::Own;
    QSqlQuery local = dm_.dbKVELOR.exec(QStringLiteral("select Sign_id from Node where Node_Id = :n order by Sign_id"),
                                        {{QStringLiteral("n"), NodeOut}});
    if (!local.next() || local.value(0).toString().isEmpty()) return SenderStatus::NewNode;
    // The sender's main operator must be in the package with a key this node holds for him.
    const QString signId = MainAgentSignId();
    if (signId.isEmpty()) return SenderStatus::NewNode;
    const QVariant key = work_.scalar(QStringLiteral("select PUBLIC_KEY from pAgent where AGENT_ID = :a and SIGN_ID = :s"),
                                      {{QStringLiteral("a"), MainAgentId}, {QStringLiteral("s"), signId}});
    const bool held = dm_.dbKVELOR
                          .exec(QStringLiteral("select 1 from Agent where AGENT_ID = :a and PUBLIC_KEY = :k"),
                                {{QStringLiteral("a"), MainAgentId}, {QStringLiteral("k"), key.toString()}})
                          .next();
    // An empty key counts as no key, even if a row here has an empty one too.
    return held && !key.toString().isEmpty() ? SenderStatus::Known : SenderStatus::NewNode;
}

// The preconditions of Authorise: a named sender and main operator, the sender's own node row in
// the package, and a version of that operator to sign.
bool ReceivedPackage::CanAuthorise() {
    if (NodeOut.isEmpty() || MainAgentId.isEmpty()) return false;
    if (!work_.exec(QStringLiteral("select 1 from pNode where Node_Id = :n"), {{QStringLiteral("n"), NodeOut}}).next()) return false;
    return !MainAgentSignId().isEmpty();
}

// Works on the package tables alone; the new signature reaches the main tables through a later
// merge. False, with the package as it was, when the preconditions fail or no signature was made.
bool ReceivedPackage::Authorise(kv::crypto::TfmMakeSign& signer) {
    if (!CanAuthorise()) return false;
    const QString oldSign = MainAgentSignId();
    kv::db::Transaction tx(work_);
    kv::crypto::records::SqlSignSource source(work_, QStringLiteral("p"));
    kv::db::Table pSign(work_, QStringLiteral("pSign"));
    kv::crypto::records::TableSignSink sink(pSign);
    // The operator's row still carries oldSign at this point, and SignAgent is given that id to
    // find it. The row gets the new id further down, once the signature exists.
    const QString newSign = kv::crypto::records::SignAgent(signer, source, MainAgentId, oldSign, sink);
    // Leaves before the commit, so nothing written so far is kept.
    if (newSign.isEmpty()) return false;
    // kUnsignedSignId marks a row without a signature, so there is no old signature row of its own
    // to remove.
    if (oldSign != kv::hierarchy::kUnsignedSignId)
        work_.exec(QStringLiteral("delete from pSign where SIGN_ID = :s"), {{QStringLiteral("s"), oldSign}});
    work_.exec(QStringLiteral("update pAgent set SIGN_ID = :n where AGENT_ID = :a and SIGN_ID = :s"),
               {{QStringLiteral("n"), newSign}, {QStringLiteral("a"), MainAgentId}, {QStringLiteral("s"), oldSign}});
    tx.commit();
    // Set after the commit, so a failed write leaves the earlier status in place.
    status_ = SenderStatus::Authorised;
    authoriser_ = signer.SignAgentId;
    return true;
}

void EmptyImportFolder(const QString& folder) {
    // An empty path must be stopped here: Qt takes it as the current directory, and the files of
    // the program's working folder would be deleted. A file that cannot be removed is passed over
    // without an error.
    if (folder.isEmpty()) return;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A link is removed itself, never what it points at; sub-folders stay.
        if (info.isSymLink() || info.isFile()) QFile::remove(path);
    }
}

// ---------------------------------------------------------------- the signatures

namespace {

using kv::crypto::records::SqlSignSource;
using kv::crypto::records::VerifyWithSignerKey;

// Invalid means that no known key of the signer fits the signature. Untrusted means that a key
// fits, but its chain does not reach a key held here. NoSign is a missing signature row or an
// unsigned operator version; NoSigner is a signer without any row to take a key from.
enum class Verdict { Valid, Invalid, Untrusted, NoSign, NoSigner };

// Who vouches for a signature: its signer's key, found in the package (or, for this node's own
// operators, in this node's tables), and the chain behind that key, which must end at a key this
// node holds for that operator.
class Trust {
public:
    explicit Trust(ReceivedPackage& p) : p_(p), work_(p.Work()), local_(p.Dm().dbKVELOR), source_(p.Work(), QStringLiteral("p")) {}

    // Tries the key of each version of the signer, since the signature does not say which version
    // made it. Say A has keys K1 and K2 and the text fits K2: if K2 is held here the result is
    // Valid at once, else the row of A with K2 must itself be Valid. If it is not, the loop goes
    // on, and the result is Untrusted because a key did fit.
    Verdict signature(const QString& signId, const QByteArray& text) {
        const auto sign = source_.SignRow(signId);
        if (!sign) return Verdict::NoSign;
        const auto& cands = candidates(sign->AgentId);
        if (cands.empty()) return Verdict::NoSigner;
        bool verified = false;
        for (const Candidate& c : cands) {
            if (!VerifyWithSignerKey(text, c.key, sign->SignValue)) continue;
            verified = true;
            // A held key ends the chain. Testing it first also saves the recursion into agentRow.
            if (c.held || agentRow(sign->AgentId, c.signId) == Verdict::Valid) return Verdict::Valid;
        }
        return verified ? Verdict::Untrusted : Verdict::Invalid;
    }

    // The verdict is remembered per operator version, since many requests can share a signer. The
    // memory assumes that the package tables do not change while a Trust exists, so make a new one
    // after Authorise.
    Verdict agentRow(const QString& agentId, const QString& signId) {
        const QString key = agentId + '/' + signId;
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;
        // busy_ holds the versions now being judged up the call chain. An operator who signed his
        // own row with a key not held here comes back to the same version and gets Untrusted. So
        // do A and B who signed each other. Without this test the recursion would not end.
        if (!busy_.insert(key).second) return Verdict::Untrusted;  // a circle vouches for nothing
        QByteArray text;
        kv::crypto::records::AgentSignText(source_, agentId, signId, text);
        const Verdict v = signId == kv::hierarchy::kUnsignedSignId ? Verdict::NoSign : signature(signId, text);
        busy_.erase(key);
        memo_[key] = v;
        return v;
    }

    // Judges the node's row by the signature it names. The result is not remembered, as no other
    // signature depends on a node row.
    Verdict nodeRow(const QString& nodeId, const QString& signId) {
        QByteArray text;
        kv::crypto::records::NodeSignText(source_, nodeId, signId, text);
        return signature(signId, text);
    }

private:
    struct Candidate {
        QString signId, key;
        // True when this node's Agent table has this key for the same operator, under any version.
        bool held;
    };

    bool ownOperator(const QString& agentId) {
        return local_.exec(QStringLiteral("select 1 from Agent where AGENT_ID = :a and NODE_ID = :n"),
                           {{QStringLiteral("a"), agentId}, {QStringLiteral("n"), kv::core::CurrentNodeId}})
            .next();
    }

    // For an operator of this node the keys come from this node's table, and all count as held; a
    // key the package brings for him is not consulted. For others the keys come from the package
    // and are then compared with the ones held here.
    const std::vector<Candidate>& candidates(const QString& agentId) {
        if (auto it = cands_.find(agentId); it != cands_.end()) return it->second;
        std::vector<Candidate> out;
        if (ownOperator(agentId)) {
            QSqlQuery q = local_.exec(QStringLiteral("select SIGN_ID, PUBLIC_KEY from Agent where AGENT_ID = :a order by SIGN_ID"),
                                      {{QStringLiteral("a"), agentId}});
            while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString(), true});
        } else {
            QSqlQuery q = work_.exec(QStringLiteral("select SIGN_ID, PUBLIC_KEY from pAgent where AGENT_ID = :a order by SIGN_ID"),
                                     {{QStringLiteral("a"), agentId}});
            while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString(), false});
            for (Candidate& c : out)
                c.held = !c.key.isEmpty() &&
                         local_.exec(QStringLiteral("select 1 from Agent where AGENT_ID = :a and PUBLIC_KEY = :k"),
                                     {{QStringLiteral("a"), agentId}, {QStringLiteral("k"), c.key}})
                             .next();
        }
        // signature() loops over the returned vector while agentRow adds other operators to
        // cands_. That works because a std::map keeps references to its elements valid when it
        // grows; a QHash or a vector in its place would not.
        return cands_.emplace(agentId, std::move(out)).first->second;
    }

    ReceivedPackage& p_;
    Database& work_;
    Database& local_;
    SqlSignSource source_;
    std::map<QString, std::vector<Candidate>> cands_;
    std::map<QString, Verdict> memo_;
    std::set<QString> busy_;
};

QString quoted(const QString& s) { return QStringLiteral("\"") + s + QStringLiteral("\""); }
const QString kGoOn = QStringLiteral(" Продовжувати імпорт?");

kv::crypto::records::TRequestKey requestKey(const QSqlRecord& r) {
    return {str(r, "Request_id"), r.value(QStringLiteral("Update_id")).toInt(),
            asDateTime(r.value(QStringLiteral("Update_time")))};
}

} // namespace

// Goes through nodes, operators and requests, and returns false as soon as the merge must stop. A
// node or operator with no signature id or no signature row stops it without a choice; a signature
// that does not hold is put to the operator, who may go on.
bool CheckAllSigns(ReceivedPackage& pack, MergeUi& ui) {
    Database& work = pack.Work();
    Trust trust(pack);
    // Despite its name it returns the operator's answer: true means go on with the import. The
    // unknown-key note is added just for Untrusted.
    const auto failed = [&](const QString& head, Verdict v) {
        return ui.Ask(head + (v == Verdict::Untrusted ? kUnknownSignerKey : QString()) + kGoOn, true);
    };
    // Nodes, this node's own rows apart.
    for (const QSqlRecord& n : rows(work, QStringLiteral("pNode"), QStringLiteral("select * from pNode order by Node_Id, Sign_id"))) {
        const QString id = str(n, "Node_Id"), signId = str(n, "Sign_id"), name = str(n, "Node_Name");
        if (id == kv::core::CurrentNodeId) continue;
        if (signId.isEmpty()) {
            ui.Error(QStringLiteral("Вузол ") + quoted(name) + QStringLiteral(" не підписаний!"));
            return false;
        }
        // A node may name a signature that is in this node's Sign table but not in the package.
        // That is enough to avoid the error below, but it is not verified, so the verdict is
        // Invalid and the operator is asked.
        const bool inPackage = work.exec(QStringLiteral("select 1 from pSign where SIGN_ID = :s"), {{QStringLiteral("s"), signId}}).next();
        if (!inPackage &&
            !pack.Dm().dbKVELOR.exec(QStringLiteral("select 1 from Sign where SIGN_ID = :s"), {{QStringLiteral("s"), signId}}).next()) {
            ui.Error(QStringLiteral("Не знайдено підпис для вузла ") + quoted(name) + QStringLiteral("!"));
            return false;
        }
        const Verdict v = inPackage ? trust.nodeRow(id, signId) : Verdict::Invalid;
        if (v != Verdict::Valid) {
            // The progress window is hidden so that it does not cover the question. After a
            // refusal it is not shown again, because the merge ends and closes it.
            ui.ProgressShown(false);
            if (!failed(QStringLiteral("Підпис вузла ") + name + QStringLiteral(" не відповідає дійсності!"), v)) return false;
            ui.ProgressShown(true);
        }
    }
    // Operators, the sender's main operator included.
    for (const QSqlRecord& a : rows(work, QStringLiteral("pAgent"),
                                    QStringLiteral("select AGENT_ID, SIGN_ID, PIB from pAgent order by AGENT_ID, SIGN_ID"))) {
        const QString id = str(a, "AGENT_ID"), signId = str(a, "SIGN_ID"), pib = kv::core::PibToText(str(a, "PIB"));
        if (signId.isEmpty()) {
            ui.Error(QStringLiteral("Оператор ") + pib + QStringLiteral(" не підписаний!"));
            return false;
        }
        // Unlike a node's signature, an operator's must be in the package itself; one held here
        // does not count.
        if (!work.exec(QStringLiteral("select 1 from pSign where SIGN_ID = :s"), {{QStringLiteral("s"), signId}}).next()) {
            ui.Error(QStringLiteral("Не знайдено підпис для оператора ") + quoted(pib) + QStringLiteral("!"));
            return false;
        }
        const Verdict v = trust.agentRow(id, signId);
        if (v != Verdict::Valid) {
            ui.ProgressShown(false);
            if (!failed(QStringLiteral("Підпис оператора ") + pib + QStringLiteral(" не відповідає дійсності!"), v)) return false;
            ui.ProgressShown(true);
        }
    }
    // Requests.
    SqlSignSource source(work, QStringLiteral("p"));
    const int total = int(work.scalar(QStringLiteral("select count(*) from pRequest")).toInt());
    int done = 0;
    bool passAll = false;
    bool result = true;
    QSqlQuery q = work.exec(QStringLiteral("select * from pRequest"));
    while (q.next()) {
        const QSqlRecord r = typed(work, QStringLiteral("pRequest"), q);
        ui.ProgressRequests(++done, total);
        QByteArray text;
        kv::crypto::records::GetRequestSignText(source, requestKey(r), text);
        const QString signId = str(r, "Sign_id");
        Verdict v = signId.isEmpty() ? Verdict::NoSign : trust.signature(signId, text);
        // After a "yes to all" the rest are still verified and counted in the gauge, but no
        // further box is shown, the missing-signature messages included.
        if (v == Verdict::Valid || passAll) continue;
        const QString caption = kv::requests::GetRequestCaption(r, false);
        // These two cases first say what is missing, then reach the same question as a signature
        // that does not fit.
        if (v == Verdict::NoSign) ui.Error(kv::crypto::records::MsgNoRequestSign(caption));
        if (v == Verdict::NoSigner) ui.Error(kv::crypto::records::MsgNoRequestSigner(caption));
        ui.ProgressShown(false);
        const auto answer = ui.AskAll(QStringLiteral("Підпис заявки ") + kv::requests::GetRequestCaption(r, true) +
                                      QStringLiteral(" не відповідає дійсності!") +
                                      (v == Verdict::Untrusted ? kUnknownSignerKey : QString()) + kGoOn);
        if (answer == MergeUi::Answer::No) {
            result = false;
            break;
        }
        // Once true it stays true, because the test above skips this line for every later request.
        passAll = answer == MergeUi::Answer::YesToAll;
        ui.ProgressShown(true);
    }
    ui.ProgressRequests(0, 0);
    return result;
}

// The text that the receiving operator signs. It leaves out Received, Node_in and Sign_in, so run
// can fill those in after signing without changing it. The "order by" gives PackageText the
// versions in key order, whatever order they were loaded in. Empty when the package has no row of
// its own in pPack.
QString ReceiptText(ReceivedPackage& pack) {
    Database& work = pack.Work();
    const auto packRows = rows(work, QStringLiteral("pPack"), QStringLiteral("select * from pPack where Node_out = :n and Pack_num = :p"),
                               {{QStringLiteral("n"), pack.NodeOut}, {QStringLiteral("p"), pack.PackNum}});
    if (packRows.isEmpty()) return {};
    const QSqlRecord& p = packRows.first();
    QList<PackVersion> versions;
    QSqlQuery q = work.exec(QStringLiteral("select Request_id, Update_id, Update_time from pRequest order by Request_id, Update_id, Update_time"));
    while (q.next())
        versions.append({q.value(0).toString(), q.value(1).toInt(), asDateTime(q.value(2))});
    return PackageText(str(p, "Node_out"), p.value(QStringLiteral("Pack_num")).toInt(),
                       asDateTime(p.value(QStringLiteral("Sent"))), versions);
}

// ---------------------------------------------------------------- the merge

namespace {

// Names one request version. Both the insert in run and the lookup in mergeRows turn the time into
// text through isoDateTime; a key built in another way would miss, and a kept version would be
// overwritten.
struct VersionKey {
    QString id;
    int update;
    QString time;  // as stored
    bool operator<(const VersionKey& o) const { return std::tie(id, update, time) < std::tie(o.id, o.update, o.time); }
};

// One object serves one merge: run collects the answers in again_ and keep_, and mergeRows obeys
// them.
class Merge {
public:
    Merge(ReceivedPackage& pack, MergeUi& ui) : pack_(pack), ui_(ui), work_(pack.Work()), db_(pack.Dm().dbKVELOR) {}

    bool run(bool checkSigns);

private:
    // exec calls this itself. The record copies go round exec, so each is preceded by an explicit
    // write(); keep that when adding a new copy.
    void write() {
        if (const auto& hook = mergeWriteHook()) hook();
    }
    void exec(const QString& sql, const Params& p) {
        write();
        db_.exec(sql, p);
    }
    void copySign(const QString& signId);
    void mergeRows();
    QList<QSqlRecord> schools();
    QList<QSqlRecord> requestsOf(const QVariant& schoolId);

    ReceivedPackage& pack_;
    MergeUi& ui_;
    Database& work_;
    Database& db_;
    // The package was received before and the operator agreed to replace its data.
    bool again_ = false;
    std::set<VersionKey> keep_;  // versions the operator keeps
    std::set<QString> signsCopied_;
};

// Rows without an id are left out. The order of rowid is the order of the rows in the package
// file.
QList<QSqlRecord> Merge::schools() {
    return rows(work_, QStringLiteral("pSchool"), QStringLiteral("select * from pSchool where not school_id is null order by rowid"));
}

// Finds requests by school id alone, whatever the date of the school's version.
QList<QSqlRecord> Merge::requestsOf(const QVariant& schoolId) {
    return rows(work_, QStringLiteral("pRequest"),
                QStringLiteral("select distinct r.* from pRequest r where not request_id is null and school_id = :s "
                               "order by certificated, faculty_id, okr, request_id, update_id, update_time"),
                {{QStringLiteral("s"), schoolId}});
}

// Replaces the signature here with the package's, once per id: several rows can name the same one.
// The id is noted before the lookup, so a missing signature is not searched for again. If the
// package lacks it, a row already here stays, because the delete comes after that test.
void Merge::copySign(const QString& signId) {
    if (signId.isEmpty() || !signsCopied_.insert(signId).second) return;
    const auto found = rows(work_, QStringLiteral("pSign"), QStringLiteral("select * from pSign where SIGN_ID = :s"), {{QStringLiteral("s"), signId}});
    if (found.isEmpty()) return;
    exec(QStringLiteral("delete from Sign where SIGN_ID = :s"), {{QStringLiteral("s"), signId}});
    write();
    MainTableDest dest(db_, QStringLiteral("Sign"));
    CopySignRec(dest, found.first());
}

// Returns true once the merge is committed. A false result leaves the main tables unchanged,
// though the package tables may already hold the receipt.
bool Merge::run(bool checkSigns) {
    const Params packKey{{QStringLiteral("n"), pack_.NodeOut}, {QStringLiteral("p"), pack_.PackNum}};
    // Already received?
    if (const auto before = rows(db_, QStringLiteral("Pack"), QStringLiteral("select * from Pack where Node_out = :n and Pack_num = :p"), packKey);
        !before.isEmpty()) {
        QString who;
        // Without a matching signature or operator, who stays empty and the question just leaves
        // the name out.
        QSqlQuery q = db_.exec(QStringLiteral("select a.PIB from Sign s join Agent a on a.AGENT_ID = s.AGENT_ID where s.SIGN_ID = :s"),
                               {{QStringLiteral("s"), str(before.first(), "Sign_in")}});
        if (q.next()) who = QStringLiteral(" оператором ") + kv::core::PibToText(q.value(0).toString());
        const QString received = PackTimeText(asDateTime(before.first().value(QStringLiteral("Received"))));
        if (!ui_.Ask(QStringLiteral("Даний пакет вже було прийнято ") + received + who + QStringLiteral(". Замінити попередні дані?"), false))
            return false;
        again_ = true;
    }
    if (!work_.exec(QStringLiteral("select 1 from pPack where Node_out = :n and Pack_num = :p"), packKey).next()) return false;
    if (!ui_.ChooseSigner(QStringLiteral("Підтвердити"))) return false;

    // Closes the progress window on every way out from here, whether by a refusal, an error or an
    // exception.
    struct Progress {
        MergeUi& ui;
        ~Progress() { ui.ProgressClose(); }
    } progress{ui_};
    ui_.ProgressOpen(QStringLiteral("Прийом пакета"));

    // The receipt, in the package tables.
    ui_.ProgressAction(QStringLiteral("Підписується вміст пакету"), false);
    {
        // One time for both the signature and Received, so the two agree.
        const QDateTime now = PackStampNow();
        kv::db::Table pSign(work_, QStringLiteral("pSign"));
        kv::crypto::records::TableSignSink sink(pSign);
        // The signature row and the pPack row that names it are committed together. This must come
        // before mergeRows, which takes Sign_in from pPack and copies that signature into the main
        // tables.
        kv::db::Transaction tx(work_);
        const QString signIn = kv::crypto::records::SaveSign(ui_.Signer(), sink, kv::text::toCp1251(ReceiptText(pack_)), now,
                                                             QString(), QString());
        work_.exec(QStringLiteral("update pPack set Received = :r, Node_in = :i, Sign_in = :s where Node_out = :n and Pack_num = :p"),
                   {{QStringLiteral("r"), kv::db::isoDateTime(now)}, {QStringLiteral("i"), kv::core::CurrentNodeId},
                    {QStringLiteral("s"), signIn}, packKey[0], packKey[1]});
        tx.commit();
    }

    if (checkSigns) {
        ui_.ProgressAction(QStringLiteral("Перевірка підписів"), false);
        if (!CheckAllSigns(pack_, ui_)) return false;
    }

    // Every question about a request already here, before anything is written.
    if (!again_) {
        ui_.ProgressShown(false);
        for (const QSqlRecord& s : schools())
            for (const QSqlRecord& r : requestsOf(s.value(QStringLiteral("School_id")))) {
                const Params key{{QStringLiteral("i"), str(r, "Request_id")},
                                 {QStringLiteral("u"), r.value(QStringLiteral("Update_id"))},
                                 {QStringLiteral("t"), r.value(QStringLiteral("Update_time"))}};
                if (!db_.exec(QStringLiteral("select 1 from Request where Request_id = :i and Update_id = :u and Update_time = :t"), key).next())
                    continue;
                // A "no" keeps the version that is here: its key goes into keep_ and mergeRows
                // passes it over. With three versions already here and one refused, two are
                // replaced and one stays.
                if (!ui_.Ask(QStringLiteral("Заявка ") + quoted(kv::requests::GetRequestCaption(r, true)) +
                                 QStringLiteral(" вже наявна у базі даних. Замінити її?"),
                             false))
                    keep_.insert({str(r, "Request_id"), r.value(QStringLiteral("Update_id")).toInt(),
                                  kv::db::isoDateTime(r.value(QStringLiteral("Update_time")).toDateTime())});
            }
        ui_.ProgressShown(true);
    }

    try {
        kv::db::Transaction tx(db_);
        mergeRows();
        // Gives the hook a last chance to stop the merge before it becomes permanent.
        write();
        tx.commit();
    } catch (const std::exception&) {
        // By now tx is already destroyed by the unwinding, so the message box does not wait with
        // the transaction open.
        ui_.ProgressShown(false);
        ui_.Error(kv::sys::commandErrorText(std::current_exception()));
        return false;
    }

    ui_.ProgressAction(QString(), false);
    // The refreshes come after the commit, so they count and show the merged rows.
    if (const auto& refresh = nodeTreeRefreshHook()) refresh();
    kv::requests::RefreshAllRequestCount(-1, nullptr);
    kv::requests::NotifyRequestStatus(-1, QString(), 0, QDateTime(), kv::requests::dpNotSigned | kv::requests::dpSigned | kv::requests::dpNewPack,
                                      false);
    return true;
}

void Merge::mergeRows() {
    const QString own = kv::core::CurrentNodeId;
    const Params packKey{{QStringLiteral("n"), pack_.NodeOut}, {QStringLiteral("p"), pack_.PackNum}};
    // Must come before the packs list is built. That list takes just packages with no row here, so
    // a package received again would be left out while its old row remained.
    if (again_) exec(QStringLiteral("delete from Pack where Node_out = :n and Pack_num = :p"), packKey);

    // This node's own row is left out here, and its own operators below, so a package does not
    // replace what this node keeps about itself.
    const auto nodes = rows(work_, QStringLiteral("pNode"), QStringLiteral("select * from pNode where Node_Id <> :o order by Node_Id, Sign_id"),
                            {{QStringLiteral("o"), own}});
    // In SQL a NULL compared with <> is not true, so operators without a node need the "is null"
    // part to be merged.
    const auto agents = rows(work_, QStringLiteral("pAgent"), QStringLiteral("select * from pAgent where NODE_ID is null or NODE_ID <> :o "
                                                                             "order by AGENT_ID, SIGN_ID"),
                             {{QStringLiteral("o"), own}});
    QList<QSqlRecord> packs;
    for (const QSqlRecord& p : rows(work_, QStringLiteral("pPack"), QStringLiteral("select * from pPack")))
        if (!db_.exec(QStringLiteral("select 1 from Pack where Node_out = :n and Pack_num = :p"),
                      {{QStringLiteral("n"), str(p, "Node_out")}, {QStringLiteral("p"), p.value(QStringLiteral("Pack_num"))}})
                 .next())
            packs << p;

    // The signatures the merged nodes, operators and packages name.
    ui_.ProgressAction(QStringLiteral("Імпортування підписів"), false);
    // Request signatures are not copied here but with each request, so a kept version does not
    // have its signature replaced on its own account.
    for (const QSqlRecord& n : nodes) copySign(str(n, "Sign_id"));
    for (const QSqlRecord& a : agents) copySign(str(a, "SIGN_ID"));
    for (const QSqlRecord& p : packs) {
        copySign(str(p, "Sign_in"));
        copySign(str(p, "Sign_out"));
    }

    ui_.ProgressAction(QStringLiteral("Імпортування вузлів"), false);
    {
        MainTableDest dest(db_, QStringLiteral("Node"));
        for (const QSqlRecord& n : nodes) {
            // Just the version with this Sign_id is replaced. The others stay, and
            // SetLastAgentNode then goes over the node's versions again, since the new row may
            // change which is the last.
            exec(QStringLiteral("delete from Node where Node_Id = :i and Sign_id = :s"),
                 {{QStringLiteral("i"), str(n, "Node_Id")}, {QStringLiteral("s"), str(n, "Sign_id")}});
            write();
            CopyNodeRec(dest, n);
            write();
            kv::hierarchy::SetLastAgentNode(db_, kv::hierarchy::NodeVersions(), str(n, "Node_Id"));
        }
    }
    ui_.ProgressAction(QStringLiteral("Імпортування операторів"), false);
    {
        MainTableDest dest(db_, QStringLiteral("Agent"));
        for (const QSqlRecord& a : agents) {
            exec(QStringLiteral("delete from Agent where AGENT_ID = :i and SIGN_ID = :s"),
                 {{QStringLiteral("i"), str(a, "AGENT_ID")}, {QStringLiteral("s"), str(a, "SIGN_ID")}});
            write();
            CopyAgentRec(dest, a);
            write();
            kv::hierarchy::SetLastAgentNode(db_, kv::hierarchy::AgentVersions(), str(a, "AGENT_ID"));
        }
    }
    ui_.ProgressAction(QStringLiteral("Імпортування факультетів"), false);
    {
        MainTableDest dest(db_, QStringLiteral("Faculty"));
        for (const QSqlRecord& f : rows(work_, QStringLiteral("pFaculty"), QStringLiteral("select * from pFaculty order by rowid"))) {
            const Params key{{QStringLiteral("s"), f.value(QStringLiteral("School_id"))}, {QStringLiteral("f"), str(f, "Faculty_id")}};
            exec(QStringLiteral("delete from Faculty where School_id = :s and Faculty_id = :f and Faculty_date = :d"),
                 {key[0], key[1], {QStringLiteral("d"), f.value(QStringLiteral("Faculty_date"))}});
            write();
            CopyFacultyRec(dest, f);
            // All versions are first marked '1', then the newest is set to '0'. With versions d1 <
            // d2 < d3 the marks end as 1, 1, 0, whether the package brought d1 or d3, so an older
            // version arriving late does not become the current one.
            exec(QStringLiteral("update Faculty set History = '1' where School_id = :s and Faculty_id = :f"), key);
            exec(QStringLiteral("update Faculty set History = '0' where School_id = :s and Faculty_id = :f and Faculty_date = "
                                "(select max(Faculty_date) from Faculty where School_id = :s and Faculty_id = :f)"),
                 key);
        }
    }
    ui_.ProgressAction(QStringLiteral("Імпортування пакетів"), false);
    {
        MainTableDest dest(db_, QStringLiteral("Pack"));
        // No delete is needed: packs holds rows that were absent here when the list was built.
        for (const QSqlRecord& p : packs) {
            write();
            CopyPackRec(dest, p);
        }
    }

    ui_.ProgressAction(QStringLiteral("Імпортування вмісту пакетів"), true);
    const int requestTotal = int(work_.scalar(QStringLiteral("select count(*) from pRequest")).toInt());
    int requestsDone = 0;
    MainTableDest schoolDest(db_, QStringLiteral("School"));
    MainTableDest requestDest(db_, QStringLiteral("Request"));
    const kv::db::Table schoolTable(db_, QStringLiteral("School"));
    const kv::db::Table requestTable(db_, QStringLiteral("Request"));
    const kv::db::Table anketaById(db_, QStringLiteral("Anketa"), QStringLiteral("A_id"));
    // Is given the name of the attached schema, so the package must not be closed before the last
    // Copy.
    AnketaVersionCopy anketaCopy(db_, QStringLiteral("Anketa"), kWorkSchema, work_.tableDef(QStringLiteral("pAnketa")));
    // The keys whose versions are marked once everything is copied.
    std::set<QString> requestIds, anketaIds;
    for (const QSqlRecord& s : schools()) {
        const QVariant schoolId = s.value(QStringLiteral("School_id"));
        exec(QStringLiteral("delete from School where School_id = :s and School_date = :d"),
             {{QStringLiteral("s"), schoolId}, {QStringLiteral("d"), s.value(QStringLiteral("School_date"))}});
        write();
        CopySchoolRec(schoolDest, s);
        write();
        // Done after each school version is written, as the one just copied may be older or newer
        // than those already here.
        kv::core::MarkLastVersionActual(schoolId.toString(), schoolTable);
        for (const QSqlRecord& r : requestsOf(schoolId)) {
            // Counted before the test below, so kept versions move the gauge too.
            ui_.ProgressRequests(++requestsDone, requestTotal);
            const Params key{{QStringLiteral("i"), str(r, "Request_id")},
                             {QStringLiteral("u"), r.value(QStringLiteral("Update_id"))},
                             {QStringLiteral("t"), r.value(QStringLiteral("Update_time"))}};
            // Skipping here leaves the request, its questionnaires and its signature as they are.
            // Its id is not added for marking by this version either.
            if (keep_.count({str(r, "Request_id"), r.value(QStringLiteral("Update_id")).toInt(),
                             kv::db::isoDateTime(r.value(QStringLiteral("Update_time")).toDateTime())}))
                continue;
            // The version's questionnaires here go with it; the package's come in its place.
            exec(QStringLiteral("delete from Anketa where Request_id = :i and Update_id = :u and Update_time = :t"), key);
            exec(QStringLiteral("delete from Request where Request_id = :i and Update_id = :u and Update_time = :t"), key);
            copySign(str(r, "Sign_id"));
            write();
            CopyRequestRec(requestDest, r);
            // A package of this node coming back marks its versions as sent in it.
            if (pack_.NodeOut == kv::core::CurrentNodeId)
                exec(QStringLiteral("update Request set Pack_out = :p where Request_id = :i and Update_id = :u and Update_time = :t"),
                     {key[0], key[1], key[2], {QStringLiteral("p"), pack_.PackNum}});
            // A set, so a request that arrives in three versions is marked once, when all three
            // are in the table.
            requestIds.insert(str(r, "Request_id"));
            write();
            // The values are the version's key in the order Request_id, Update_id, Update_time.
            // The ids that come back are kept for marking after the loop.
            const QStringList anketas = anketaCopy.Copy({key[0].second, key[1].second, key[2].second});
            anketaIds.insert(anketas.begin(), anketas.end());
            ui_.ProgressAnketas(int(anketas.size()), int(anketas.size()));
        }
    }
    // "0" on the newest version of each request and questionnaire copied, "1" on its others.
    write();
    kv::core::LastVersionMarker requestMarks(requestTable);
    for (const QString& id : requestIds) requestMarks.Mark(id);
    write();
    kv::core::LastVersionMarker anketaMarks(anketaById);
    for (const QString& id : anketaIds) anketaMarks.MarkWritten(id);
}

} // namespace

// A new Merge for each call, so the answers and copied signatures of one package do not carry over
// to the next.
bool MergePackage(ReceivedPackage& pack, MergeUi& ui, bool checkSigns) {
    Merge merge(pack, ui);
    return merge.run(checkSigns);
}

} // namespace kv::exchange
