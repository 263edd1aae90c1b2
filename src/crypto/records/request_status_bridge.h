#pragma once
// What the request signing uses of the request module: its status, caption and status broadcast,
// reached through these few functions so the signing code names them in one place.

#include <QDateTime>
#include <QSqlRecord>
#include <QString>

#include <cstdint>

namespace kv::crypto::records::bridge {

inline constexpr int rsSigned = 2;

// The request module's status of the request's last block; -1 when the request has no row.
int GetRequestStatus(const QString& requestId);
// The one-line caption without the operation mark.
QString GetRequestCaption(const QSqlRecord& request);

using NotifyHook = void (*)(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                            uint8_t tabMask, bool reposition);
// Tests see every status broadcast through this hook as well.
void SetNotifyRequestStatusHook(NotifyHook hook);
// The request module's broadcast to every open window that shows requests.
void NotifyRequestStatus(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                         uint8_t tabMask, bool reposition);

}  // namespace kv::crypto::records::bridge
