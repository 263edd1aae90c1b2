#pragma once
// The request package: its name and volumes, its 17 entries, "Pack.ini", the package text that
// Sign_out covers, and the encryption header.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv::crypto { class TCrypto; }

namespace kv::exchange {

// A request version as the package text names it.
struct PackVersion {
    QString requestId;
    int updateId = 0;
    QDateTime updateTime;
};

// "dd.mm.yyyy hh:nn:ss", 24-hour, whole seconds, whatever the locale.
QString PackTimeText(const QDateTime& time);
// The instant a package is stamped with: the current time in whole seconds.
QDateTime PackStampNow();

// Node_out, the number and Sent without separators, then ";id,update_id,update_time" per version.
QString PackageText(const QString& nodeOut, int packNumber, const QDateTime& sent, const QList<PackVersion>& versions);

// The 17 archive entries in the order they are written.
const QStringList& PackEntries();

// "Pack.ini" as its bytes: cp1251, CRLF, section PACK and the six keys in order.
struct PackIni {
    int num = 0;
    QString created, node, sendagent, fname, signout;
};
QByteArray PackIniBytes(const PackIni& ini);

// The package's numbered volume files present in `folder` (name base + "." + digits), by number.
QStringList PackVolumes(const QString& folder, const QString& packName);

// Zips the 17 files of `workDir` into the volumes of `archive` (the ".rkv" name) beside it.
QStringList WritePackVolumes(const QString& workDir, const QString& archive);

// Fills the header's magic and version tag and encrypts the volumes of `fileName` in place.
bool EncryptPackFile(const kv::crypto::TCrypto& crypto, const QString& fileName, const QString& password);

} // namespace kv::exchange
