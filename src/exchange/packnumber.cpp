/*
 * Numbers the current node's outgoing packages and puts request versions into the one being
 * composed. A Pack row whose Sent is null marks the open package, and its number is reused until
 * Sent is filled. AddRequestIntoNewPack takes the number from the shared NewPackNumber, not from
 * the table, so that variable must hold the open package's number before the call.
 */
#include "exchange/packnumber.h"

#include "core/util.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/db/values.h"

namespace kv::exchange {

int NewPackNumber = 0;

int CurrentNewPackNumber() { return NewPackNumber; }

namespace {
// The last Pack row of the node: its number and whether it is still being composed (no Sent).
std::pair<int, bool> lastPack(kv::db::Database& db, const QString& node) {
    QSqlQuery q = db.exec(QStringLiteral("select Pack_num, Sent from Pack where Node_out=:node order by Pack_num desc limit 1"),
                          {{QStringLiteral("node"), node}});
    // With no package yet the pair is 0 and not open, so numbering starts at 1.
    if (!q.next()) return {0, false};
    return {q.value(0).toInt(), q.value(1).isNull()};
}
} // namespace

// Writes nothing: if the last package is 7, the result is 7 while it is unsent and 8 once sent.
int PeekNewPackNumber(kv::db::Database& db) {
    const auto [number, open] = lastPack(db, kv::core::CurrentNodeId);
    return open ? number : number + 1;
}

int GetNewPackNumber(kv::db::Database& db) {
    const QString node = kv::core::CurrentNodeId;
    const auto [last, open] = lastPack(db, node);
    if (open) return last;
    const int number = last + 1;
    // Sent is not given, so while it stays null later calls return this same number.
    kv::db::Table(db, QStringLiteral("Pack")).insert({{QStringLiteral("Node_out"), node}, {QStringLiteral("Pack_num"), number}});
    return number;
}

void AddRequestIntoNewPack(kv::db::Database& db, const QString& requestId, int updateId, const QDateTime& updateTime) {
    kv::db::Transaction tr(db);
    const QString time = kv::db::isoDateTime(updateTime);
    const kv::db::Params key{{QStringLiteral("r"), requestId}, {QStringLiteral("u"), updateId}, {QStringLiteral("t"), time}};
    kv::db::Params set = key;
    set.append({QStringLiteral("p"), NewPackNumber});
    const int changed = db.exec(QStringLiteral("update Request set Pack_out=:p where Request_id=:r and Update_id=:u and Update_time=:t"), set)
                            .numRowsAffected();
    // No row matched this exact version, so no Pkcont row is added for it.
    if (changed == 0) return;
    kv::db::Table pkcont(db, QStringLiteral("Pkcont"));
    const QStringList fields{QStringLiteral("Node_id"), QStringLiteral("Pack_num"), QStringLiteral("Request_id"),
                             QStringLiteral("Update_id"), QStringLiteral("Update_time")};
    const QVariantList values{kv::core::CurrentNodeId, NewPackNumber, requestId, updateId, updateTime};
    // Adding the same version to the package again keeps a single Pkcont row.
    if (!pkcont.locate(fields, values)) {
        kv::db::FieldValues row;
        for (int i = 0; i < fields.size(); ++i) row.append({fields.at(i), values.at(i)});
        pkcont.insert(row);
    }
    tr.commit();
}

} // namespace kv::exchange
