#pragma once
// The work tables of the DOS-era import: `dosnd` (institutions), `dosfac` (faculties) and `OldSpec`
// (speciality texts) with the matches the operator makes, in a work database of its own in the
// import work folder. They are made afresh for every import and go with the folder.

#include "exchange/imports/dosimport.h"
#include "platform/db/database.h"

#include <QString>

namespace kv::exchange::imports {

class DosWorkTables {
public:
    static inline const QString kFileName = QStringLiteral("dosimport.sqlite");

    DosWorkTables() = default;
    ~DosWorkTables();
    DosWorkTables(const DosWorkTables&) = delete;
    DosWorkTables& operator=(const DosWorkTables&) = delete;

    // Makes `folder` when missing, replaces the work tables there and fills them from `data`:
    // every institution, the faculties of each, and the distinct speciality texts of the requests
    // shown. Throws KvError (a database error; two nodes under one key).
    void Create(const QString& folder, const DosData& data);
    void Close();
    bool IsOpen() const { return db_.isOpen(); }
    kv::db::Database& Db() { return db_; }

    // The key of an institution's faculties: its code, at most 8 characters (the width of Parent).
    static QString SchoolKey(const DosKey& school) { return DosNodeCode(school.first, school.second).left(8); }

    bool HasFaculties(const DosKey& school);
    void MatchSchool(const DosKey& school, int schoolId);
    // Clears the institution's match and every faculty match under it.
    void UnmatchSchool(const DosKey& school);
    void MatchFaculty(const DosKey& faculty, int schoolId, const QString& facultyId);
    void UnmatchFaculty(const DosKey& faculty);
    void UnmatchFacultiesOf(const QString& schoolKey);
    int UnmatchedFacultyCount(const QString& schoolKey);
    int SpecialityCount();
    void MatchSpeciality(const QString& speciality, const QString& specialityId);
    void UnmatchSpeciality(const QString& speciality);

    // The matches as the transfer takes them. A faculty counts only under the institution it was
    // paired within.
    DosMatches Matches();

private:
    kv::db::Database db_;
};

} // namespace kv::exchange::imports
