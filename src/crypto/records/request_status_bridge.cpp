#include "crypto/records/request_status_bridge.h"

#include "requests/broadcasts.h"
#include "requests/requeststatus.h"

namespace kv::crypto::records::bridge {
namespace {
NotifyHook gNotify = nullptr;
}

static_assert(rsSigned == kv::requests::rsSigned);

int GetRequestStatus(const QString& requestId) { return kv::requests::GetRequestStatus(requestId); }

QString GetRequestCaption(const QSqlRecord& request) { return kv::requests::GetRequestCaption(request, false); }

void SetNotifyRequestStatusHook(NotifyHook hook) { gNotify = hook; }

void NotifyRequestStatus(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                         uint8_t tabMask, bool reposition) {
  kv::requests::NotifyRequestStatus(schoolId, requestId, updateId, updateTime, tabMask, reposition);
  if (gNotify) gNotify(schoolId, requestId, updateId, updateTime, tabMask, reposition);
}

}  // namespace kv::crypto::records::bridge
