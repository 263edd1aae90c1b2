#include <gtest/gtest.h>

#include "crypto/component/Cryptography.h"
#include "crypto/component/libUnZip.h"
#include "platform/system/error.h"
#include "platform/zip/zip_writer.h"
#include "test_support.h"

namespace kv::crypto {
namespace {

using test::Names;
using test::Pattern;
using test::ReadFile;
using test::WriteFile;

int32_t PadOf(const QByteArray& file) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.constData() + file.size() - 4);
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    src_ = dir_.filePath("src");
    dst_ = dir_.filePath("dst");
    QDir().mkpath(src_);
    FillPackageTag(PackageHeader, QStringLiteral("KV2061"));
  }
  QString In(const QString& name) const { return src_ + '/' + name; }
  QString Out(const QString& name) const { return dst_ + '/' + name; }

  QTemporaryDir dir_;
  QString src_, dst_;
  TCrypto crypto_;
  test::MessageRecorder messages_;
};

TEST_F(Package, ZeroAndNineByteVolumes) {
  WriteFile(In("pk.001"), Pattern(9));
  WriteFile(In("pk.002"), QByteArray());
  ASSERT_TRUE(crypto_.EncodeArchive(In("pk.001"), "пароль"));
  EXPECT_EQ(Names(src_), (QStringList{"PK.001", "PK.002"}));
  const QByteArray first = ReadFile(In("PK.001")), last = ReadFile(In("PK.002"));
  EXPECT_EQ(first.size(), 16 + 4);
  EXPECT_EQ(PadOf(first), 7);
  EXPECT_EQ(last.size(), 46 + 0 + 4);
  EXPECT_EQ(PadOf(last), 0);
  EXPECT_EQ(last.left(8), QByteArray("VOR TEL\0", 8));
  EXPECT_EQ(last.mid(8, 6), "KV2061");

  ASSERT_TRUE(crypto_.DecodeArchive(In("PK.001"), dst_, "пароль"));
  EXPECT_EQ(ReadFile(Out("PK.001")), Pattern(9));
  EXPECT_EQ(ReadFile(Out("PK.002")), QByteArray());
}

TEST_F(Package, ThreeVolumesRoundTripWithUpperCasedNames) {
  const QByteArray parts[] = {Pattern(1000, 1), Pattern(1000, 2), Pattern(333, 3)};
  WriteFile(In("ab12cd34.001"), parts[0]);
  WriteFile(In("ab12cd34.002"), parts[1]);
  WriteFile(In("ab12cd34.003"), parts[2]);
  EXPECT_FALSE(crypto_.IsEncrypted(In("ab12cd34.001")));
  FillPackageTag(PackageHeader, QStringLiteral("KV2061"));  // the check read the plain volume's start
  ASSERT_TRUE(crypto_.EncodeArchive(In("ab12cd34.001"), "secret"));
  EXPECT_EQ(Names(src_), (QStringList{"AB12CD34.001", "AB12CD34.002", "AB12CD34.003"}));
  // Only the last volume carries the header.
  EXPECT_EQ(ReadFile(In("AB12CD34.001")).size(), 1000 + 4);
  EXPECT_EQ(ReadFile(In("AB12CD34.003")).size(), 46 + 336 + 4);
  EXPECT_TRUE(crypto_.IsEncrypted(In("ab12cd34.001")));  // found whatever the case

  ASSERT_TRUE(crypto_.DecodeArchive(In("AB12CD34.001"), dst_, "secret"));
  EXPECT_EQ(Names(dst_), (QStringList{"AB12CD34.001", "AB12CD34.002", "AB12CD34.003"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(Out(QStringLiteral("AB12CD34.00%1").arg(i + 1))), parts[i]) << i;
  EXPECT_TRUE(test::Messages().isEmpty());
}

TEST_F(Package, SingleRkvIsItsOwnLastVolume) {
  WriteFile(In("req.rkv"), Pattern(100));
  ASSERT_TRUE(crypto_.EncodeArchive(In("req.rkv"), "p"));
  EXPECT_EQ(Names(src_), QStringList{"REQ.RKV"});
  const QByteArray enc = ReadFile(In("REQ.RKV"));
  EXPECT_EQ(enc.size(), 46 + 104 + 4);
  EXPECT_EQ(PadOf(enc), 4);
  EXPECT_TRUE(crypto_.IsEncrypted(In("req.rkv")));
  ASSERT_TRUE(crypto_.DecodeArchive(In("req.rkv"), dst_, "p"));
  EXPECT_EQ(ReadFile(Out("REQ.RKV")), Pattern(100));
}

TEST_F(Package, RkvNameFindsTheNumberedVolumes) {
  WriteFile(In("N.001"), Pattern(20, 1));
  WriteFile(In("N.002"), Pattern(21, 2));
  ASSERT_TRUE(crypto_.EncodeArchive(In("N.rkv"), "p"));
  EXPECT_TRUE(crypto_.IsEncrypted(In("N.rkv")));
  ASSERT_TRUE(crypto_.DecodeArchive(In("N.rkv"), dst_, "p"));
  EXPECT_EQ(Names(dst_), (QStringList{"N.001", "N.002"}));
  EXPECT_EQ(ReadFile(Out("N.002")), Pattern(21, 2));
}

TEST_F(Package, FilesThatOnlyShareTheBaseNameAreLeftAlone) {
  WriteFile(In("NAME.001"), Pattern(50, 1));
  WriteFile(In("NAME.002"), Pattern(60, 2));
  WriteFile(In("NAME.TXT"), "notes");
  WriteFile(In("name.akv"), Pattern(70, 3));  // an acts package of the same name
  ASSERT_TRUE(crypto_.EncodeArchive(In("NAME.001"), "p"));
  EXPECT_EQ(ReadFile(In("NAME.TXT")), "notes");
  EXPECT_EQ(ReadFile(In("name.akv")), Pattern(70, 3));
  ASSERT_TRUE(crypto_.DecodeArchive(In("NAME.001"), dst_, "p"));
  EXPECT_EQ(Names(dst_), (QStringList{"NAME.001", "NAME.002"}));
}

TEST_F(Package, WrongPasswordDecodesToBytesTheUnpackingRefuses) {
  QDir().mkpath(dir_.filePath("data"));
  WriteFile(dir_.filePath("data/Request.DB"), test::Noise(5000, 4));
  WriteFile(dir_.filePath("data/Pack.ini"), "[PACK]\r\nNumber=1\r\n");
  zip::ZipWriter w;
  w.addFolder(std::filesystem::path(dir_.filePath("data").toStdString()), "", '/');
  w.writeVolumes(std::filesystem::path(In("P.rkv").toStdString()), 2000);
  ASSERT_EQ(Names(src_), (QStringList{"P.001", "P.002", "P.003"}));
  ASSERT_TRUE(crypto_.EncodeArchive(In("P.001"), "right"));

  ASSERT_TRUE(crypto_.DecodeArchive(In("P.001"), dst_, "wrong"));
  EXPECT_NE(UnZipArchive(Out("P.001"), dir_.filePath("bad")), uzOk);
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("bad/Request.DB")));

  ASSERT_TRUE(crypto_.DecodeArchive(In("P.001"), dst_, "right"));
  EXPECT_EQ(UnZipArchive(Out("P.001"), dir_.filePath("good")), uzOk);
  EXPECT_EQ(ReadFile(dir_.filePath("good/Request.DB")), test::Noise(5000, 4));
}

