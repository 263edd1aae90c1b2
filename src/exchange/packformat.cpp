/*
 * Fixes the outward form of a request package: the text that is signed, the entry list, the bytes
 * of Pack.ini and the numbered volume files. The functions keep no state between calls, apart from
 * the shared PackageHeader that EncryptPackFile fills before encoding. WritePackVolumes comes
 * before EncryptPackFile, which works on the volumes already written.
 */
#include "exchange/packformat.h"

#include "crypto/component/Cryptography.h"
#include "crypto/component/package_header.h"
#include "platform/system/versioninfo.h"
#include "platform/text/qt_text.h"
#include "platform/zip/zip_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace kv::exchange {

QString PackTimeText(const QDateTime& time) { return kv::text::dateTimeText(time); }

QDateTime PackStampNow() {
    const QDateTime now = QDateTime::currentDateTime();
    // Rebuilding the time drops the milliseconds, so the stamp equals what its text form shows.
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

// Node "AB" and number 7 begin the text as "AB7", directly followed by the time. The versions are
// taken in list order, so another order gives another text and a signature over the first no
// longer fits.
QString PackageText(const QString& nodeOut, int packNumber, const QDateTime& sent, const QList<PackVersion>& versions) {
    QString text = nodeOut + QString::number(packNumber) + PackTimeText(sent);
    for (const PackVersion& v : versions)
        text += ';' + v.requestId + ',' + QString::number(v.updateId) + ',' + PackTimeText(v.updateTime);
    return text;
}

const QStringList& PackEntries() {
    static const QStringList entries{
        QStringLiteral("Pack.ini"),    QStringLiteral("pAgent.db"),   QStringLiteral("pAgent.mb"),  QStringLiteral("pAgent.px"),
        QStringLiteral("pAnketa.db"),  QStringLiteral("pAnketa.mb"),  QStringLiteral("pFaculty.db"), QStringLiteral("pNode.db"),
        QStringLiteral("pNode.px"),    QStringLiteral("pRequest.db"), QStringLiteral("pSchool.db"),  QStringLiteral("pSchool.px"),
        QStringLiteral("pSign.db"),    QStringLiteral("pSign.px"),    QStringLiteral("pPkcont.db"),  QStringLiteral("pPack.db"),
        QStringLiteral("pPack.px")};
    return entries;
}

QByteArray PackIniBytes(const PackIni& ini) {
    const QString crlf = QStringLiteral("\r\n");
    const QString text = QStringLiteral("[PACK]") + crlf + QStringLiteral("num=") + QString::number(ini.num) + crlf +
                         QStringLiteral("created=") + ini.created + crlf + QStringLiteral("node=") + ini.node + crlf +
                         QStringLiteral("sendagent=") + ini.sendagent + crlf + QStringLiteral("fname=") + ini.fname + crlf +
                         QStringLiteral("signout=") + ini.signout + crlf;
    return kv::text::toCp1251(text);
}

QStringList PackVolumes(const QString& folder, const QString& packName) {
    const QString base = QFileInfo(packName).completeBaseName();
    std::map<int, QString> byNumber;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (!name.startsWith(base + '.', Qt::CaseInsensitive)) continue;
        const QString ext = name.mid(base.size() + 1);
        // Only an extension of three or more digits counts, so "x.001" is a volume and "x.rkv" or
        // "x.01" is not. The map sorts by value, which puts 1000 after 999, where sorting by name
        // would put it before.
        bool ok = ext.size() >= 3;
        for (QChar c : ext) ok = ok && c.isDigit();
        if (ok) byNumber[ext.toInt()] = QDir(folder).filePath(name);
    }
    QStringList out;
    for (const auto& [n, path] : byNumber) out << path;
    return out;
}

QStringList WritePackVolumes(const QString& workDir, const QString& archive) {
    kv::zip::ZipWriter zip;
    // The files are looked up by these names in workDir, so they must be written and closed by
    // then.
    for (const QString& entry : PackEntries())
        zip.addFile(QFile::encodeName(QDir(workDir).filePath(entry)).toStdString(), entry.toStdString());
    QStringList out;
    for (const auto& p : zip.writeVolumes(QFile::encodeName(archive).toStdString()))
        out << QFile::decodeName(QByteArray::fromStdString(p.string()));
    return out;
}

bool EncryptPackFile(const kv::crypto::TCrypto& crypto, const QString& fileName, const QString& password) {
    kv::crypto::FillPackageTag(kv::crypto::PackageHeader, kv::sys::ProgramVersionTag());
    return crypto.EncodeArchive(fileName, password);
}

} // namespace kv::exchange
