#include "versioninfo.h"

#include "kv_version.h"

#include <QStringList>

namespace kv::sys {

bool ReadVersionInfo(TFileVersionInfo& info) {
    info.FileVersion = QStringLiteral(KV_FILE_VERSION);
    info.ProductName = QStringLiteral(KV_PRODUCT_NAME);
    info.CompanyName = QString::fromUtf8(KV_COMPANY_NAME);
    info.FileDescription = QString::fromUtf8(KV_FILE_DESCRIPTION);
    const QStringList parts = info.FileVersion.split('.');
    info.Major = parts.value(0).toInt();
    info.Minor = parts.value(1).toInt();
    info.Release = parts.value(2).toInt();
    info.Build = parts.value(3).toInt();
    return true;
}

QString ProgramVersionTag() {
    TFileVersionInfo v;
    if (!ReadVersionInfo(v)) return {};
    return (QStringLiteral("KV") + QString::number(v.Major) + QString::number(v.Minor) + QString::number(v.Release) +
            QString::number(v.Build))
        .left(6);
}

} // namespace kv::sys
