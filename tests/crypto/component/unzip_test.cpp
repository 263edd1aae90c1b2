#include <gtest/gtest.h>

#include <QProcess>

#include "crypto/component/libUnZip.h"
#include "platform/zip/zip_writer.h"
#include "test_support.h"

namespace kv::crypto {
namespace {

using test::Names;
using test::ReadFile;
using test::WriteFile;

class UnZip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(dir_.filePath("in/sub"));
    QDir().mkpath(dir_.filePath("v"));
    WriteFile(dir_.filePath("in/A.DB"), test::Noise(3000, 1));
    WriteFile(dir_.filePath("in/sub/B.MB"), test::Noise(2500, 2));
  }
  // The input folder as numbered volumes of at most `volumeSize` bytes.
  void WriteVolumes(const QString& name, uint64_t volumeSize) {
    zip::ZipWriter w;
    w.addFolder(std::filesystem::path(dir_.filePath("in").toStdString()), "", '\\');
    w.writeVolumes(std::filesystem::path(dir_.filePath(name).toStdString()), volumeSize);
  }
  QTemporaryDir dir_;
};

TEST_F(UnZip, VolumesUnpackWithFoldersAndProgress) {
  WriteVolumes("v/PACK.rkv", 2000);
  ASSERT_GE(Names(dir_.filePath("v")).size(), 2);
  std::vector<int> percents;
  EXPECT_EQ(UnZipArchive(dir_.filePath("v/pack.001"), dir_.filePath("out"), [&](int p) { percents.push_back(p); }),
            uzOk);
  EXPECT_EQ(ReadFile(dir_.filePath("out/A.DB")), test::Noise(3000, 1));
  EXPECT_EQ(ReadFile(dir_.filePath("out/sub/B.MB")), test::Noise(2500, 2));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  // Existing files are overwritten.
  WriteFile(dir_.filePath("out/A.DB"), "old");
  EXPECT_EQ(UnZipArchive(dir_.filePath("v/PACK.001"), dir_.filePath("out")), uzOk);
  EXPECT_EQ(ReadFile(dir_.filePath("out/A.DB")), test::Noise(3000, 1));
}

TEST_F(UnZip, SingleFileArchive) {
  zip::ZipWriter w;
  w.addFile(std::filesystem::path(dir_.filePath("in/A.DB").toStdString()), "A.DB");
  w.write(std::filesystem::path(dir_.filePath("ONE.RKV").toStdString()));
  EXPECT_EQ(UnZipArchive(dir_.filePath("one.rkv"), dir_.filePath("out")), uzOk);
  EXPECT_EQ(ReadFile(dir_.filePath("out/A.DB")), test::Noise(3000, 1));
}

TEST_F(UnZip, MissingVolumeIsIncomplete) {
  WriteVolumes("v/PACK.rkv", 2000);
  const QStringList vols = Names(dir_.filePath("v"));
  ASSERT_GE(vols.size(), 2);
  QFile::remove(dir_.filePath("v/" + vols.last()));
  EXPECT_EQ(UnZipArchive(dir_.filePath("v/PACK.001"), dir_.filePath("out")), uzIncomplete);
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("out/A.DB")));
}

TEST_F(UnZip, BadCrcAndGarbage) {
  // A stored (uncompressed) entry, so that one changed byte is a CRC failure and nothing else.
  QProcess zipper;
  zipper.setWorkingDirectory(dir_.filePath("in"));
  zipper.start("zip", {"-q", "-0", dir_.filePath("STORED.zip"), "A.DB"});
  ASSERT_TRUE(zipper.waitForFinished(10000));
  ASSERT_EQ(zipper.exitCode(), 0);
  QByteArray z = ReadFile(dir_.filePath("STORED.zip"));
  const qsizetype at = z.indexOf(test::Noise(3000, 1).left(64));
  ASSERT_GT(at, 0);
  z[at + 100] = char(z[at + 100] ^ 0x55);
  WriteFile(dir_.filePath("STORED.zip"), z);
  EXPECT_EQ(UnZipArchive(dir_.filePath("STORED.zip"), dir_.filePath("out")), uzBadCrc);
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("out/A.DB")));

  WriteFile(dir_.filePath("G.001"), test::Pattern(4000, 9));
  EXPECT_EQ(UnZipArchive(dir_.filePath("G.001"), dir_.filePath("out")), uzIncomplete);
  WriteFile(dir_.filePath("G.rkv"), test::Pattern(4000, 9));
  EXPECT_EQ(UnZipArchive(dir_.filePath("G.rkv"), dir_.filePath("out")), uzException);
  EXPECT_EQ(UnZipArchive(dir_.filePath("none.rkv"), dir_.filePath("out")), uzException);
}

}  // namespace
}  // namespace kv::crypto
