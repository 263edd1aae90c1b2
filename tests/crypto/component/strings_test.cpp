#include <gtest/gtest.h>

#include "crypto/component/libStrings.h"
#include "crypto/component/package_files.h"

namespace kv::crypto {
namespace {

TEST(LibStrings, PadLeftPadsButNeverCuts) {
  EXPECT_EQ(PadLeft(1, 3, '0'), "001");
  EXPECT_EQ(PadLeft(12, 3, '0'), "012");
  EXPECT_EQ(PadLeft(999, 3, '0'), "999");
  EXPECT_EQ(PadLeft(1000, 3, '0'), "1000");
  EXPECT_EQ(PadLeft(7, 4, ' '), "   7");
  EXPECT_EQ(PadLeft(-5, 4, '0'), "00-5");
  EXPECT_EQ(PadLeft(5, 0, '0'), "5");
}

TEST(LibStrings, CutStringReturnsAndRemovesThePiece) {
  QString s = QStringLiteral("ABCDEFGH");
  EXPECT_EQ(CutString(s, 1, 3), "ABC");
  EXPECT_EQ(s, "DEFGH");
  EXPECT_EQ(CutString(s, 4, 10), "GH");  // cut at the end
  EXPECT_EQ(s, "DEF");
  EXPECT_EQ(CutString(s, 0, 2), "");
  EXPECT_EQ(CutString(s, 4, 1), "");
  EXPECT_EQ(CutString(s, 2, 0), "");
  EXPECT_EQ(s, "DEF");
}

TEST(PackageNames, StripExtTakesOnlyTheFileNamesExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"NAME.001", "NAME"},
      {"/x/NAME.rkv", "/x/NAME"},
      {"/x/a.b.c", "/x/a.b"},
      {"NAME", "NAME"},
      {"/home/u.v/NAME", "/home/u.v/NAME"},  // a dotted folder is no extension
      {"C:\\dir.x\\NAME.AKV", "C:/dir.x/NAME"},
      {"/x/.hidden", "/x/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripExt(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  EXPECT_EQ(VolumeName(QStringLiteral("/p/N.rkv"), 2), "/p/N.002");
  EXPECT_EQ(UpperFileName(QStringLiteral("/tmp/Mixed.dir/ab12\u0434.rkv")), "/tmp/Mixed.dir/AB12\u0414.RKV");
}

}  // namespace
}  // namespace kv::crypto
