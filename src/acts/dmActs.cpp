/*
 * Loads and changes the acts, their returned documents and the settings around them. Constructing
 * TdmActs prepares the tables and loads the institutions; choosing an institution reloads its
 * acts, and choosing an act recomputes whether it can be edited before the windows are told
 * through a callback. The document list stands apart: it follows the act id given to OpenReturns,
 * not the current act. A document is edited in a buffer that AppendReturn or EditReturn fills and
 * SaveReturnPib writes to the database. The free functions handle person names, the stored
 * addressee and the StartApp flag, which decides whether the next opening rebuilds the indexes.
 */
#include "acts/dmActs.h"

#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/inifile.h"
#include "platform/system/registry.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QSqlField>
#include <QSqlQuery>

namespace kv::acts {

using namespace kv::db;

TdmActs* dmActs = nullptr;

namespace {

// The definition gets one index, Primary, over the key fields in the order given.
TableDef makeDef(const QString& name, const QString& file, QList<FieldDef> fields, const QStringList& key) {
    TableDef d;
    d.name = name;
    d.fileName = file;
    d.fields = std::move(fields);
    d.indexes = {IndexDef{QStringLiteral("Primary"), key, true}};
    return d;
}

// The argument 12 equals the declared width of Request_id and Anketa_id, the fields that take
// these ids, so the two have to change together.
QString newId() { return QString::fromStdString(kv::crypto::GenerateRandomId(12)); }

// A QTime made of hour, minute and second has zero milliseconds, so 10:15:30.480 is stored as
// 10:15:30.000.
QDateTime nowToSecond() {
    QDateTime t = QDateTime::currentDateTime();
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

const QString kActsKey = QStringLiteral("\\Software\\VOR TEL\\KVELOR\\Acts");

// Runs of blanks inside a trimmed text become one blank.
QString tidy(const QString& s) { return s.simplified(); }

} // namespace

// Built on the first call and handed out by reference afterwards. The three School_ text columns
// stand last, in the order in which UpgradeRetOrder adds them to an older table.
const TableDef& RetOrderDef() {
    static const TableDef d = makeDef(QStringLiteral("RetOrder"), QStringLiteral("RetOrder.DB"),
                                      {alpha("Request_id", 12), timestamp("Created"), shortInt("Okr"), longInt("School_id"),
                                       alpha("Sign_id", 12), alpha("Pack_ID", 12), alpha("Faculty_Name", 200),
                                       alpha("School_Name_R", 100), alpha("School_Person_FIO", 100),
                                       alpha("School_Person_Post", 100)},
                                      {QStringLiteral("Request_id")});
    return d;
}

// The key is the pair of act and document. emptyReturnRow takes its columns from this list, so a
// field added here also enters the edit buffer and the values that SaveReturnPib writes.
const TableDef& ReturnsDef() {
    static const TableDef d = makeDef(QStringLiteral("Returns"), QStringLiteral("Returns.DB"),
                                      {alpha("Request_id", 12), alpha("Anketa_id", 12), alpha("Pib", 80),
                                       shortInt("Pers_doc_type"), alpha("Pers_doc_seria", 10), alpha("Pers_doc_num", 10),
                                       shortInt("Dp_class"), alpha("Reason", 60)},
                                      {QStringLiteral("Request_id"), QStringLiteral("Anketa_id")});
    return d;
}

// Holds the same ten columns as RetOrderDef, but School_Name_R is fifth here where RetOrder has
// Sign_id, so copying by position would mix up the values from there on.
const TableDef& RetOrderForPackDef() {
    static const TableDef d = makeDef(QStringLiteral("RetOrderForPack"), QStringLiteral("RetOrder.DB"),
                                      {alpha("Request_id", 12), timestamp("Created"), shortInt("Okr"), longInt("School_id"),
                                       alpha("School_Name_R", 100), alpha("Sign_id", 12), alpha("Pack_ID", 12),
                                       alpha("Faculty_Name", 200), alpha("School_Person_FIO", 100),
                                       alpha("School_Person_Post", 100)},
                                      {QStringLiteral("Request_id")});
    return d;
}

QString ActTypeText(int okr) {
    if (okr == kActReturn) return QStringLiteral("повернення");
    if (okr == kActReclamation) return QStringLiteral("рекламація");
    return {};
}

// The text begins with "and", so it has to follow a where condition that is already there. Unsent
// and sent are exact opposites: an act that has a Sign_ID but no Pack_ID still counts as unsent.
QString ActFilterCondition(int kind) {
    if (kind == kFilterUnsent) return QStringLiteral("and (Sign_ID is null or Pack_ID is null)");
    if (kind == kFilterSent) return QStringLiteral("and (Sign_ID is not null and Pack_ID is not null)");
    return {};
}

// Checks the name and the key before it touches anything, then rebuilds the table's indexes and
// examines the result. Any failure is thrown as KvError, which ends the construction of TdmActs
// when it comes from there.
void RebuildPrimaryIndex(Database& db, const QString& table, const QString& fields) {
    if (!isPlainIdentifier(table)) throw KvError(QStringLiteral("Невірна назва таблиці ") + table);
    const QStringList key = parseFieldList(fields);
    const IndexDef* primary = db.tableDef(table).primaryIndex();
    // Only the number of key fields is compared, not their names: "Request_ID;Anketa_ID" needs a
    // primary index of two fields.
    if (!primary || primary->fields.size() != key.size())
        throw KvError(QStringLiteral("Невірний первинний індекс таблиці ") + table);
    db.exec(QStringLiteral("REINDEX ") + quoteId(table));
    // The check takes no table, so damage found elsewhere in the database also makes this call
    // fail. A sound database answers with the single line "ok".
    const QStringList problems = db.integrityCheck();
    // The message quotes at most the first 20 problems, which keeps the error window readable.
    if (problems != QStringList{QStringLiteral("ok")})
        throw KvError(QStringLiteral("Перевірка цілісності бази даних знайшла помилки:\n") + problems.mid(0, 20).join(QLatin1Char('\n')));
}

bool UpgradeRetOrder(Database& db, const QString& table) {
    if (!isPlainIdentifier(table)) throw KvError(QStringLiteral("Невірна назва таблиці ") + table);
    db.layoutChanged();
    // School_Name_R alone answers for all three columns. This holds because they are added in one
    // transaction, so finding one means the others came with it.
    if (db.tableDef(table).field(QStringLiteral("School_Name_R"))) return false;
    Transaction t(db);
    // The width of 100 matches the declaration of these fields in RetOrderDef, so an upgraded
    // table and a new one agree.
    for (const char* f : {"School_Name_R", "School_Person_FIO", "School_Person_Post"})
        db.exec(QStringLiteral("alter table %1 add column %2 %3")
                    .arg(quoteId(table), quoteId(QString::fromLatin1(f)), declaredType(alpha(QString::fromLatin1(f), 100))));
    t.commit();
    db.layoutChanged();
    return true;
}

// count over a column skips nulls, and an act without documents gives 0 rather than no row.
int CountReturns(Database& db, const QString& actId) {
    return db.scalar(QStringLiteral("select count(Anketa_ID) as Cnt from Returns where Request_ID=:r"), {{QStringLiteral("r"), actId}})
        .toInt();
}

// ---- person names

QString ComposeActPib(const QString& surname, const QString& initials, QString* tidySurname, QString* tidyInitials,
                      QChar separator) {
    // Both parts are tidied before joining, and the optional pointers receive the tidied parts.
    // The separator is added even when a part is blank, so two blank inputs give a text of one
    // character, not an empty one.
    const QString s = tidy(surname), i = tidy(initials);
    if (tidySurname) *tidySurname = s;
    if (tidyInitials) *tidyInitials = i;
    return s + separator + i;
}

// Writes the tidied parts back into the fields, so the user sees exactly what went into the
// composed name.
QString ComposeActPib(QLineEdit* surname, QLineEdit* initials, QChar separator) {
    QString s, i;
    const QString pib = ComposeActPib(surname->text(), initials->text(), &s, &i, separator);
    surname->setText(s);
    initials->setText(i);
    return pib;
}

// A blank counts only when code 8 does not occur, so a surname of two words stays whole in a name
// composed with the default separator. For "Abc", code 8, "D.E." indexOf gives 3 and the result is
// 4; a miss gives -1 and so 0.
int PibSeparatorPos(const QString& pib) {
    int p = pib.indexOf(kPibSeparator);
    if (p < 0) p = pib.indexOf(QLatin1Char(' '));
    return p + 1;
}

// "Abc Def Ghi" gives p = 4, the surname "Abc" and the rest "Def Ghi"; there q = 4 points at "G",
// so the initials become "D.G.".
void SplitActPib(const QString& pib, QString& surname, QString& initials) {
    if (pib.isEmpty()) {
        surname.clear();
        initials.clear();
        return;
    }
    const int p = PibSeparatorPos(pib);
    // Without a separator p is 0, and left(-1) would return the whole text. The clamp to 0 leaves
    // the surname empty instead.
    surname = pib.left(std::max(0, p - 1));
    // The 1-based position of the separator is also the 0-based index of the character after it,
    // so mid(p) starts just behind the separator.
    QString rest = pib.mid(p, 255);
    int lead = 0;
    while (lead < rest.size() && rest[lead] == QLatin1Char(' ')) ++lead;
    rest = rest.mid(lead);
    const int q = PibSeparatorPos(rest);
    // Up to four characters, such as "D.E.", are taken as finished initials. Anything longer is
    // shortened to two first letters, so "D. E." becomes "D.E.". The test on q avoids reading past
    // the end when the separator is the last character.
    if (rest.size() > 4)
        initials = rest.left(1) + QLatin1Char('.') + (q < rest.size() ? QString(rest[q]) : QString()) + QLatin1Char('.');
    else
        initials = rest.left(4);
}

void SplitActPib(const QString& pib, QLineEdit* surname, QLineEdit* initials) {
    QString s, i;
    SplitActPib(pib, s, i);
    surname->setText(s);
    initials->setText(i);
}

QString PibForDisplay(const QString& pib) {
    QString out = pib;
    out.replace(kPibSeparator, QLatin1Char(' '));
    return out;
}

// ---- the institution head and the stored addressee

void GetSchoolHead(Database& db, const QString& actId, ActRecord& rec) {
    // School can hold several dated rows for one School_id; sorting by School_date with the newest
    // first makes the first row the latest one.
    QSqlQuery q = db.exec(QStringLiteral("select s.Dir_post, s.Dir_pib, s.Rname from RetOrder r join School s on s.School_id=r.School_id "
                                         "where r.Request_ID=:r order by s.School_date desc"),
                          {{QStringLiteral("r"), actId}});
    // Without a matching row rec keeps what it had, so the caller should fill it beforehand or
    // expect its old values.
    if (!q.next()) return;
    rec.Post = q.value(0).toString();
    rec.Pib = q.value(1).toString();
    rec.RName = q.value(2).toString();
}

void IniWriteString(const QString& registryKey, const QString& section, const QString& name, const QString& value) {
    kv::sys::RegistryKey key;
    const QString path = registryKey + QLatin1Char('\\') + section;
    // Writing fails loudly, while the reading counterpart quietly falls back to its default.
    if (!key.open(kv::sys::Hive::CurrentUser, path, true)) throw KvError(QStringLiteral("Неможливо записати ") + path);
    key.writeString(name, value);
}

void IniWriteString(kv::sys::IniFile& ini, const QString& section, const QString& name, const QString& value) {
    // A value counts as quoted only when it has at least two characters and the same quote mark at
    // both ends; a lone quote is written as it is. The text 'abc' in single quotes is stored as
    // "'abc'", so taking off the outer pair gives it back unchanged.
    const bool quoted = value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
                        value.back() == value.front();
    ini.writeString(section, name, quoted ? QLatin1Char('"') + value + QLatin1Char('"') : value);
}

void IniReadString(const QString& registryKey, const QString& section, const QString& name, QString& value, const QString& def) {
    // The default goes in first, so a missing key, a missing value or a value that is not a string
    // leaves it in place.
    value = def;
    kv::sys::RegistryKey key;
    if (key.open(kv::sys::Hive::CurrentUser, registryKey + QLatin1Char('\\') + section, false) &&
        key.valueType(name) == kv::sys::RegValueType::String)
        value = key.readString(name);
}

void IniReadString(const kv::sys::IniFile& ini, const QString& section, const QString& name, QString& value, const QString& def) {
    value = ini.readString(section, name, def);
}

void WriteActRecord(const QString& subkey, const ActRecord& rec) {
    IniWriteString(kActsKey, subkey, QStringLiteral("DirPost"), rec.Post);
    IniWriteString(kActsKey, subkey, QStringLiteral("DirPib"), rec.Pib);
    IniWriteString(kActsKey, subkey, QStringLiteral("DirRName"), rec.RName);
}

// Each field falls back to kNoData on its own, so a partly stored record comes back partly filled.
// ApplyDefaultAddressee relies on this marker in Pib.
void ReadActRecord(const QString& subkey, ActRecord& rec) {
    IniReadString(kActsKey, subkey, QStringLiteral("DirPost"), rec.Post, kNoData);
    IniReadString(kActsKey, subkey, QStringLiteral("DirPib"), rec.Pib, kNoData);
    IniReadString(kActsKey, subkey, QStringLiteral("DirRName"), rec.RName, kNoData);
}

void WriteInfoTo(const ActRecord& rec) { WriteActRecord(QStringLiteral("InfoTo"), rec); }
void WriteInfoFrom(const ActRecord& rec) { WriteActRecord(QStringLiteral("InfoFrom"), rec); }
void ReadInfoTo(ActRecord& rec) { ReadActRecord(QStringLiteral("InfoTo"), rec); }

// Only Pib decides whether something is stored; a missing Post or RName in a record with a real
// Pib is passed on as it stands.
void ApplyDefaultAddressee(const ActRecord& rec, ActRecord& out) {
    if (rec.Pib != kNoData) {
        out = rec;
        return;
    }
    QString head;
    // The program's open ini object is preferred; without one the file is opened just for this
    // call. ReadStartApp and WriteStartApp choose in the same way.
    if (kv::core::IniFile) head = kv::core::IniFile->readString(QStringLiteral("Acts"), QStringLiteral("ProducerHead"));
    else head = kv::sys::IniFile(ActsIniFileName()).readString(QStringLiteral("Acts"), QStringLiteral("ProducerHead"));
    out = {QStringLiteral("Директор"), head, QStringLiteral("ДП \"Зорелан\"")};
}

QString ActsIniFileName() { return kv::sys::joinPath(kv::core::AppDir, QStringLiteral("kvelor.ini")); }

// The default is true, so a missing entry counts as an unclean close and leads to a rebuild of the
// tables that exist.
bool ReadStartApp() {
    if (kv::core::IniFile) return kv::core::IniFile->readBool(QStringLiteral("Acts"), QStringLiteral("StartApp"), true);
    return kv::sys::IniFile(ActsIniFileName()).readBool(QStringLiteral("Acts"), QStringLiteral("StartApp"), true);
}

void WriteStartApp(bool value) {
    if (kv::core::IniFile) kv::core::IniFile->writeBool(QStringLiteral("Acts"), QStringLiteral("StartApp"), value);
    else kv::sys::IniFile(ActsIniFileName()).writeBool(QStringLiteral("Acts"), QStringLiteral("StartApp"), value);
}

// ---- the data module

TdmActs::TdmActs(Database& db) : db_(db) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restoring the cursor in a destructor also covers the exceptions that the table work below
    // can throw.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } back;
    // Has to be read before WriteStartApp(true) at the end overwrites the trace of the previous
    // session.
    const bool unclean = ReadStartApp();
    // A table created just now has nothing to rebuild, so only an existing one is upgraded and,
    // after an unclean close, reindexed.
    if (!db_.hasTable(QStringLiteral("RetOrder"))) db_.createTable(RetOrderDef());
    else {
        UpgradeRetOrder(db_);
        if (unclean) {
            RebuildPrimaryIndex(db_, QStringLiteral("RetOrder"), QStringLiteral("Request_ID"));
            rebuilt_ << QStringLiteral("RetOrder");
        }
    }
    if (!db_.hasTable(QStringLiteral("Returns"))) db_.createTable(ReturnsDef());
    else if (unclean) {
        RebuildPrimaryIndex(db_, QStringLiteral("Returns"), QStringLiteral("Request_ID;Anketa_ID"));
        rebuilt_ << QStringLiteral("Returns");
    }
    // Has to come after both tables exist, because loading the institutions also loads the acts of
    // the first one and counts their rows in Returns.
    openSchools();
    // Set last: an exception above leaves the flag as it was, and the destructor does not run for
    // an object whose constructor failed.
    WriteStartApp(true);
}

TdmActs::~TdmActs() {
    if (dmActs == this) dmActs = nullptr;
    // An exception leaving a destructor would end the program. If the write fails, the flag stays
    // true and the next opening merely rebuilds the indexes.
    try {
        WriteStartApp(false);
    } catch (...) {
    }
}

void TdmActs::openSchools() {
    schools_.clear();
    // The order uses the collation CP1251, which the connection has to know or the query fails.
    QSqlQuery q = db_.exec(QStringLiteral("select School_id, Nname from School where History='0' order by Nname collate CP1251"));
    while (q.next()) schools_.push_back({q.value(0).toInt(), q.value(1).toString()});
    school_ = schools_.empty() ? -1 : 0;
    RefreshRetOrder();
}

void TdmActs::SetCurrentSchool(int row) {
    // A row outside the list falls back to the first institution, or to -1 when there is none.
    // Choosing the row that is already current reloads nothing.
    if (row < 0 || row >= int(schools_.size())) row = schools_.empty() ? -1 : 0;
    if (row == school_) return;
    school_ = row;
    // With no current act RefreshRetOrder has no id to keep, so the list of the new institution
    // starts at its first act.
    act_ = -1;
    RefreshRetOrder();
}

const TdmActs::School* TdmActs::CurrentSchoolRow() const { return school_ >= 0 ? &schools_[size_t(school_)] : nullptr; }

void TdmActs::RefreshRetOrder() {
    // The id is copied before the list is cleared. Pointers from CurrentAct lead into acts_ and
    // are invalid after a refresh.
    const QString keep = CurrentAct() ? CurrentAct()->id : QString();
    acts_.clear();
    if (const School* s = CurrentSchoolRow()) {
        QSqlQuery q = db_.exec(QStringLiteral("select Request_ID, Created, Okr, School_ID, Sign_ID, Pack_ID from RetOrder "
                                              "where School_ID=:School_ID ") +
                                   ActFilterCondition(filter_) + QStringLiteral(" order by Created, Request_ID"),
                               {{QStringLiteral("School_ID"), s->id}});
        while (q.next()) {
            Act a;
            a.id = q.value(0).toString();
            a.created = dateTimeFromStored(q.value(1));
            // A null type must not turn into 0, because 0 is kActReturn.
            a.okr = q.value(2).isNull() ? kNoActType : q.value(2).toInt();
            a.schoolId = q.value(3).toInt();
            a.signId = q.value(4).toString();
            a.packId = q.value(5).toString();
            a.actType = kv::acts::ActTypeText(a.okr);
            acts_.push_back(a);
        }
        // The counts are separate queries, one for each act, run after the act query has been read
        // to its end.
        for (Act& a : acts_) a.cnt = CountReturns(db_, a.id);
    }
    act_ = acts_.empty() ? -1 : 0;
    // LocateAct already notifies when it finds the act, and the next line notifies again, so
    // OnActsChanged can run twice in one refresh. If the act has gone, the first row stays
    // current.
    if (!keep.isEmpty()) LocateAct(keep);
    afterActScroll();
}

// Searches only the loaded rows. An unknown id changes nothing and sends no notification.
bool TdmActs::LocateAct(const QString& id) {
    for (size_t i = 0; i < acts_.size(); ++i)
        if (acts_[i].id == id) {
            act_ = int(i);
            afterActScroll();
            return true;
        }
    return false;
}

// Unlike SetCurrentSchool, this notifies even when the row stays the same.
void TdmActs::SetCurrentAct(int row) {
    act_ = (row >= 0 && row < int(acts_.size())) ? row : (acts_.empty() ? -1 : 0);
    afterActScroll();
}

const TdmActs::Act* TdmActs::CurrentAct() const { return act_ >= 0 && act_ < int(acts_.size()) ? &acts_[size_t(act_)] : nullptr; }

void TdmActs::afterActScroll() {
    const Act* a = CurrentAct();
    // Sign_ID alone closes an act for editing; Pack_ID plays no part. Editable and the type text
    // are set before the callback, so the windows read the new state.
    Editable = a && a->signId.isEmpty();
    actTypeText_ = a ? a->actType : QString();
    if (OnActsChanged) OnActsChanged();
}

void TdmActs::CreateAct(int type, QString& id) {
    const School* s = CurrentSchoolRow();
    // The check comes first, so on failure the caller's id is untouched and no row is written.
    if (!s) throw KvError(QStringLiteral("Не вибрано навчальний заклад"));
    id = newId();
    Table(db_, QStringLiteral("RetOrder"))
        .insert({{QStringLiteral("Request_id"), id}, {QStringLiteral("Created"), nowToSecond()}, {QStringLiteral("Okr"), type},
                 {QStringLiteral("School_id"), s->id}});
    // The reload has to precede LocateAct, which can only find the new act among the loaded rows.
    RefreshRetOrder();
    LocateAct(id);
}

void TdmActs::ChangeActType(int type) {
    const Act* a = CurrentAct();
    if (!a) return;
    Table(db_, QStringLiteral("RetOrder")).update({{QStringLiteral("Okr"), type}}, {QStringLiteral("Request_id")}, {a->id});
    // From here on a is dangling, since the refresh rebuilds acts_. The refresh itself finds the
    // same act again by its id.
    RefreshRetOrder();
}

void TdmActs::DeleteAct() {
    const Act* a = CurrentAct();
    if (!a) return;
    const QString id = a->id;
    // One transaction for both tables, so that no documents remain without their act.
    Transaction t(db_);
    for (const char* table : {"RetOrder", "Returns"})
        db_.exec(QStringLiteral("delete from %1 where Request_ID=:r").arg(quoteId(QString::fromLatin1(table))), {{QStringLiteral("r"), id}});
    t.commit();
    // The deleted id is no longer found, so the first remaining act becomes current.
    RefreshRetOrder();
}

void TdmActs::SetFilter(int kind) {
    // An unknown kind shows all acts.
    filter_ = (kind == kFilterUnsent || kind == kFilterSent) ? kind : kFilterAll;
    RefreshRetOrder();
}

// The number comes from the loaded list and is as fresh as the last RefreshRetOrder.
int TdmActs::GetReturnCount() const { return CurrentAct() ? CurrentAct()->cnt : 0; }

void TdmActs::OpenReturns(const QString& actId) {
    returnsAct_ = actId;
    // Emptying the list first means RefreshReturns finds no row to keep, so another act's
    // documents start at the first row.
    returns_.clear();
    return_ = -1;
    RefreshReturns();
}

void TdmActs::RefreshReturns() {
    const QString keep = CurrentReturnRow() ? CurrentReturnRow()->value(QStringLiteral("Anketa_id")).toString() : QString();
    returns_.clear();
    // The outer join keeps documents whose type is not in Okr, with an empty Short_name. Anketa_id
    // as the second sort key gives equal names a fixed order.
    QSqlQuery q = db_.exec(QStringLiteral("select r.*, o.Short_name from Returns r left outer join Okr o on o.Okr_id=r.Pers_doc_type "
                                          "where r.Request_ID=:RequestID order by r.Pib collate CP1251, r.Anketa_id"),
                           {{QStringLiteral("RequestID"), returnsAct_}});
    while (q.next()) {
        QSqlRecord r = q.record();
        // NormalPIB exists only in the loaded rows. It carries the name with a blank in place of
        // code 8, while Pib keeps its stored form.
        QSqlField f(QStringLiteral("NormalPIB"), QMetaType(QMetaType::QString));
        f.setValue(PibForDisplay(r.value(QStringLiteral("Pib")).toString()));
        r.append(f);
        returns_ << r;
    }
    return_ = returns_.isEmpty() ? -1 : 0;
    for (int i = 0; !keep.isEmpty() && i < returns_.size(); ++i)
        if (returns_[i].value(QStringLiteral("Anketa_id")).toString() == keep) return_ = i;
    if (OnReturnsChanged) OnReturnsChanged();
}

void TdmActs::SetCurrentReturn(int row) { return_ = (row >= 0 && row < returns_.size()) ? row : (returns_.isEmpty() ? -1 : 0); }

const QSqlRecord* TdmActs::CurrentReturnRow() const { return return_ >= 0 && return_ < returns_.size() ? &returns_[return_] : nullptr; }

namespace {
// Contains the columns of Returns only, without Short_name and NormalPIB, so the buffer can be
// written back to the table as it is.
QSqlRecord emptyReturnRow() {
    QSqlRecord r;
    for (const FieldDef& f : ReturnsDef().fields) r.append(QSqlField(f.name));
    return r;
}
} // namespace

// Nothing reaches the database until SaveReturnPib. An edit that was still open is replaced.
void TdmActs::AppendReturn(const QString& actId, int docType) {
    EditRow e;
    e.inserted = true;
    e.row = emptyReturnRow();
    e.row.setValue(QStringLiteral("Request_id"), actId);
    e.row.setValue(QStringLiteral("Anketa_id"), newId());
    e.row.setValue(QStringLiteral("Pers_doc_type"), docType);
    e.row.setValue(QStringLiteral("Dp_class"), 0);
    // Starting with two equal copies makes ReturnRowModified answer false until a value is
    // changed.
    e.stored = e.row;
    edit_ = e;
}

// Reads the row from the table, not from the loaded list. When the row is missing, an edit already
// open stays as it was.
bool TdmActs::EditReturn(const QString& actId, const QString& anketaId) {
    const auto row = Table(db_, QStringLiteral("Returns")).locate({QStringLiteral("Request_id"), QStringLiteral("Anketa_id")}, {actId, anketaId});
    if (!row) return false;
    EditRow e;
    e.row = emptyReturnRow();
    // Copying by field name makes the result independent of the column order in the stored table.
    for (int i = 0; i < e.row.count(); ++i) e.row.setValue(i, row->value(e.row.fieldName(i)));
    e.stored = e.row;
    edit_ = e;
    return true;
}

// Values are compared as text, so null and an empty string count as equal. A name typed into the
// edit fields is not noticed here until it has been put into the buffer.
bool TdmActs::ReturnRowModified() const {
    if (!edit_) return false;
    for (int i = 0; i < edit_->row.count(); ++i)
        if (edit_->row.value(i).toString() != edit_->stored.value(i).toString()) return true;
    return false;
}

QVariant TdmActs::ReturnValue(const QString& field) const { return edit_ ? edit_->row.value(field) : QVariant(); }

void TdmActs::SetReturnValue(const QString& field, const QVariant& value) {
    // The change is dropped silently when no row is open or Editable is false, so callers get no
    // sign of it.
    if (edit_ && Editable) edit_->row.setValue(field, value);
}

void TdmActs::LoadReturnPib(QLineEdit* surname, QLineEdit* initials) {
    // With no row open the value is empty, and splitting an empty name clears both fields.
    SplitActPib(ReturnValue(QStringLiteral("Pib")).toString(), surname, initials);
}

// Writes the whole buffered row, not just the name, as an insert or an update depending on how the
// buffer was filled.
void TdmActs::SaveReturnPib(QLineEdit* surname, QLineEdit* initials) {
    if (!edit_) return;
    edit_->row.setValue(QStringLiteral("Pib"), ComposeActPib(surname, initials));
    FieldValues values;
    for (int i = 0; i < edit_->row.count(); ++i) values.push_back({edit_->row.fieldName(i), edit_->row.value(i)});
    Table returns(db_, QStringLiteral("Returns"));
    if (edit_->inserted) returns.insert(values);
    else
        returns.update(values, {QStringLiteral("Request_id"), QStringLiteral("Anketa_id")},
                       {edit_->stored.value(QStringLiteral("Request_id")), edit_->stored.value(QStringLiteral("Anketa_id"))});
    // Reached only when the write succeeded; after an exception the buffer stays open, so the user
    // can try again or cancel.
    edit_.reset();
    RefreshReturns();
}

void TdmActs::CancelReturn() { edit_.reset(); }

// The document is the current row of the list, so actId has to be the act that list was opened
// for.
void TdmActs::DeleteReturn(const QString& actId) {
    const QSqlRecord* r = CurrentReturnRow();
    if (!r) return;
    Table(db_, QStringLiteral("Returns"))
        .remove({QStringLiteral("Request_id"), QStringLiteral("Anketa_id")}, {actId, r->value(QStringLiteral("Anketa_id"))});
    // The act list goes first, so its document counts are already right when OnReturnsChanged is
    // called.
    RefreshRetOrder();
    RefreshReturns();
}

QList<std::pair<int, QString>> TdmActs::ActTypes() const {
    QList<std::pair<int, QString>> out;
    QSqlQuery q = db_.exec(QStringLiteral("select Okr_id, Okr_name from Okr order by Okr_id"));
    while (q.next()) out.push_back({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

} // namespace kv::acts
