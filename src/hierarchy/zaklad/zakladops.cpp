/*
 * Database commands behind the institution list and the structure dialog, plus the unpacking of a
 * registry archive. Each writing command opens its own transaction and ends it with a commit, so a
 * refusal thrown on the way leaves before the commit. Names pass through StructName before a
 * transaction is opened, key dates are brought to the stored text form before they are compared,
 * and group keys get a separate condition when there is no faculty. Refusals reach the caller as
 * KvError.
 */
#include "hierarchy/zaklad/zakladops.h"

#include "crypto/Rnd32.h"
#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/text/qt_text.h"
#include "platform/zip/zip_reader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

namespace kv::hierarchy {

namespace {

// A key date as the table stores it, whether it came from a table (QDate) or a list (text).
QVariant storedDate(const QVariant& v) {
    // Keys are compared as text, so each form must end as yyyy-MM-dd: a QDateTime loses its time
    // part, and a text such as "2024-03-05T00:00:00" is cut to its first ten characters,
    // "2024-03-05".
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date().toString(Qt::ISODate);
    return v.toString().left(10);
}

QString newId() { return QString::fromStdString(kv::crypto::GenerateRandomId(12)); }

// The faculty condition of a Groups key: a NULL Faculty_id never equals a bound value.
QString facultyCondition(const QString& facultyId, kv::db::Params& p) {
    // The parameter is appended only when the returned text contains :Fid, which keeps the list in
    // step with the placeholders. An empty id stands for NULL and needs "is null", because "="
    // with NULL is never true in SQL.
    if (facultyId.isEmpty()) return QStringLiteral("Faculty_id is null");
    p << std::pair{QStringLiteral("Fid"), QVariant(facultyId)};
    return QStringLiteral("Faculty_id=:Fid");
}

} // namespace

bool SchoolExists(kv::db::Database& db, int schoolId) {
    return db.scalar(QStringLiteral("select count(*) from School where School_id=:Sid"), {{QStringLiteral("Sid"), schoolId}}).toInt() > 0;
}

QString LatestSchoolName(kv::db::Database& db, int schoolId) {
    // Dates kept as ISO text sort chronologically, so descending order puts the latest version
    // first.
    return db
        .scalar(QStringLiteral("select Nname from School where School_id=:Sid order by School_date desc limit 1"),
                {{QStringLiteral("Sid"), schoolId}})
        .toString();
}

void DeleteSchool(kv::db::Database& db, int schoolId, const QVariant& schoolDate) {
    kv::db::Transaction t(db);
    // The count ignores the version date: one request blocks the deletion of every version of the
    // institution. It runs in the same transaction as the delete, and the throw comes before any
    // row is touched.
    const int requests =
        db.scalar(QStringLiteral("select count(*) from Request where School_id=:Sid"), {{QStringLiteral("Sid"), schoolId}}).toInt();
    if (requests > 0) throw KvError(kSchoolHasRequests);
    db.exec(QStringLiteral("delete from School where School_id=:Sid and School_date=:Sdate"),
            {{QStringLiteral("Sid"), schoolId}, {QStringLiteral("Sdate"), storedDate(schoolDate)}});
    t.commit();
}

QString StructName(const QString& typed) {
    // The whole typed text is checked before the cut, so a character outside Windows-1251 at
    // position 230 is still refused although only the first 200 would be kept.
    if (!kv::text::isCp1251(typed)) throw KvError(kNameNotCp1251);
    return typed.left(kStructNameLength);
}

QString AddFaculty(kv::db::Database& db, int schoolId, const QString& name) {
    const QString fname = StructName(name);
    const QString id = newId();
    kv::db::Transaction t(db);
    // An empty name is stored as NULL, not as an empty string; the rename commands do the same.
    db.exec(QStringLiteral("insert into Faculty (School_id, Faculty_id, Faculty_date, Fname, Faculty_code, History) "
                           "values (:Sid, :Fid, :Fdate, :Fname, null, '0')"),
            {{QStringLiteral("Sid"), schoolId},
             {QStringLiteral("Fid"), id},
             {QStringLiteral("Fdate"), QDate::currentDate().toString(Qt::ISODate)},
             {QStringLiteral("Fname"), fname.isEmpty() ? QVariant() : QVariant(fname)}});
    t.commit();
    return id;
}

void RenameFaculty(kv::db::Database& db, int schoolId, const QString& facultyId, const QVariant& facultyDate, const QString& name) {
    const QString fname = StructName(name);
    kv::db::Transaction t(db);
    // The date is part of the key, so other versions of the same faculty keep their names.
    db.exec(QStringLiteral("update Faculty set Fname=:Fname where School_id=:Sid and Faculty_id=:Fid and Faculty_date=:Fdate"),
            {{QStringLiteral("Fname"), fname.isEmpty() ? QVariant() : QVariant(fname)},
             {QStringLiteral("Sid"), schoolId},
             {QStringLiteral("Fid"), facultyId},
             {QStringLiteral("Fdate"), storedDate(facultyDate)}});
    t.commit();
}

void DeleteFaculty(kv::db::Database& db, int schoolId, const QString& facultyId, const QVariant& facultyDate) {
    kv::db::Transaction t(db);
    // The faculty id alone is counted, without School_id, while the delete below needs the full
    // key of institution, faculty and date.
    const int requests =
        db.scalar(QStringLiteral("select count(*) from Request where Faculty_id=:Fid"), {{QStringLiteral("Fid"), facultyId}}).toInt();
    if (requests > 0) throw KvError(kFacultyHasRequests);
    db.exec(QStringLiteral("delete from Faculty where School_id=:Sid and Faculty_id=:Fid and Faculty_date=:Fdate"),
            {{QStringLiteral("Sid"), schoolId}, {QStringLiteral("Fid"), facultyId}, {QStringLiteral("Fdate"), storedDate(facultyDate)}});
    t.commit();
}

QString AddGroup(kv::db::Database& db, int schoolId, const QString& facultyId, const QString& name) {
    const QString gname = StructName(name);
    const QString id = newId();
    kv::db::Transaction t(db);
    db.exec(QStringLiteral("insert into Groups (School_id, Faculty_id, Group_id, Group_name) values (:Sid, :Fid, :Gid, :Gname)"),
            {{QStringLiteral("Sid"), schoolId},
             {QStringLiteral("Fid"), facultyId.isEmpty() ? QVariant() : QVariant(facultyId)},
             {QStringLiteral("Gid"), id},
             {QStringLiteral("Gname"), gname.isEmpty() ? QVariant() : QVariant(gname)}});
    t.commit();
    return id;
}

void RenameGroup(kv::db::Database& db, int schoolId, const QString& facultyId, const QString& groupId, const QString& name) {
    const QString gname = StructName(name);
    kv::db::Params p{{QStringLiteral("Gname"), gname.isEmpty() ? QVariant() : QVariant(gname)},
                     {QStringLiteral("Sid"), schoolId},
                     {QStringLiteral("Gid"), groupId}};
    // This has to run before the statement is executed, because it may add Fid to p. The text put
    // in place of %1 is one of two fixed conditions; the id itself travels as a bound value.
    const QString faculty = facultyCondition(facultyId, p);
    kv::db::Transaction t(db);
    db.exec(QStringLiteral("update Groups set Group_name=:Gname where School_id=:Sid and %1 and Group_id=:Gid").arg(faculty), p);
    t.commit();
}

void DeleteGroup(kv::db::Database& db, int schoolId, const QString& facultyId, const QString& groupId) {
    kv::db::Params p{{QStringLiteral("Sid"), schoolId}, {QStringLiteral("Gid"), groupId}};
    const QString faculty = facultyCondition(facultyId, p);
    kv::db::Transaction t(db);
    db.exec(QStringLiteral("delete from Groups where School_id=:Sid and %1 and Group_id=:Gid").arg(faculty), p);
    t.commit();
}

bool UnpackRegistryArchive(const QString& archive, const QString& dir) {
    QDir().mkpath(dir);
    // Earlier copies go first because the result below depends only on whether rschool.db exists:
    // a leftover would make an archive without a registry look successful. Names are compared
    // without case, so "RSCHOOL.DB" is removed too.
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files))
        if (fi.fileName().compare(QLatin1String("rschool.db"), Qt::CaseInsensitive) == 0 ||
            fi.fileName().compare(QLatin1String("rschool.px"), Qt::CaseInsensitive) == 0)
            QFile::remove(fi.absoluteFilePath());
    try {
        auto zip = kv::zip::ZipReader::open(QFile::encodeName(archive).toStdString());
        zip.extractMatching(QFile::encodeName(dir).toStdString(), {"rschool.db", "rschool.px"});
    } catch (const kv::zip::ZipError& e) {
        // Zip errors are turned into KvError, the type used for the other refusals here, so
        // callers need not know the zip layer.
        throw KvError(QString::fromUtf8(e.what()));
    }
    return !kv::sys::findFileNoCase(dir, QStringLiteral("rschool.db")).isEmpty();
}

} // namespace kv::hierarchy
