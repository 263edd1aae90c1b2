#pragma once
// Shared records of the program: the questionnaire record that carries questionnaires between
// requests, the preference record, the current node's name and the constant file lists.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv::core {

// One questionnaire version as fixed fields named after the Anketa columns; no questionnaire
// identifier (a questionnaire pasted from it gets a new one).
class TAnketa {
public:
    TAnketa() = default;
    virtual ~TAnketa() = default;

    QString Request_id;      // at most 12
    qint32 Update_id = 0;
    QDateTime Update_time;
    QString Oper;            // one character: "0" added, "1" changed, "2" cancelled
    QString Pib;             // at most 80, parts joined by PibSeparator
    QString Sex;             // one character
    QDate Birthday;
    QString Dp_class;        // at most 2
    QString Pers_doc_type;   // one character
    QString Pers_doc_seria;  // at most 10
    QString Pers_doc_num;    // at most 10
    QString Ipn;             // at most 10
    QByteArray Photo;        // the photo as JPEG bytes, owned by the record
    QDate Study_begin;
    QDate Study_end;
    QString Payment;         // one character: "0" state order, "1" contract
    QString History;         // one character: "0" current, "1" superseded
    QString HostelNumber;    // at most 50

    // Cuts every text to its field's width, as copying a value in does.
    void CutToWidths();
};

struct TPreference {
    qint32 TitleHeight = 50;  // millimetres from the top of the page to a printout's heading
};

// Which empty fields the incomplete-data report looks for.
enum NonDataField : std::uint8_t { ndPhoto = 1, ndIpn = 2, ndPersDoc = 4 };

extern std::vector<std::unique_ptr<TAnketa>> AnketaBuffer;
extern TPreference Preference;
extern QString CurrentNodeName;
extern std::uint8_t NonDataFields;

inline const QString kNodeNotSetName = QStringLiteral("? Даний вузол - ще не заданий");

// The 17 files of a request package, in this order.
const QStringList& PackFiles();
// The 8 dictionary tables and their masks, in the same order.
const QStringList& DictTables();
const QStringList& DictMasks();

} // namespace kv::core
