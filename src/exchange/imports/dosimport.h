#pragma once
// Data of the DOS-era program: the node table `nd` (institutions, faculties, requests) and the
// persons table `dp` of one folder, the packed texts of their names, the matches the operator
// makes, and the transfer into new unsigned requests.

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace kv::core { class TdmData; }

namespace kv::exchange::imports {

// The code by which a node's children name it as their Parent.
QString DosNodeCode(const QString& parent, int child);

struct DosSchoolName {
    QString name, headPib, headPost, regionId, districtId;
};
struct DosRequestName {
    QString typeCode, speciality, qual, note, issueDate, printType, year;
};
struct DosDocument {
    QString type, seria, number;
};
DosSchoolName ParseDosSchoolName(const QString& packed);
DosRequestName ParseDosRequestName(const QString& packed);
DosDocument ParseDosDocument(const QString& sv);

struct DosNode {
    QString parent;
    int child = 0;
    QString name;  // converted from the OEM code page
    QString code() const { return DosNodeCode(parent, child); }
};
struct DosPerson {
    QString nd;
    int ngroup = 0;
    std::optional<double> pn;
    QString sv, pib;  // converted
    QDate bdate;
    QString sex, dclass;
};

class DosData {
public:
    // Reads `nd` and `dp` beside the chosen file (names found without regard to case). Throws
    // KvError "Помилка обробки пакету!" for a missing or damaged table.
    static DosData Read(const QString& chosenFile);

    QList<DosNode> schools;    // NDType "3" or "4", in table order
    QList<DosNode> faculties;  // "5"
    QList<DosNode> requests;   // "6"
    QList<DosPerson> persons;

    QList<const DosNode*> FacultiesOf(const DosNode& school) const;
    // The requests filed under a faculty or, for an institution without faculties, under it.
    QList<const DosNode*> RequestsOf(const QString& code) const;
    QList<const DosPerson*> PersonsOf(const DosNode& request) const;  // ordered by PIB
    // Distinct non-empty speciality texts of the requests that are shown, in order of appearance.
    QStringList Specialities() const;

    // Indexes the lists by parent code and by request, so the look-ups above need not walk them;
    // Read does it. The lists must not change afterwards.
    void BuildIndex();

private:
    bool indexed_ = false;
    QHash<QString, QList<int>> facultiesByParent_, requestsByParent_;
    QHash<QPair<QString, int>, QList<int>> personsByRequest_;
};

// Work-table keys: an institution or faculty by Parent and Child.
using DosKey = QPair<QString, int>;
inline DosKey KeyOf(const DosNode& n) { return {n.parent, n.child}; }

struct DosMatches {
    QMap<DosKey, int> schoolIds;          // dosnd.school_id
    QMap<DosKey, QString> facultyIds;     // dosfac.Faculty_id
    QMap<QString, QString> specialityIds;      // OldSpec.Speciality_id
};

struct DosTransferResult {
    int requests = 0;
    int ankets = 0;
    QList<int> schools;  // institutions that received requests
};

// Writes one new unsigned request per DOS request of every matched institution or faculty, with
// one questionnaire per person, in one transaction. A value that does not convert (type code,
// issue date, year) rolls all back: KvError "Помилка обробки пакету!" with the request and value.
DosTransferResult TransferDosData(const DosData& data, const DosMatches& matches, kv::core::TdmData& dm);

} // namespace kv::exchange::imports
