/*
 * Loads an older product's Paradox tables into a SQLite scratch file, attaches that file to the
 * main connection as schema `old`, and moves the package's requests into the main tables.
 * OldPackage keeps the scratch file and the pair tables; its queries join package rows with this
 * node's School, Faculty and Speciality on the one connection. ImportPackage plans from the pairs,
 * asks its questions, then writes faculties, requests, questionnaires, signatures and the marker
 * in one transaction. Institutions must be paired before faculties and specialities, because both
 * of those look only at institutions that already have a pair.
 */
#include "exchange/imports/oldimport.h"

#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/util.h"
#include "crypto/records/block_checks.h"
#include "crypto/records/check_old_sign.h"
#include "crypto/records/sign_requests.h"
#include "crypto/signing/frmMakeSign.h"
#include "exchange/recordcopy.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"
#include "platform/paradox/paradox_error.h"
#include "platform/paradox/paradox_table.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "requests/broadcasts.h"
#include "requests/requeststatus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>

#include <memory>
#include <optional>

namespace kv::exchange::imports {

using kv::KvError;
using kv::db::Params;

namespace {

// The package tables as the transfer reads them; a field the package lacks reads as empty.
struct OldTable {
    const char* name;  // file and table name
    QList<kv::db::FieldDef> fields;
};

// This list drives both the `create table` statements and the values copied, so a package column
// has to be added here before a query on schema `old` can use it. Columns are matched by name, not
// by position.
const QList<OldTable>& OldTables() {
    using namespace kv::db;
    static const QList<OldTable> tables = {
        {"SCHOOL",
         {alpha("ID", 12), alpha("OBJ", 12), alpha("ZNAME", 200), alpha("DIR_POST", 80), alpha("DIR_PIB", 80),
          alpha("STAMP_ID", 12), alpha("REGION_ID", 2), alpha("MINISTRY_ID", 2), alpha("DISTRICT_ID", 8),
          alpha("LOCAL_NAME", 100), alpha("RECTORAT", 40), alpha("RNAME", 200), alpha("NNAME", 200), alpha("HISTORY", 1),
          alpha("ISFACULTY", 1), alpha("TYPE", 1), alpha("ADDRESS", 200), alpha("RESP_PIB", 80), alpha("RESP_PHONE", 12),
          alpha("RESP_FAX", 12), alpha("RESP_EMAIL", 100), alpha("WWW", 100)}},
        {"REQUEST",
         {alpha("ID", 12), alpha("OBJ", 12), alpha("SCHOOL_OBJ", 12), timestamp("CERTIFICATED"), alpha("OKR", 2),
          memo("SPEC", 1000), alpha("QUAL", 240), timestamp("GRADUATED"), alpha("NOTE", 50), alpha("HISTORY", 1),
          alpha("SIGN_ID", 12)}},
        {"DIPLOM",
         {alpha("ID", 12), alpha("OBJ", 12), alpha("REQUEST_OBJ", 12), alpha("PIB", 80), alpha("SEX", 1), alpha("DP_CLASS", 1),
          alpha("PERS_DOC", 20), timestamp("BIRTHDAY"), alpha("HISTORY", 1), alpha("SIGN_ID", 12), alpha("IPN", 10),
          alpha("PAYMENT", 1)}},
        {"SIGN", {alpha("ID", 12), timestamp("UPDATED"), alpha("BACKUP_ID", 12)}},
        {"FACULTY", {alpha("ID", 12), alpha("SCHOOL_OBJ", 12), alpha("NAME", 200)}},
        {"FAC_REQUEST", {alpha("FACULTY_ID", 12), alpha("REQUEST_OBJ", 12)}},
    };
    return tables;
}

// The pair tables, without indexes.
const QStringList& PairTableSql() {
    // There are no unique keys, so one package row can have several pairs. The transfer's lookups
    // settle this by rowid, which makes the order of insertion significant.
    static const QStringList sql = {
        QStringLiteral("create table old.SCHOOL1 (ID_PACK VARCHAR(12), ID_SPR INTEGER, ZNAME_Pack VARCHAR(200), "
                       "ZNAME_SPR VARCHAR(200), REGION_ID_PACK VARCHAR(2), REGION_ID_SPR VARCHAR(2), DISTRICT_ID_PACK VARCHAR(8), "
                       "DISTRICT_ID_SPR VARCHAR(8), DIR_PIB_PACK VARCHAR(80), DIR_PIB_SPR VARCHAR(80), DIR_POST_PACK VARCHAR(80), "
                       "DIR_POST_SPR VARCHAR(80))"),
        QStringLiteral("create table old.CompFac (School_id INTEGER, ID_Old VARCHAR(12), ID_New VARCHAR(12), "
                       "FNameOld VARCHAR(200), FNameNew VARCHAR(200), Faculty_date DATE, IsNew SMALLINT)"),
        // The package's text is kept whole: it is what the requests are matched on.
        QStringLiteral("create table old.CompSpec (NAME_SPR VARCHAR(150), ID_SPR VARCHAR(6), NAME_PACK CLOB(1000))"),
    };
    return sql;
}

// The registry number each current package institution is paired with: a pair of its own, else a
// pair of an institution of the same name (those count as paired together).
const QString kPairedSchools = QStringLiteral(
    "(select s.OBJ as OBJ, s.ZNAME as ZNAME, coalesce("
    "(select p.ID_SPR from old.SCHOOL1 p where p.ID_PACK = s.OBJ order by p.rowid limit 1), "
    "(select p.ID_SPR from old.SCHOOL1 p where coalesce(p.ZNAME_Pack, '') = coalesce(s.ZNAME, '') order by p.rowid limit 1)) "
    "as ID_SPR from old.SCHOOL s where s.HISTORY = '0')");

// A null field and a field the record lacks both read as an empty string.
QString str(const QSqlRecord& r, const char* name) { return r.value(QString::fromLatin1(name)).toString(); }
// Empty text is written as NULL, so a column does not hold two kinds of "nothing".
QVariant orNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Null gives an invalid QDateTime, which the callers test with isValid() before they use it.
QDateTime storedDateTime(const QVariant& v) {
    if (v.isNull()) return {};
    return kv::db::dateTimeFromStored(v);
}

// A value of a package row in the form its work-table column stores.
QVariant workValue(const kv::db::FieldDef& f, const QVariant& v) {
    // Null in, null out, whatever the column type.
    if (v.isNull() || !v.isValid()) return {};
    if (f.type == kv::db::FieldType::Timestamp) {
        // A date and time is kept as it is and a plain date becomes midnight of that day; a value
        // of another type in a timestamp column is dropped to null.
        if (v.typeId() == QMetaType::QDateTime) return kv::db::isoDateTime(v.toDateTime());
        if (v.typeId() == QMetaType::QDate) return kv::db::isoDateTime(QDateTime(v.toDate(), QTime(0, 0)));
        return {};
    }
    QString s;
    // A date found where the column is declared as text is dropped, not turned into a string.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) return {};
    s = v.toString();
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Runs ahead of the writes to the main tables. A hook that throws stops the write it precedes, and
// inside ImportPackage that ends the whole transfer before its commit.
void beforeWrite() {
    if (const auto& hook = oldImportWriteHook()) hook();
}

} // namespace

// Qt stacks override cursors, so each set needs exactly one restore; tying the two to a scope
// keeps them balanced when an exception leaves the block.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

// Returned by reference so that a caller can install or clear the hook; there is one for the
// process, empty at first.
std::function<void()>& oldImportWriteHook() {
    static std::function<void()> hook;
    return hook;
}

// Day zero of Delphi's TDateTime. It serves as the version time of a request without signed
// questionnaires, and as the date stored when CERTIFICATED is missing.
QDateTime OldZeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

// The result never exceeds 70 characters: a name of 69 is returned whole, one of 70 or more
// becomes its first 67 plus three dots.
QString OldProgressName(const QString& name) {
    return name.size() >= 70 ? name.left(67) + QStringLiteral("...") : name;
}

QString OldReplaceQuestion(const QString& caption) {
    return QStringLiteral("Заявка \"") + caption + QStringLiteral("\" уже знаходиться у базі даних. Замінити її?");
}

// ---------------------------------------------------------------- the package

OldPackage::OldPackage(kv::core::TdmData& dm, const QString& folder) : dm_(dm), folder_(folder) {
    const QString dbPath = QDir(folder).filePath(kOldWorkDatabaseFile);
    // The side files go too: SQLite could otherwise try to apply a journal or WAL left by an
    // earlier run to the new database of the same name.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(dbPath + suffix);
    work_.openFile(dbPath);
    // A scratch copy of files that stay beside it: nothing to keep across a crash.
    work_.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    // The tables are filled and committed through the package's own connection before the main
    // connection attaches the file and reads them.
    readTables();
    dm_.dbKVELOR.execArgs(QStringLiteral("attach database ? as ") + kOldSchema, {dbPath});
    // Set only once the attach has succeeded, so Close() does not try to detach a schema that was
    // never there.
    attached_ = true;
    try {
        for (const QString& sql : PairTableSql()) dm_.dbKVELOR.exec(sql);
    } catch (...) {
        Close();  // no destructor runs for a package that was never made
        throw;
    }
}

OldPackage::~OldPackage() {
    // An exception leaving a destructor would end the program, so a failed detach or close is
    // dropped here; a caller that wants to hear of it calls Close() itself.
    try {
        Close();
    } catch (...) {
    }
}

// Can be called repeatedly. The flag is cleared before the detach, so if that fails a later call
// does not retry it and goes on to close the work connection.
void OldPackage::Close() {
    if (attached_) {
        attached_ = false;
        dm_.dbKVELOR.exec(QStringLiteral("detach database ") + kOldSchema);
    }
    if (work_.isOpen()) work_.close();
}

void OldPackage::readTables() {
    // The presence of faculty.db decides how the package is read: without it the two faculty
    // tables stay empty and PAYMENT is ignored.
    hasFaculties_ = !kv::sys::findFileNoCase(folder_, QStringLiteral("faculty.db")).isEmpty();
    // One transaction covers the six tables, which spares SQLite a commit per row and leaves no
    // half-read package when a table turns out to be missing or unreadable.
    kv::db::Transaction tx(work_);
    for (const OldTable& t : OldTables()) {
        QStringList cols, marks;
        for (const auto& f : t.fields) {
            cols << kv::db::quoteId(f.name) + ' ' + kv::db::declaredType(f);
            marks << QStringLiteral("?");
        }
        const QString name = QString::fromLatin1(t.name);
        // Created even when the package has no faculties, so that the later joins on FACULTY and
        // FAC_REQUEST find no rows instead of failing on an unknown table.
        work_.exec(QStringLiteral("create table %1 (%2)").arg(kv::db::quoteId(name), cols.join(',')));
        const bool facultyTable = name == QLatin1String("FACULTY") || name == QLatin1String("FAC_REQUEST");
        if (facultyTable && !hasFaculties_) continue;  // an earlier version of that product: none
        const QString path = kv::sys::findFileNoCase(folder_, name + QStringLiteral(".db"));
        if (path.isEmpty()) throw KvError(QStringLiteral("Таблицю %1.DB не знайдено").arg(name));
        QStringList names;
        for (const auto& f : t.fields) names << kv::db::quoteId(f.name);
        const QString insert = QStringLiteral("insert into %1 (%2) values (%3)").arg(kv::db::quoteId(name), names.join(','), marks.join(','));
        try {
            // Texts in the code page the table's header names.
            const auto table = kv::paradox::ParadoxTable::open(QFile::encodeName(path).toStdString());
            for (size_t r = 0; r < table.rowCount(); ++r) {
                const QSqlRecord rec = RecordOf(table, r);
                QVariantList values;
                for (const auto& f : t.fields) {
                    // Without faculty.db, PAYMENT is stored as null even if the package's DIPLOM
                    // table has such a column.
                    const bool absent = !hasFaculties_ && f.name == QLatin1String("PAYMENT");
                    const int i = rec.indexOf(f.name);
                    values << (absent || i < 0 ? QVariant() : workValue(f, rec.value(i)));
                }
                work_.execArgs(insert, values);
            }
        } catch (const kv::paradox::ParadoxError& e) {
            // Rethrown as the type a missing table raises, so callers handle one kind of failure
            // for a bad package.
            throw KvError(QString::fromStdString(e.what()));
        }
    }
    tx.commit();
}

// The whole result is copied into memory, so a caller can add or delete pairs while it walks the
// rows.
QList<QSqlRecord> OldPackage::rows(const QString& sql, const Params& params) {
    QList<QSqlRecord> out;
    QSqlQuery q = dm_.dbKVELOR.exec(sql, params);
    while (q.next()) out << q.record();
    return out;
}

QList<QSqlRecord> OldPackage::Schools() {
    return rows(QStringLiteral("select * from old.SCHOOL where HISTORY = '0' order by ZNAME collate CP1251"));
}

// Lists only requests with CERTIFICATED set. ImportPackage does not use this list: its own query
// also takes requests without that date.
QList<QSqlRecord> OldPackage::SchoolRequests(const QString& schoolObj) {
    return rows(QStringLiteral("select * from old.REQUEST where SCHOOL_OBJ = :o and HISTORY = '0' and CERTIFICATED is not null "
                               "order by rowid"),
                {{QStringLiteral("o"), schoolObj}});
}

// Questionnaires without a SIGN row are left out. The order matters beyond display: ImportPackage
// takes SIGN_UPDATED of the first row, so the first name in the alphabet sets the version time of
// the whole request.
QList<QSqlRecord> OldPackage::RequestDiploms(const QString& requestObj) {
    return rows(QStringLiteral("select d.*, (select g.UPDATED from old.SIGN g where g.ID = d.SIGN_ID order by g.rowid limit 1) "
                               "as SIGN_UPDATED from old.DIPLOM d where d.REQUEST_OBJ = :o and d.HISTORY = '0' and "
                               "exists (select 1 from old.SIGN g where g.ID = d.SIGN_ID) order by d.PIB collate CP1251, d.rowid"),
                {{QStringLiteral("o"), requestObj}});
}

// Works by name, not by id: pairing one institution removes its namesakes from the list too, as
// kPairedSchools gives them the same pair. The coalesce in the inner select is needed because a
// single NULL in a `not in` list would make the result empty.
QList<QSqlRecord> OldPackage::UnpairedSchools() {
    return rows(QStringLiteral("select * from old.SCHOOL s where s.HISTORY = '0' and coalesce(s.ZNAME, '') not in "
                               "(select coalesce(ZNAME_Pack, '') from old.SCHOOL1) order by s.ZNAME collate CP1251"));
}

// RowId is the handle that Unpair() takes to delete the pair.
QList<QSqlRecord> OldPackage::SchoolPairs() {
    return rows(QStringLiteral("select rowid as RowId, * from old.SCHOOL1 order by rowid"));
}

// Adds PAIRED_SCHOOL_ID, which PairFaculties() and TakeFaculty() store with the pair. A faculty
// already paired under the same name is left out, whichever institution it belongs to. Grouping by
// f.rowid keeps a faculty to one row when several current SCHOOL rows share its OBJ.
QList<QSqlRecord> OldPackage::UnpairedFaculties() {
    return rows(QStringLiteral("select f.*, p.ID_SPR as PAIRED_SCHOOL_ID from old.FACULTY f join ") + kPairedSchools +
                QStringLiteral(" p on p.OBJ = f.SCHOOL_OBJ where p.ID_SPR is not null and coalesce(f.NAME, '') not in "
                               "(select coalesce(FNameOld, '') from old.CompFac) group by f.rowid order by f.NAME collate CP1251, f.rowid"));
}

// History is not tested, so superseded rows are listed as well, and one Faculty_id can appear with
// several dates.
QList<QSqlRecord> OldPackage::LocalFaculties(int schoolId) {
    return rows(QStringLiteral("select * from Faculty where School_id = :s order by FName collate CP1251, Faculty_id, Faculty_date"),
                {{QStringLiteral("s"), schoolId}});
}

QList<QSqlRecord> OldPackage::FacultyPairs() {
    return rows(QStringLiteral("select rowid as RowId, * from old.CompFac order by rowid"));
}

// Each distinct text comes once, so one pair serves all requests with that wording. The null test
// in the inner select matters: one NULL NAME_PACK would otherwise empty the list.
QStringList OldPackage::UnpairedSpecs() {
    QStringList out;
    QSqlQuery q = dm_.dbKVELOR.exec(
        QStringLiteral("select distinct r.SPEC from old.REQUEST r join ") + kPairedSchools +
        QStringLiteral(" p on p.OBJ = r.SCHOOL_OBJ where p.ID_SPR is not null and r.HISTORY = '0' and r.SPEC is not null "
                       "and r.SPEC not in (select NAME_PACK from old.CompSpec where NAME_PACK is not null) order by r.SPEC collate CP1251"));
    while (q.next()) out << q.value(0).toString();
    return out;
}

QList<QSqlRecord> OldPackage::SpecPairs() {
    return rows(QStringLiteral("select rowid as RowId, * from old.CompSpec order by rowid"));
}

// ID_PACK takes OBJ and not ID, because requests and faculties refer to their institution through
// SCHOOL_OBJ. The descriptive fields of both sides are copied in, so the pair list can be shown
// without a join.
void OldPackage::PairSchools(const QSqlRecord& pack, const QSqlRecord& registry) {
    dm_.dbKVELOR.execArgs(
        QStringLiteral("insert into old.SCHOOL1 (ID_PACK, ZNAME_Pack, REGION_ID_PACK, DISTRICT_ID_PACK, DIR_PIB_PACK, DIR_POST_PACK, "
                       "ID_SPR, ZNAME_SPR, REGION_ID_SPR, DISTRICT_ID_SPR, DIR_PIB_SPR, DIR_POST_SPR) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
        {pack.value("OBJ"), pack.value("ZNAME"), pack.value("REGION_ID"), pack.value("DISTRICT_ID"), pack.value("DIR_PIB"),
         pack.value("DIR_POST"), registry.value("School_id"), registry.value("Zname"), registry.value("Region_id"),
         registry.value("District_id"), registry.value("Dir_pib"), registry.value("Dir_post")});
}

// Pairs on exactly equal names. If a package name matches registry institutions 5 and 9, both rows
// are inserted, 5 first, and kPairedSchools then uses 5. Existing pairs are not looked at, so each
// call inserts every match again, and it is for the caller to run it once.
void OldPackage::AutoPairSchools() {
    dm_.dbKVELOR.exec(
        QStringLiteral("insert into old.SCHOOL1 (ID_PACK, ZNAME_Pack, REGION_ID_PACK, DISTRICT_ID_PACK, DIR_PIB_PACK, DIR_POST_PACK, "
                       "ID_SPR, ZNAME_SPR, REGION_ID_SPR, DISTRICT_ID_SPR, DIR_PIB_SPR, DIR_POST_SPR) "
                       "select s.OBJ, s.ZNAME, s.REGION_ID, s.DISTRICT_ID, s.DIR_PIB, s.DIR_POST, "
                       "r.School_id, r.Zname, r.Region_id, r.District_id, r.Dir_pib, r.Dir_post "
                       "from old.SCHOOL s join School r on r.Zname = s.ZNAME "
                       "where s.HISTORY = '0' and r.History = '0' order by s.ZNAME, s.rowid, r.School_id"));
}

// `pack` has to be a row from UnpairedFaculties(), the query that supplies PAIRED_SCHOOL_ID. IsNew
// is 0, so the transfer refers to the existing faculty and creates none.
void OldPackage::PairFaculties(const QSqlRecord& pack, const QSqlRecord& local) {
    dm_.dbKVELOR.execArgs(
        QStringLiteral("insert into old.CompFac (School_id, ID_Old, ID_New, FNameOld, FNameNew, Faculty_date, IsNew) "
                       "values (?,?,?,?,?,?,0)"),
        {pack.value("PAIRED_SCHOOL_ID"), pack.value("ID"), local.value("Faculty_id"), pack.value("NAME"), local.value("Fname"),
         local.value("Faculty_date")});
}

// The faculty keeps its package id as its new one. IsNew = 1 is what makes ImportPackage insert it
// into Faculty, with the day of `now` as Faculty_date.
void OldPackage::TakeFaculty(const QSqlRecord& pack, const QDateTime& now) {
    dm_.dbKVELOR.execArgs(
        QStringLiteral("insert into old.CompFac (School_id, ID_Old, ID_New, FNameOld, FNameNew, Faculty_date, IsNew) "
                       "values (?,?,?,?,?,?,1)"),
        {pack.value("PAIRED_SCHOOL_ID"), pack.value("ID"), pack.value("ID"), pack.value("NAME"), pack.value("NAME"),
         kv::db::isoDate(now.date())});
}

// IsNew and Faculty_date stay null, so ImportPackage's `IsNew = 1` test passes these pairs by. The
// closing `exists` repeats the condition of the lookup for ID_New, so a faculty without a local
// namesake gets no pair, not one with an empty id.
void OldPackage::AutoPairFaculties() {
    // Only the faculties of the paired institution; among several of the name the current one,
    // else the latest.
    dm_.dbKVELOR.exec(
        QStringLiteral("insert into old.CompFac (School_id, ID_Old, ID_New, FNameOld, FNameNew) "
                       "select u.PAIRED_SCHOOL_ID, u.ID, (select l.Faculty_id from Faculty l where l.School_id = u.PAIRED_SCHOOL_ID "
                       "and l.Fname = u.NAME order by (l.History = '0') desc, l.Faculty_date desc limit 1), u.NAME, u.NAME from ("
                       "select f.rowid as rn, f.ID as ID, f.NAME as NAME, p.ID_SPR as PAIRED_SCHOOL_ID from old.FACULTY f join ") +
        kPairedSchools +
        QStringLiteral(" p on p.OBJ = f.SCHOOL_OBJ where p.ID_SPR is not null and coalesce(f.NAME, '') not in "
                       "(select coalesce(FNameOld, '') from old.CompFac)) u "
                       "where exists (select 1 from Faculty l where l.School_id = u.PAIRED_SCHOOL_ID and l.Fname = u.NAME) "
                       "order by u.NAME, u.rn"));
}

// NAME_PACK must hold the package's text unchanged, since WriteRequest finds the pair by comparing
// it with the request's SPEC.
void OldPackage::PairSpec(const QString& packText, const QString& code, const QString& name) {
    dm_.dbKVELOR.execArgs(QStringLiteral("insert into old.CompSpec (NAME_SPR, ID_SPR, NAME_PACK) values (?,?,?)"),
                          {orNull(name), orNull(code), orNull(packText)});
}

// Takes the package's wording as the speciality name with no code, so the request is stored with a
// null Spec_id.
void OldPackage::TakeSpec(const QString& packText) { PairSpec(packText, QString(), packText); }

// The code is joined from three columns, a null part counting as empty: 'a', null and 'c' give
// 'ac'. Without the coalesce one missing part would make the whole code null. Texts that already
// have a pair are skipped, so pairs made by hand survive a repeated run.
void OldPackage::AutoPairSpecs() {
    dm_.dbKVELOR.exec(
        QStringLiteral("insert into old.CompSpec (NAME_SPR, ID_SPR, NAME_PACK) "
                       "select distinct c.NAME, coalesce(c.OSV_DIR_ID, '') || coalesce(c.FK_SP_D, '') || coalesce(c.SP_ID, ''), r.SPEC "
                       "from old.REQUEST r join ") +
        kPairedSchools +
        QStringLiteral(" p on p.OBJ = r.SCHOOL_OBJ join Speciality c on c.NAME = r.SPEC "
                       "where p.ID_SPR is not null and r.HISTORY = '0' and r.SPEC not in "
                       "(select NAME_PACK from old.CompSpec where NAME_PACK is not null)"));
}

void OldPackage::Unpair(const QString& table, qint64 rowId) {
    static const QStringList known = {QStringLiteral("SCHOOL1"), QStringLiteral("CompFac"), QStringLiteral("CompSpec")};
    // A table name cannot be a bound parameter and is put into the SQL as text, so only the three
    // pair tables are let through.
    if (!known.contains(table)) throw KvError(QStringLiteral("Невідома таблиця співставлень ") + table);
    dm_.dbKVELOR.exec(QStringLiteral("delete from old.%1 where rowid = :r").arg(table), {{QStringLiteral("r"), rowId}});
}

// ---------------------------------------------------------------- the transfer

void ReplaceOldRequest(OldPackage& pack, const QString& requestId, int mode, const QSqlRecord& version) {
    // Mode 1 deletes exactly the version given; any other mode keeps the stored rows and marks
    // them as history. `version` is read in mode 1 only, which is why the other call passes an
    // empty record. No transaction is opened here, so the caller's must span these steps.
    auto& dm = pack.Dm();
    if (mode == 1) {
        // The questionnaires of that version only: the other versions keep theirs, which their
        // signatures cover.
        const QVariantList key = {requestId, version.value("Update_id"), version.value("Update_time")};
        beforeWrite();
        dm.tblAnketa.remove({"Request_id", "Update_id", "Update_time"}, key);
        dm.tblRequest.remove({"Request_id", "Update_id", "Update_time"}, key);
        // The signature's id comes from the record read earlier, so it is still known after the
        // request row is gone.
        const QString signId = version.value("Sign_id").toString();
        if (!signId.isEmpty()) dm.tblSign.remove({"Sign_id"}, {signId});
        return;
    }
    // No request keeps two current versions: every stored row is superseded.
    beforeWrite();
    // Only questionnaires whose id also occurs in the package's DIPLOM table are marked; others of
    // this request keep their History value.
    dm.dbKVELOR.exec(QStringLiteral("update Anketa set History = '1' where Request_id = :r and Anketa_id in "
                                    "(select OBJ from old.DIPLOM where OBJ is not null)"),
                     {{QStringLiteral("r"), requestId}});
    dm.tblRequest.update({{"History", QStringLiteral("1")}}, {"Request_id"}, {requestId});
}

// Deleting before inserting leaves one marker row when the same package is imported again. The row
// is keyed by the BACKUP_ID of the package's first signature, and ImportPackage writes it last,
// just before the commit.
void WritePackMarker(OldPackage& pack) {
    auto& dm = pack.Dm();
    const QVariant backup = dm.dbKVELOR.scalar(QStringLiteral("select BACKUP_ID from old.SIGN order by rowid limit 1"));
    beforeWrite();
    dm.tblPack.remove({"Node_out", "Pack_num"}, {backup, kOldPackMarkerNumber});
    dm.tblPack.insert({{"Node_out", backup}, {"Pack_num", kOldPackMarkerNumber}});
}

namespace {

// One package request as the transfer takes it.
struct PlannedRequest {
    QSqlRecord row;            // the package's REQUEST row
    QList<QSqlRecord> diploms;  // its questionnaires with SIGN_UPDATED
    QDateTime t;               // the version time
    std::optional<QSqlRecord> replaced;  // the stored version of the same time, to be removed
};
struct PlannedSchool {
    int schoolId = 0;
    QString name;  // the system's ZName
    // Cut short by ImportPackage when the user declines to replace a stored request.
    QList<PlannedRequest> requests;
};

// The institutions to take in the system's ZName order: each current package institution once,
// with its pair.
QList<PlannedSchool> PlanSchools(OldPackage& pack, QStringList& objs) {
    // `objs` grows in step with the result: objs[i] is the package OBJ of the institution at index
    // i, and ImportPackage relies on that when it reads the requests.
    QList<PlannedSchool> out;
    QSqlQuery q = pack.Dm().dbKVELOR.exec(
        QStringLiteral("select p.OBJ, p.ID_SPR, (select z.ZName from School z where z.School_id = p.ID_SPR and z.History = '0' "
                       "order by z.School_date desc limit 1) as ZName from ") +
        kPairedSchools + QStringLiteral(" p where p.ID_SPR is not null order by ZName collate CP1251, p.OBJ"));
    // Current SCHOOL rows may share an OBJ. Without this set their requests would be planned, and
    // then inserted, twice.
    QSet<QString> seen;
    while (q.next()) {
        const QString obj = q.value(0).toString();
        if (seen.contains(obj)) continue;
        seen.insert(obj);
        PlannedSchool s;
        s.schoolId = q.value(1).toInt();
        s.name = q.value(2).toString();
        out << s;
        objs << obj;
    }
    return out;
}

// A missing date stays null here, unlike Certificated, which gets the zero date.
QVariant dateOnly(const QVariant& stored) {
    const QDateTime dt = storedDateTime(stored);
    return dt.isValid() ? QVariant(dt.date()) : QVariant();
}

// The three tokens of PERS_DOC: type, series and number.
QStringList persDoc(const QString& text) {
    // Padding guarantees the caller indexes 0 to 2: "1;AB;123" gives those three parts, while "1"
    // gives "1" and two empty strings. Tokens past the third are kept in the list but not read.
    QStringList t = text.split(QLatin1Char(';'));
    while (t.size() < 3) t << QString();
    return t;
}

// Uses the program's shared dialog when there is one, else a temporary one that lives for this
// call.
bool defaultCheckOldSign(const QString& folder, QWidget* parent) {
    if (kv::crypto::records::fmCheckOldSign) return kv::crypto::records::fmCheckOldSign->CheckOldSign(folder, parent);
    kv::crypto::records::TfmCheckOldSign check;
    return check.CheckOldSign(folder, parent);
}

// A missing dialog is an error and not a refusal: the exception reaches ImportPackage, which shows
// its text and stops before anything is written.
bool defaultChooseSigner() {
    auto* dialog = kv::crypto::fmMakeSign;
    if (!dialog) throw KvError(QStringLiteral("Діалог підписування не створено"));
    dialog->btnSign->setText(QStringLiteral("Підписати"));
    return dialog->Execute() == QDialog::Accepted;
}

// Owns the progress window for the length of the transfer and publishes it through the global
// frmSplash. It keeps a reference to the OldImportUi it is given, so that object has to outlive
// it.
class Progress {
public:
    Progress(const OldImportUi& ui, int requests) : ui_(ui), splash_(std::make_unique<kv::core::TfrmSplash>(ui.parent)) {
        splash_->setWindowTitle(kOldProgressCaption);
        splash_->SetCancelShown(false);
        // At least 1, because Qt shows a bar with the range 0 to 0 as a busy indicator.
        splash_->progresRequest->setRange(0, std::max(requests, 1));
        splash_->progresRequest->setValue(1);
        splash_->progresAnketa->setValue(0);
        kv::core::frmSplash = splash_.get();
        splash_->show();
        repaint();
    }
    ~Progress() {
        // The global is cleared before the window is freed, so it cannot dangle, and only if it
        // still points here, so a window published later is left in place.
        if (kv::core::frmSplash == splash_.get()) kv::core::frmSplash = nullptr;
    }
    void action(const QString& text) {
        splash_->labelAction->setText(text);
        repaint();
    }
    void anketas(int maximum) {
        splash_->progresAnketa->setRange(0, std::max(maximum, 1));
        splash_->progresAnketa->setValue(1);
    }
    // The bars start at 1, counting the item in hand, so the last step would overshoot without the
    // limit. With three requests the bar goes 1, 2, 3 and then stays at 3.
    void step(QProgressBar* bar) {
        if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
    }
    void anketa() { step(splash_->progresAnketa); }
    void request() {
        step(splash_->progresRequest);
        repaint();
    }
    void repaint() {
        // Paints at once, since the transfer runs without returning to the event loop. The
        // optional callback sees the window in the same state.
        splash_->repaint();
        if (ui_.progress) ui_.progress(*splash_);
    }

private:
    const OldImportUi& ui_;
    std::unique_ptr<kv::core::TfrmSplash> splash_;
};

// Writes one planned request; returns its refusal lines for the signing log.
QStringList WriteRequest(OldPackage& pack, const PlannedSchool& school, const PlannedRequest& p, Progress& progress) {
    auto& dm = pack.Dm();
    auto& db = dm.dbKVELOR;
    const QString obj = str(p.row, "OBJ");
    // A version with the same time has to be deleted first, because the insert below reuses its
    // Request_id, Update_id 0 and Update_time. Whatever versions then remain are kept and marked
    // as history.
    if (p.replaced) ReplaceOldRequest(pack, obj, 1, *p.replaced);
    if (dm.tblRequest.count({obj}) > 0) ReplaceOldRequest(pack, obj, 0, QSqlRecord());

    bool okNumber = false;
    const QString okrText = str(p.row, "OKR");
    const int okr = okrText.toInt(&okNumber);
    // An OKR that is empty or not a number ends the whole transfer, not just this request, because
    // the exception leaves ImportPackage's transaction without its commit.
    if (!okNumber) throw KvError(QStringLiteral("Заявка %1: \"%2\"").arg(obj, okrText));
    QString specId, specName = str(p.row, "SPEC");
    if (!specName.isEmpty()) {
        // With several pairs for one text the earliest wins. With none, the request keeps the
        // package's wording and gets no code.
        QSqlQuery s = db.exec(QStringLiteral("select ID_SPR, NAME_SPR from old.CompSpec where NAME_PACK = :t order by rowid limit 1"),
                              {{QStringLiteral("t"), specName}});
        if (s.next()) {
            specId = s.value(0).toString();
            specName = s.value(1).toString();
        }
    }
    // The request's faculty: the pair of its package faculty, or of one of the same name there.
    const QVariant facultyId = db.scalar(
        QStringLiteral("select c.ID_New from old.FAC_REQUEST fr left join old.FACULTY f on f.ID = fr.FACULTY_ID "
                       "join old.CompFac c on c.ID_Old = fr.FACULTY_ID or (f.ID is not null and c.School_id = :s and "
                       "coalesce(c.FNameOld, '') = coalesce(f.NAME, '')) "
                       "where fr.REQUEST_OBJ = :o order by fr.rowid, (c.ID_Old = fr.FACULTY_ID) desc, c.rowid limit 1"),
        {{QStringLiteral("o"), obj}, {QStringLiteral("s"), school.schoolId}});
    // A missing date is replaced by the zero date when the row is built, so Certificated is not
    // stored as null.
    const QDateTime certificated = storedDateTime(p.row.value("CERTIFICATED"));
    beforeWrite();
    // The request goes in with Update_id 0 and the time p.t. The questionnaires below repeat that
    // key, and the block is read back by it for signing.
    dm.tblRequest.insert({{"Request_id", obj},
                          {"Update_id", 0},
                          {"Update_time", p.t},
                          {"School_id", school.schoolId},
                          {"Oper", QStringLiteral("0")},
                          {"Okr", okr},
                          {"Certificated", certificated.isValid() ? certificated.date() : OldZeroDateTime().date()},
                          {"Graduated", dateOnly(p.row.value("GRADUATED"))},
                          {"Spec_id", orNull(specId)},
                          {"Spec_name", orNull(specName.left(200))},
                          {"Qual_Name", orNull(str(p.row, "QUAL").left(250))},
                          {"Faculty_id", facultyId.isNull() ? QVariant() : orNull(facultyId.toString())},
                          {"Note", orNull(str(p.row, "NOTE").left(100))},
                          {"History", QStringLiteral("0")}});
    progress.anketas(int(p.diploms.size()));
    for (const QSqlRecord& d : p.diploms) {
        const QStringList doc = persDoc(str(d, "PERS_DOC"));
        beforeWrite();
        dm.tblAnketa.insert({{"Request_id", obj},
                             {"Update_id", 0},
                             {"Update_time", p.t},  // all of the request's questionnaires are its block 0
                             {"Anketa_id", str(d, "OBJ")},
                             {"Oper", QStringLiteral("0")},
                             {"Pib", orNull(kv::core::TextToPib(str(d, "PIB")).left(80))},
                             {"Sex", orNull(str(d, "SEX").left(1))},
                             {"Birthday", dateOnly(d.value("BIRTHDAY"))},
                             {"Dp_class", orNull(str(d, "DP_CLASS").left(2))},
                             {"Pers_doc_type", orNull(doc[0].left(1))},
                             {"Pers_doc_seria", orNull(kv::core::NormalizeSeria(doc[1].left(20)).left(10))},
                             {"Pers_doc_num", orNull(doc[2].left(20).left(10))},
                             {"Ipn", orNull(str(d, "IPN").left(10))},
                             {"Payment", orNull(str(d, "PAYMENT").left(1))},
                             {"HostelNumber", QStringLiteral("0")},
                             {"History", QStringLiteral("0")}});
        progress.anketa();
    }
    // With no questionnaires there is nothing to sign: the request row stays in, and no refusal is
    // reported.
    if (p.diploms.isEmpty()) return {};
    // Signed again by the chosen operator, as one request is signed; a refusal leaves it unsigned.
    using namespace kv::crypto::records;
    // The block is looked up by the key just written, so the inserts above have to come first.
    const TBlockRows rows = ReadBlock({obj, 0, p.t});
    const TBlockCheck c = CheckBlock(rows, true);
    // A failed check is not an error: the request stays in the database unsigned, the transfer
    // goes on, and the reasons travel back as log lines.
    if (c.outcome == TBlockCheck::Passed) {
        beforeWrite();
        StampAndSignBlock(rows, true);
        return {};
    }
    QStringList log = RefusalLogRecord(c);
    // When the check yields no log record, its plain text followed by an empty line stands in, so
    // the refusal still reaches the log.
    if (log.isEmpty()) log = {c.Text, {}};
    return log;
}

} // namespace

// True means the data were committed. False covers both a user's refusal and an error already
// shown, so the caller has no message of its own to add. Its own questions are put before the
// transaction opens, so no answer is awaited while the database is held.
bool ImportPackage(OldPackage& pack, const OldImportUi& ui) {
    auto& dm = pack.Dm();
    QStringList objs;
    QList<PlannedSchool> schools;
    {
        // The block ends before the signature check and the questions, so the wait cursor is gone
        // by the time those dialogs appear.
        WaitCursor wait;
        try {
            schools = PlanSchools(pack, objs);
            for (int i = 0; i < schools.size(); ++i) {
                QSqlQuery q = dm.dbKVELOR.exec(QStringLiteral("select * from old.REQUEST where SCHOOL_OBJ = :o and HISTORY = '0' "
                                                              "order by rowid"),
                                               {{QStringLiteral("o"), objs[i]}});
                while (q.next()) {
                    PlannedRequest r;
                    r.row = q.record();
                    r.diploms = pack.RequestDiploms(str(r.row, "OBJ"));
                    // One time stands for the whole request. If the first questionnaire by name
                    // was signed at 10:00 and the second at 11:00, the version time is 10:00 for
                    // both. A request without signed questionnaires, or with an unreadable time,
                    // gets the zero date.
                    r.t = r.diploms.isEmpty() ? OldZeroDateTime() : storedDateTime(r.diploms.first().value("SIGN_UPDATED"));
                    if (!r.t.isValid()) r.t = OldZeroDateTime();
                    schools[i].requests << r;
                }
            }
        } catch (const std::exception& e) {
            kv::sys::showError(ui.parent, QString::fromUtf8(e.what()));
            return false;
        }
    }
    // The old signatures, the warning and the signer: nothing is written without them.
    try {
        // A callback in `ui` takes the place of the matching dialog. The order is fixed: old
        // signatures, then the warning, then the signer, and the first refusal ends the import
        // without a further message.
        const bool checked = ui.checkOldSign ? ui.checkOldSign(pack.Folder()) : defaultCheckOldSign(pack.Folder(), ui.parent);
        if (!checked) return false;
        if (!kv::sys::askYesNo(ui.parent, kOldResignWarning, kv::sys::MsgKind::Information)) return false;
        if (!(ui.chooseSigner ? ui.chooseSigner() : defaultChooseSigner())) return false;
    } catch (const KvError& e) {
        kv::sys::showError(ui.parent, e.message());
        return false;
    }

    // Every request stored in the same version asks before it is replaced; No leaves it and the
    // institution's remaining requests.
    int total = 0;
    for (PlannedSchool& s : schools) {
        for (int i = 0; i < s.requests.size(); ++i) {
            PlannedRequest& r = s.requests[i];
            // Looks for the exact key that WriteRequest will insert. A version stored with another
            // time raises no question and is simply marked as history later.
            const auto stored = dm.tblRequest.locate({"Request_id", "Update_id", "Update_time"}, {str(r.row, "OBJ"), 0, r.t});
            if (!stored) continue;
            if (!kv::sys::askYesNo(ui.parent, OldReplaceQuestion(kv::requests::GetRequestCaption(*stored, true)))) {
                // Keeps the requests before this one. With five requests and No at the third, i is
                // 2, so the first two stay, including any already confirmed for replacement, and
                // three are dropped.
                s.requests = s.requests.mid(0, i);
                break;
            }
            // Only noted here; the stored version is deleted by WriteRequest, inside the
            // transaction.
            r.replaced = stored;
        }
        // Counted after the cut, so the progress bar covers just the requests that will be
        // written.
        total += int(s.requests.size());
    }

    QStringList log;
    try {
        WaitCursor wait;
        Progress progress(ui, total);
        // Covers faculties, requests, signatures and marker together, so an exception at any point
        // leaves all of it uncommitted. Declared after `progress`, it is also destroyed first.
        kv::db::Transaction tx(dm.dbKVELOR);
        // Two package institutions may be paired with the same registry one, and the query below
        // then returns the same faculties for both. With both paired to 7, the key "7/F1" lets F1
        // be inserted only once.
        QSet<QString> created;
        for (const PlannedSchool& s : schools) {
            progress.action(OldProgressName(s.name));
            // New faculties are inserted before the institution's requests, whose Faculty_id may
            // refer to them. This happens even when its list of requests has been cut to nothing.
            QSqlQuery f = dm.dbKVELOR.exec(QStringLiteral("select ID_New, Faculty_date, FNameNew from old.CompFac where School_id = :s "
                                                          "and IsNew = 1 order by rowid"),
                                           {{QStringLiteral("s"), s.schoolId}});
            while (f.next()) {
                const QString key = QString::number(s.schoolId) + QLatin1Char('/') + f.value(0).toString();
                if (created.contains(key)) continue;
                created.insert(key);
                beforeWrite();
                dm.tblFaculty.insert({{"School_id", s.schoolId},
                                      {"Faculty_id", f.value(0)},
                                      {"Faculty_date", kv::db::dateFromStored(f.value(1))},
                                      {"Fname", f.value(2)},
                                      {"History", QStringLiteral("0")}});
            }
            for (const PlannedRequest& r : s.requests) {
                // Refusal lines are gathered across all institutions and written to the log after
                // the commit.
                log += WriteRequest(pack, s, r, progress);
                progress.request();
            }
        }
        WritePackMarker(pack);
        tx.commit();
    } catch (const std::exception& e) {
        const QString detail = QString::fromUtf8(e.what());
        kv::sys::showError(ui.parent, detail.isEmpty() ? kOldTransferError : kOldTransferError + QLatin1Char('\n') + detail);
        return false;
    }
    // The refusals, as the signing batches list them.
    const QString path = kv::core::AppDir + QLatin1Char('/') + kv::crypto::records::kSignLogName;
    // The data are already committed, so a failure to write the log is shown but does not turn the
    // result into false.
    try {
        kv::crypto::records::WriteSignLog(path, log);
        if (!log.isEmpty())
            kv::sys::showMessage(ui.parent, kv::sys::MsgKind::Plain,
                                 QStringLiteral("B файлі '") + path + QStringLiteral("' міститься інформація про непідписані заявки"));
    } catch (const KvError& e) {
        kv::sys::showError(ui.parent, e.message());
    }
    // Comes after the commit, so counts and lists refreshed by these calls can take in the
    // imported requests.
    kv::requests::RefreshAllRequestCount(-1, nullptr);
    kv::requests::RefreshAllRequestCont(QString(), nullptr);
    kv::requests::NotifyRequestStatus(-1, QString(), 0, QDateTime(),
                                      kv::requests::dpNotSigned | kv::requests::dpSigned | kv::requests::dpNewPack, false);
    return true;
}

} // namespace kv::exchange::imports
