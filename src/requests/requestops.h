#pragma once
// Operations on requests as whole units: create, edit the requisites, delete or cancel, take out
// of the package being composed, unsign, and undo a questionnaire operation or a change block.
// Each checks the request's state itself, asks its question and shows its dialog first, then
// writes in one transaction (whole or not at all), then broadcasts the change.

#include "core/filters.h"
#include "platform/db/listquery.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>

#include <optional>

class QWidget;

namespace kv::requests {

using kv::core::TAnketaFilter;
using kv::core::TRequestFilter;

// A request version's key.
struct VersionKey {
    QString requestId;
    int updateId = 0;
    QDateTime updateTime;
};
VersionKey KeyOf(const QSqlRecord& row);
std::optional<QSqlRecord> FindRequestVersion(const VersionKey& key);
// Every field of a row read from `table` as the values to write it again.
QList<std::pair<QString, QVariant>> RowValues(const QSqlRecord& row, const QString& table);
// An empty row with every field of `table`.
QSqlRecord EmptyRow(const QString& table);

// The new request's id, or empty when the dialog was not confirmed.
QString AddRequest(int schoolId, kv::db::ListQuery* list, const TRequestFilter* filter, bool askToOpen,
                   const QString& extraText, const std::optional<QString>& sortField = std::nullopt);
// False when the version is missing, the last block is cancelled, or the user declined.
bool ZminRequest(const VersionKey& key, kv::db::ListQuery* list);
// 0 nothing done, 1 cancelled, 2 deleted.
int DeleteRequest(const VersionKey& key);
void RemoveRequestFromPack(const VersionKey& key, unsigned char dataPathTabs, bool reposition);
// True when the version was unsigned: it must be the request's last block, signed and not in a
// package (take it out first).
bool UnsignRequest(const VersionKey& key, bool reposition);
// `version`: a row of the history list (anketa_id, request_id, update_id, update_time, Oper, Pib).
bool CancelAnketaOper(const QSqlRecord& version, kv::db::ListQuery* list, const TAnketaFilter* filter,
                      const std::optional<QString>& sortField = std::nullopt);
bool CancelRequestBlock(const VersionKey& key);

} // namespace kv::requests
