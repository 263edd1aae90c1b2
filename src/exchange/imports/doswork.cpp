/*
 * Keeps the operator's pairing of DOS institutions, faculties and specialities with current ones
 * in a small SQLite file. Create must come first: it opens the database and fills three tables
 * whose match columns start as null. The Match and Unmatch methods set and clear those columns,
 * and Matches() gathers the non-null ones into the maps that TransferDosData reads.
 */
#include "exchange/imports/doswork.h"

#include "platform/db/table.h"
#include "platform/db/transaction.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSqlQuery>

namespace kv::exchange::imports {

namespace {

using namespace kv::db;

QList<TableDef> layouts() {
    // The unique index on Parent and Child makes a second node under the same key fail its insert,
    // and with it the whole Create.
    const IndexDef pr{QStringLiteral("pr"), {QStringLiteral("Parent"), QStringLiteral("Child")}, true};
    return {
        {QStringLiteral("dosnd"), QStringLiteral("dosnd.DB"),
         {alpha("Parent", 8), longInt("Child"), longInt("school_id"), alpha("School_name", 200), alpha("Region_id", 2),
          alpha("District_id", 8), alpha("Dir_post", 32), alpha("Dir_pib", 80)},
         {pr}},
        {QStringLiteral("dosfac"), QStringLiteral("dosfac.db"),
         {alpha("Parent", 8), longInt("Child"), longInt("school_id"), alpha("Faculty_id", 12), alpha("Faculty_name", 200)},
         {pr}},
        {QStringLiteral("OldSpec"), QStringLiteral("OldSpec.db"),
         {alpha("Speciality", 200), alpha("Speciality_id", 6)},
         {IndexDef{QStringLiteral("pr"), {QStringLiteral("Speciality")}, true}}},
    };
}

QVariant orNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

} // namespace

DosWorkTables::~DosWorkTables() { Close(); }

void DosWorkTables::Close() { db_.close(); }

void DosWorkTables::Create(const QString& folder, const DosData& data) {
    Close();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(kFileName);
    // SQLite keeps its write-ahead log and shared memory in these side files; a log left from an
    // earlier import must not meet the new database.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(path + suffix);
    db_.openFile(path);
    for (const TableDef& def : layouts()) {
        // Matters when the old file could not be removed, since the result of the removal is not
        // checked.
        if (db_.hasTable(def.name)) db_.dropTable(def.name);
        db_.createTable(def);
    }
    Table dosnd(db_, QStringLiteral("dosnd")), dosfac(db_, QStringLiteral("dosfac")), oldSpec(db_, QStringLiteral("OldSpec"));
    Transaction tx(db_);
    // No school_id is given, and null is what marks a row as unmatched in the queries below.
    for (const DosNode& s : data.schools) {
        const DosSchoolName n = ParseDosSchoolName(s.name);
        dosnd.insert({{"Parent", s.parent.left(8)},
                      {"Child", s.child},
                      {"School_name", orNull(n.name.left(200))},
                      {"Region_id", orNull(n.regionId.left(2))},
                      {"District_id", orNull(n.districtId.left(8))},
                      {"Dir_post", orNull(n.headPost.left(32))},
                      {"Dir_pib", orNull(n.headPib.left(80))}});
        // Faculties are reached through their institution, so one whose Parent fits no listed
        // institution gets no row.
        for (const DosNode* f : data.FacultiesOf(s))
            dosfac.insert({{"Parent", f->parent.left(8)}, {"Child", f->child}, {"Faculty_name", orNull(f->name.left(80))}});
    }
    // The parser has already cut the text to 200 characters, so the key stored here equals the
    // text by which the transfer looks up its match.
    for (const QString& speciality : data.Specialities()) oldSpec.insert({{"Speciality", speciality.left(200)}});
    tx.commit();
}

bool DosWorkTables::HasFaculties(const DosKey& school) {
    return db_.scalar(QStringLiteral("select count(*) from dosfac where Parent=:P"), {{"P", SchoolKey(school)}}).toInt() > 0;
}

// Matching again overwrites the old id but leaves the faculty rows alone; Matches() ignores those
// paired under another institution.
void DosWorkTables::MatchSchool(const DosKey& school, int schoolId) {
    db_.exec(QStringLiteral("update dosnd set school_id=:S where Parent=:P and Child=:C"),
             {{"S", schoolId}, {"P", school.first}, {"C", school.second}});
}

void DosWorkTables::UnmatchSchool(const DosKey& school) {
    // Both updates take effect together, so no faculty match outlives that of its institution.
    Transaction tx(db_);
    UnmatchFacultiesOf(SchoolKey(school));
    db_.exec(QStringLiteral("update dosnd set school_id=null where Parent=:P and Child=:C"),
             {{"P", school.first}, {"C", school.second}});
    tx.commit();
}

void DosWorkTables::MatchFaculty(const DosKey& faculty, int schoolId, const QString& facultyId) {
    db_.exec(QStringLiteral("update dosfac set school_id=:S, Faculty_id=:F where Parent=:P and Child=:C"),
             {{"S", schoolId}, {"F", facultyId}, {"P", faculty.first}, {"C", faculty.second}});
}

void DosWorkTables::UnmatchFaculty(const DosKey& faculty) {
    db_.exec(QStringLiteral("update dosfac set school_id=null, Faculty_id=null where Parent=:P and Child=:C"),
             {{"P", faculty.first}, {"C", faculty.second}});
}

void DosWorkTables::UnmatchFacultiesOf(const QString& schoolKey) {
    db_.exec(QStringLiteral("update dosfac set school_id=null, Faculty_id=null where Parent=:P"), {{"P", schoolKey}});
}

int DosWorkTables::UnmatchedFacultyCount(const QString& schoolKey) {
    return db_.scalar(QStringLiteral("select count(*) from dosfac where Parent=:P and Faculty_id is null"), {{"P", schoolKey}})
        .toInt();
}

int DosWorkTables::SpecialityCount() { return db_.scalar(QStringLiteral("select count(*) from OldSpec")).toInt(); }

void DosWorkTables::MatchSpeciality(const QString& speciality, const QString& specialityId) {
    // An empty id is stored as null; otherwise Matches() would report the speciality as matched to
    // nothing.
    db_.exec(QStringLiteral("update OldSpec set Speciality_id=:I where Speciality=:S"), {{"I", orNull(specialityId)}, {"S", speciality}});
}

void DosWorkTables::UnmatchSpeciality(const QString& speciality) {
    db_.exec(QStringLiteral("update OldSpec set Speciality_id=null where Speciality=:S"), {{"S", speciality}});
}

DosMatches DosWorkTables::Matches() {
    DosMatches m;
    // A faculty row knows its institution only by code, so this map leads from the code to the id
    // currently matched.
    QHash<QString, int> bySchoolKey;
    QSqlQuery q = db_.exec(QStringLiteral("select Parent, Child, school_id from dosnd where school_id is not null"));
    while (q.next()) {
        const DosKey key{q.value(0).toString(), q.value(1).toInt()};
        m.schoolIds[key] = q.value(2).toInt();
        bySchoolKey.insert(SchoolKey(key), q.value(2).toInt());
    }
    q = db_.exec(QStringLiteral("select Parent, Child, school_id, Faculty_id from dosfac where Faculty_id is not null"));
    while (q.next()) {
        const auto school = bySchoolKey.constFind(q.value(0).toString());
        // If an institution was matched to 17, a faculty paired under it, and the institution then
        // matched to 25, the faculty row still holds 17 and is skipped. The same happens when the
        // institution has no match.
        if (school == bySchoolKey.constEnd() || q.isNull(2) || *school != q.value(2).toInt()) continue;
        m.facultyIds[{q.value(0).toString(), q.value(1).toInt()}] = q.value(3).toString();
    }
    q = db_.exec(QStringLiteral("select Speciality, Speciality_id from OldSpec where Speciality_id is not null"));
    while (q.next()) m.specialityIds[q.value(0).toString()] = q.value(1).toString();
    return m;
}

} // namespace kv::exchange::imports
