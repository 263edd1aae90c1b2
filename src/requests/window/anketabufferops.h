#pragma once
// Questionnaires carried from one request to another through the process-wide AnketaBuffer.

#include "platform/db/listquery.h"
#include "requests/requestops.h"

#include <QList>
#include <QSqlRecord>

#include <optional>

namespace kv::requests {

// The distinction code a pasted questionnaire gets in a request of document type `okr`.
QString PastedDpClass(int okr, const QString& dpClass);

// Replaces the buffer's records by the given rows of the list (their photos read by key).
void CopyAnketas(const kv::db::ListQuery& list, const QList<int>& rows);

// Adds every buffered record to the open block as a new questionnaire; a record from the version
// `current` stands on asks first, and No ends the paste. The number of rows written.
struct PasteResult {
    int written = 0;
    bool stopped = false;
};
PasteResult PasteAnketas(const VersionKey& openBlock, int okr, const std::optional<QSqlRecord>& current);

} // namespace kv::requests
