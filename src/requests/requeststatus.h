#pragma once
// What state a request is in, read from its last change block, and the one-line caption and the
// description lines of a request or a questionnaire row.

#include "platform/db/table.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;

namespace kv::requests {

// Bits of a request status; the block number sits above bit 8 (status / 256). -1: no such request.
using RequestStatus = qint32;
inline constexpr RequestStatus rsForeignSign = 1;
inline constexpr RequestStatus rsSigned = 2;
inline constexpr RequestStatus rsInPack = 4;
inline constexpr RequestStatus rsSent = 8;
inline constexpr RequestStatus rsCancelled = 16;
inline constexpr RequestStatus rsChanged = 32;

inline int StatusBlock(RequestStatus s) { return s < 0 ? -1 : s / 256; }
inline bool HasFlag(RequestStatus s, RequestStatus flag) { return s >= 0 && (s & flag) != 0; }

// Status of the request's last block (highest Update_id, then latest Update_time, so an open
// block wins). The row examined is returned in `lastRow` when asked for.
RequestStatus GetRequestStatus(const QString& requestId, QSqlRecord* lastRow = nullptr);
QString GetRequestStatusText(RequestStatus status);
// Enabled state of a window's edit, delete and sign buttons and the delete button's caption;
// any of them may be null.
void SetRequestButtons(RequestStatus status, QAbstractButton* edit, QAbstractButton* del, QAbstractButton* sign);

// A date-time read from a table (QDateTime) or from a list query (its stored text).
QDateTime AsDateTime(const QVariant& v);

// Whether the row's key (Request_id, Update_id, Update_time) is that of `other`.
bool SameVersion(const QSqlRecord& a, const QSqlRecord& b);

// One-line caption of a request row of any dataset; "certificated" and "okr" are required
// (KvError when missing), every other column is used when present.
QString GetRequestCaption(const QSqlRecord& row, bool withOper);

// Where GetRequestRekv looks things up and what it adds.
struct RekvSources {
    const kv::db::Table* signs = nullptr;
    const kv::db::Table* agents = nullptr;
    const kv::db::Table* faculties = nullptr;
    const kv::db::Table* schools = nullptr;
    bool withCounts = false;
    bool blockOnly = false;
    bool withSchool = false;
    QString tablePrefix;  // before "anketa" in the counting query: "" or "p"
};
// The description lines of a request row (cleared first; an empty row leaves them empty).
void GetRequestRekv(const QSqlRecord& row, QStringList& lines, const RekvSources& from);
// The description lines of a questionnaire row; the photo is shown in `image` (hidden when none).
void GetAnketaRekv(const QSqlRecord& row, const QVariant& photo, QStringList& lines, QLabel* image, const QString& okr);

} // namespace kv::requests
