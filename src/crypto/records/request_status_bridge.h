#pragma once
// What the request signing needs of the request module (status, caption, the status broadcast)
// while that module is being built: minimal stand-ins with the same arguments. Replace each with
// the request module's GetRequestStatus, GetRequestCaption and NotifyRequestStatus.

#include <QDateTime>
#include <QSqlRecord>
#include <QString>

#include <cstdint>

namespace kv::crypto::records::bridge {

inline constexpr int rsSigned = 2;

// The last block's Update_id shifted left by 8, with rsSigned when its Sign_id is not null; -1 when
// the request has no row. (The other status bits are not needed by the signing.)
int GetRequestStatus(const QString& requestId);
// The one-line caption without the operation mark.
QString GetRequestCaption(const QSqlRecord& request);

using NotifyHook = void (*)(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                            uint8_t tabMask, bool reposition);
// Until the broadcasts exist, a hook (tests record the calls); nothing happens without one.
void SetNotifyRequestStatusHook(NotifyHook hook);
void NotifyRequestStatus(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                         uint8_t tabMask, bool reposition);

}  // namespace kv::crypto::records::bridge