TEST_F(Package, DamagedPadCountWritesNothing) {
  const int32_t bad[] = {8, -1, 64, 1 << 30};
  for (int32_t p : bad) {
    QDir(src_).removeRecursively();
    QDir(dst_).removeRecursively();
    QDir().mkpath(src_);
    WriteFile(In("D.001"), Pattern(16, 1));
    WriteFile(In("D.002"), Pattern(3, 2));
    ASSERT_TRUE(crypto_.EncodeArchive(In("D.001"), "p"));
    QByteArray first = ReadFile(In("D.001"));
    for (int b = 0; b < 4; ++b) first[first.size() - 4 + b] = char(uint32_t(p) >> (8 * b));
    WriteFile(In("D.001"), first);
    EXPECT_FALSE(crypto_.DecodeArchive(In("D.001"), dst_, "p")) << p;
    EXPECT_TRUE(Names(dst_).isEmpty()) << p;
  }
  // A pad count larger than the data of its volume.
  QDir(src_).removeRecursively();
  QDir().mkpath(src_);
  WriteFile(In("E.rkv"), QByteArray());
  ASSERT_TRUE(crypto_.EncodeArchive(In("E.rkv"), "p"));
  QByteArray e = ReadFile(In("E.RKV"));
  e[e.size() - 4] = 3;
  WriteFile(In("E.RKV"), e);
  EXPECT_FALSE(crypto_.DecodeArchive(In("E.rkv"), dst_, "p"));
  EXPECT_TRUE(Names(dst_).isEmpty());
}

TEST_F(Package, ShortVolumeIsAnError) {
  WriteFile(In("S.rkv"), "VOR TEL");
  EXPECT_THROW(crypto_.DecodeArchive(In("S.rkv"), dst_, "p"), KvError);
  WriteFile(In("T.001"), "ab");
  WriteFile(In("T.002"), QByteArray(50, 0));
  EXPECT_THROW(crypto_.DecodeArchive(In("T.001"), dst_, "p"), KvError);
  EXPECT_TRUE(Names(dst_).isEmpty());
}

TEST_F(Package, MissingPackageIsReportedOnce) {
  EXPECT_FALSE(crypto_.IsEncrypted(In("none.rkv")));
  EXPECT_FALSE(crypto_.EncodeArchive(In("none.rkv"), "p"));
  EXPECT_FALSE(crypto_.DecodeArchive(In("none.001"), dst_, "p"));
  EXPECT_EQ(test::Messages(), QStringList(3, QStringLiteral("Архів не знайдено.")));
}

TEST_F(Package, EmptyPasswordChangesNothing) {
  WriteFile(In("Z.rkv"), Pattern(10));
  EXPECT_FALSE(crypto_.EncodeArchive(In("Z.rkv"), ""));
  EXPECT_EQ(Names(src_), QStringList{"Z.rkv"});
  EXPECT_EQ(ReadFile(In("Z.rkv")), Pattern(10));
}

}  // namespace
}  // namespace kv::crypto
