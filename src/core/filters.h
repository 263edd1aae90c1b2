#pragma once
// The filter records that the filter dialogs return and the list windows keep: the dialog's state,
// the SQL pieces a list query takes over, the values of the parameters those pieces name, and a
// readable description. Typed text never enters the SQL pieces; it travels in `Params`.
//
// The typed texts and the description are cut to the record's widths (CutToWidths); the SQL
// pieces are kept whole, since a cut condition would be broken SQL.

#include "platform/db/database.h"

#include <QDate>
#include <QString>

#include <cstdint>

namespace kv::core {

inline constexpr int kFilterPieceWidth = 250;

struct TRequestFilter {
    qint16 OkrIndex = -1;         // position in the document type list, -1 none
    qint16 FacultyIndex = -1;     // position in the faculty list, -1 none
    qint16 SignStatusIndex = -1;  // 0 "Непідписана", 1 "Підписана", 2 "Скасована", -1 none
    qint16 SendIndex = -1;        // 0 "Невідіслана", 1 "Відіслана", -1 none
    QDate CertificatedFrom, CertificatedTo;  // null when empty
    QString Group;                // up to 100, as typed
    QString SpecCode;             // up to 200
    QString Qual;                 // up to 200, as typed
    QDate TerminFrom, TerminTo;
    QString Pib;                  // up to 80, as typed
    QString Condition;            // " and ..." parts for the WHERE clause
    QString ExtraTables;          // ", table alias" parts for the FROM list
    QString JoinCondition;        // " and ..." parts joining those tables
    QString Description;          // up to 250
    kv::db::Params Params;        // GroupMask, QualMask, PibMask as the condition names them

    void CutToWidths();
};

struct TAnketaFilter {
    QString Pib;                       // up to 80, as typed
    std::uint8_t SexIndex = 255;       // 0 "Чоловік", 1 "Жінка", 255 none
    QDate BirthdayFrom, BirthdayTo;
    std::uint8_t PersDocTypeIndex = 255;  // 0 "Паспорт", 1 "Свідоцтво про народження", 2 "Військовий квиток"
    QString Seria;                     // up to 20
    QString Number;                    // up to 20
    QDate StudyBeginFrom, StudyBeginTo;
    QDate StudyEndFrom, StudyEndTo;
    std::uint8_t DpClassIndex = 255;   // position in the distinction list, 255 none
    bool Contract = false;
    QString Condition;                 // " and ..." parts on the questionnaire table's columns
    QString Description;               // up to 250
    kv::db::Params Params;             // PibMask, SeriaMask, NumberMask

    void CutToWidths();
};

struct TSchoolFilter {
    std::uint8_t ZakladTypeIndex = 255;
    QString FullName;   // up to 200
    QString ShortName;  // up to 200
    QString PIB;        // up to 80
    std::uint8_t RegionIndex = 255;
    std::uint8_t DistrictIndex = 255;
    std::uint8_t MinistryIndex = 255;
    QString SQLCondition;  // " and ..." parts, empty when nothing was chosen
    QString Description;   // up to 250

    void CutToWidths();
};

// The values of NnameMask, LocalNameMask and DirPibMask built from the record's typed names by
// the pattern rule; a name left empty gives no parameter.
kv::db::Params SchoolFilterParams(const TSchoolFilter& filter);

} // namespace kv::core
