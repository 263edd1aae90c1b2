#pragma once
// What the institution list and the structure dialog change in the database: an institution's
// version, its faculties and its groups (a group whose Faculty_id is NULL belongs to the whole
// institution), and the unpacking of a registry archive. Each change is one transaction and
// throws KvError with the message the operator sees.

#include <QString>
#include <QVariant>

namespace kv::db { class Database; }

namespace kv::hierarchy {

inline const QString kSchoolNotFound = QStringLiteral("Навчальний заклад не знайдено!");
inline const QString kSchoolHasRequests = QStringLiteral("Вилучення закладу неможливе, оскільки для нього існують заявки!");
inline const QString kFacultyHasRequests = QStringLiteral("Вилучення закладу факультету, оскільки для нього існують заявки!");
inline const QString kNoRegistryInArchive = QStringLiteral("В даному архіві відсутній реєстр навчальних закладів!");
inline const QString kNameNotCp1251 =
    QStringLiteral("Назва містить символи, яких немає в кодуванні Windows-1251! Змініть назву.");

// What the input boxes take and what the tables keep of a name.
inline constexpr int kStructInputLength = 255;
inline constexpr int kStructNameLength = 200;

bool SchoolExists(kv::db::Database& db, int schoolId);
// Nname of the institution's last version in key order (its latest School_date); empty when none.
QString LatestSchoolName(kv::db::Database& db, int schoolId);
// Deletes only the version (School_id, School_date); faculties, groups and qualifications stay.
// Refused with kSchoolHasRequests while any Request row of any version names the institution.
void DeleteSchool(kv::db::Database& db, int schoolId, const QVariant& schoolDate);

// The typed name as a table keeps it: its first 200 characters; kNameNotCp1251 for a name that
// the exchange formats cannot carry.
QString StructName(const QString& typed);

// Each returns the new row's 12-character identifier.
QString AddFaculty(kv::db::Database& db, int schoolId, const QString& name);
void RenameFaculty(kv::db::Database& db, int schoolId, const QString& facultyId, const QVariant& facultyDate, const QString& name);
// Refused with kFacultyHasRequests while any Request row of any institution names the faculty;
// the faculty's groups stay.
void DeleteFaculty(kv::db::Database& db, int schoolId, const QString& facultyId, const QVariant& facultyDate);

// `facultyId` empty: a group of the whole institution.
QString AddGroup(kv::db::Database& db, int schoolId, const QString& facultyId, const QString& name);
void RenameGroup(kv::db::Database& db, int schoolId, const QString& facultyId, const QString& groupId, const QString& name);
void DeleteGroup(kv::db::Database& db, int schoolId, const QString& facultyId, const QString& groupId);

// Makes `dir` when missing, removes an earlier registry from it, and unpacks only "rschool.db"
// and "rschool.px" (any letter case) from the archive through the zip layer's safe extraction.
// True when "rschool.db" is there afterwards. Throws KvError for an unreadable or hostile archive.
bool UnpackRegistryArchive(const QString& archive, const QString& dir);

} // namespace kv::hierarchy
