#include "crypto/records/request_status_bridge.h"

#include "core/checkfields.h"
#include "core/dmudata.h"

namespace kv::crypto::records::bridge {
namespace {
NotifyHook gNotify = nullptr;
}

int GetRequestStatus(const QString& requestId) {
  const auto last = core::dmData->tblRequest.lastInRange({requestId});
  if (!last) return -1;
  int status = last->value(QStringLiteral("Update_id")).toInt() << 8;
  const QVariant sign = last->value(QStringLiteral("Sign_id"));
  if (!sign.isNull() && !sign.toString().isEmpty()) status |= rsSigned;
  return status;
}

QString GetRequestCaption(const QSqlRecord& request) { return core::CheckFieldsRequestCaption(request); }

void SetNotifyRequestStatusHook(NotifyHook hook) { gNotify = hook; }

void NotifyRequestStatus(int schoolId, const QString& requestId, int updateId, const QDateTime& updateTime,
                         uint8_t tabMask, bool reposition) {
  if (gNotify) gNotify(schoolId, requestId, updateId, updateTime, tabMask, reposition);
}

}  // namespace kv::crypto::records::bridge
