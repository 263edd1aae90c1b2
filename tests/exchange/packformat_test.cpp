// The request package's format: names, the signed text, Pack.ini, volumes and the header bytes.

#include "core/util.h"
#include "crypto/component/Cryptography.h"
#include "exchange/packformat.h"
#include "platform/text/qt_text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace kv::exchange;

namespace {

int unzipTest(const QString& file) {
    QProcess p;
    p.start("unzip", {"-tq", file});
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A work folder with the 17 entries, pAnketa.mb holding `photoBytes` that do not compress.
void fillWork(const QString& dir, int photoBytes) {
    std::mt19937 gen(5);
    for (const QString& e : PackEntries()) {
        QByteArray b = e.toLatin1();
        if (e == "pAnketa.mb") {
            b.resize(photoBytes);
            for (auto& c : b) c = char(gen());
        }
        writeFile(QDir(dir).filePath(e), b);
    }
}

} // namespace

TEST(PackFormat, Names) {
    const struct { int n; const char* name; } cases[] = {{7, "AB12___7.rkv"}, {123, "AB12_123.rkv"}, {12345, "AB1212345.rkv"}};
    for (const auto& c : cases) EXPECT_EQ(kv::core::MakePackFileName("AB12CD34EF56", c.n), c.name);
}

TEST(PackFormat, PackageText) {
    const QDateTime sent(QDate(2004, 3, 5), QTime(9, 5, 7));
    EXPECT_EQ(PackageText("AB12CD34EF56", 7, sent, {{"K7Q2M9X4T1B8", 0, QDateTime(QDate(2004, 3, 5), QTime(8, 59, 30))}}),
              "AB12CD34EF56705.03.2004 09:05:07;K7Q2M9X4T1B8,0,05.03.2004 08:59:30");
    EXPECT_EQ(PackageText("AB12CD34EF56", 7, sent, {}), "AB12CD34EF56705.03.2004 09:05:07");
    // Whole seconds of a 24-hour clock, whatever the time carries.
    EXPECT_EQ(PackTimeText(QDateTime(QDate(2004, 12, 31), QTime(23, 59, 58, 999))), "31.12.2004 23:59:58");
    EXPECT_EQ(PackStampNow().time().msec(), 0);
}

TEST(PackFormat, PackIniBytes) {
    const QByteArray bytes = PackIniBytes({7, "05.03.2004 09:05:07", "AB12CD34EF56", "K7Q2M9X4T1B8", "AB12___7.rkv", "S1GN0UT00001"});
    EXPECT_EQ(bytes, QByteArray("[PACK]\r\nnum=7\r\ncreated=05.03.2004 09:05:07\r\nnode=AB12CD34EF56\r\n"
                                "sendagent=K7Q2M9X4T1B8\r\nfname=AB12___7.rkv\r\nsignout=S1GN0UT00001\r\n"));
}

TEST(PackFormat, VolumesAndHeader) {
    QTemporaryDir dir;
    const QString work = dir.filePath("WORK");
    QDir().mkpath(work);

    // A small package is one volume ".001"; Info-ZIP reads it and lists the entries in order.
    fillWork(work, 1000);
    QStringList volumes = WritePackVolumes(work, dir.filePath("AB12___7.rkv"));
    EXPECT_EQ(volumes, QStringList{dir.filePath("AB12___7.001")});
    EXPECT_EQ(unzipTest(volumes[0]), 0);
    QProcess list;
    list.start("unzip", {"-Z1", volumes[0]});
    list.waitForFinished();
    EXPECT_EQ(QString::fromLatin1(list.readAll()).split('\n', Qt::SkipEmptyParts), PackEntries());

    // Three million bytes make three volumes: two whole blocks and the rest; joined, they are the zip.
    fillWork(work, 3000000);
    volumes = WritePackVolumes(work, dir.filePath("AB12___7.rkv"));
    ASSERT_EQ(volumes.size(), 3);
    EXPECT_EQ(QFileInfo(volumes[0]).size(), 1457600);
    EXPECT_EQ(QFileInfo(volumes[1]).size(), 1457600);
    EXPECT_LT(QFileInfo(volumes[2]).size(), 1457600);
    EXPECT_EQ(PackVolumes(dir.path(), "AB12___7.rkv"), volumes);
    const QString joined = dir.filePath("joined.zip");
    writeFile(joined, readFile(volumes[0]) + readFile(volumes[1]) + readFile(volumes[2]));
    EXPECT_EQ(unzipTest(joined), 0);

    // Encrypted, the last volume begins with the magic, a zero byte and the version tag.
    kv::crypto::TCrypto crypto;
    ASSERT_TRUE(EncryptPackFile(crypto, dir.filePath("AB12___7.rkv"), "пароль"));
    const QByteArray last = readFile(volumes[2]);
    EXPECT_EQ(last.left(14), QByteArray("VOR TEL\0KV2100", 14));
    EXPECT_NE(readFile(volumes[0]).left(7), QByteArray("VOR TEL"));
}
