#include "versioninfo.h"

#include "error.h"
#include "kv_version.h"

#include <QStringList>

namespace kv::sys {

bool ReadVersionInfo(TFileVersionInfo& info) {
    info.ProductName = QStringLiteral(KV_PRODUCT_NAME);
    info.CompanyName = QString::fromUtf8(KV_COMPANY_NAME);
    info.FileDescription = QString::fromUtf8(KV_FILE_DESCRIPTION);
    ParseFileVersion(QStringLiteral(KV_FILE_VERSION), info);
    return true;
}

void ParseFileVersion(const QString& text, TFileVersionInfo& info) {
    const QStringList parts = text.split('.');
    int numbers[4] = {};
    bool ok = parts.size() == 4;
    for (int i = 0; ok && i < 4; ++i) numbers[i] = parts[i].toInt(&ok);
    if (!ok) throw KvError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    info.FileVersion = text;
    info.Major = numbers[0];
    info.Minor = numbers[1];
    info.Release = numbers[2];
    info.Build = numbers[3];
}

QString ProgramVersionTag() {
    TFileVersionInfo v;
    if (!ReadVersionInfo(v)) return {};
    return (QStringLiteral("KV") + QString::number(v.Major) + QString::number(v.Minor) + QString::number(v.Release) +
            QString::number(v.Build))
        .left(6);
}

} // namespace kv::sys
