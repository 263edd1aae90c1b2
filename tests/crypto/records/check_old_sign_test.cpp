// The older product's signatures checked before its data is imported: texts built from its tables
// by hand here, signed with the old scheme, verified by the check.

#include "crypto/records/check_old_sign.h"

#include "platform/paradox/paradox.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "old_sign_example.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv::crypto::records {
namespace {

using kv::paradox::FieldDef;
using kv::paradox::FieldType;
using kv::paradox::Value;

QStringList g_questions;
bool g_yes = true;
QMessageBox::StandardButton answer(kv::sys::MsgKind, const QString& text) {
  g_questions << text;
  return g_yes ? QMessageBox::Yes : QMessageBox::No;
}

Value a(const char* cp1251) { return cp1251 && *cp1251 ? Value::bytes(cp1251) : Value(); }
Value ts(int y, int m, int d, int h, int mi, int s) {
  return Value::timestamp(kv::paradox::Date{y, m, d}, ((h * 60 + mi) * 60 + s) * 1000);
}
FieldDef alpha(const char* n, int size) { return {n, FieldType::Alpha, size, 0}; }
FieldDef stamp(const char* n) { return {n, FieldType::Timestamp, 8, 0}; }

std::string path(const QString& dir, const char* name) { return QFile::encodeName(dir + '/' + name).toStdString(); }

// An older product's folder with one institution, one request with two diplomas (one deleted)
// and the SIGN rows given.
void writeFolder(const QString& dir, const std::vector<std::vector<Value>>& signRows, const QString& publicKey) {
  kv::paradox::writeTable(path(dir, "SCHOOL.DB"),
                          {alpha("ID", 12), alpha("STAMP_ID", 12), alpha("MINISTRY_ID", 2), alpha("REGION_ID", 2),
                           alpha("DIR_POST", 80), alpha("DIR_PIB", 32), alpha("ZNAME", 200), alpha("NNAME", 200),
                           alpha("RNAME", 200), alpha("HISTORY", 1)},
                          1, {{a("SCH1"), a("ST1"), a("01"), a("80"), a("\xc4\xe8\xf0\xe5\xea\xf2\xee\xf0"), {}, a("Z"),
                               a("\xcb\xb3\xf6\xe5\xe9 1"), a("R"), a("0")}});
  kv::paradox::writeTable(path(dir, "REQUEST.DB"),
                          {alpha("ID", 12), alpha("OKR", 2), alpha("SPEC", 240), alpha("QUAL", 240), stamp("CERTIFICATED"),
                           stamp("GRADUATED"), alpha("HISTORY", 1)},
                          1, {{a("REQ1"), a("2"), {}, a("Q"), ts(2001, 6, 20, 0, 0, 0), {}, a("0")}});
  kv::paradox::writeTable(path(dir, "DIPLOM.DB"),
                          {alpha("OBJ", 4), alpha("SIGN_ID", 12), alpha("PERS_DOC", 20), alpha("PIB", 80), stamp("BIRTHDAY"),
                           alpha("SEX", 1), alpha("DP_CLASS", 1), alpha("IPN", 10), alpha("HISTORY", 1)},
                          1, {{a("0001"), a("SG1"), a("KB 123"), a("\xcf\xe5\xf2\xf0\xe5\xed\xea\xee"), ts(1984, 2, 3, 0, 0, 0),
                               a("0"), a("1"), a("1234567890"), a("0")},
                              {a("0002"), a("SG1"), a("KB 124"), a("B"), {}, a("1"), a("0"), {}, a("9")}});
  kv::paradox::writeTable(path(dir, "AGENT.DB"), {alpha("ID", 12), alpha("PUBLIC_KEY", 128)}, 1,
                          {{a("AG1"), Value::bytes(publicKey.toStdString())}});
  kv::paradox::writeTable(path(dir, "SIGN.DB"),
                          {alpha("ID", 12), alpha("SCHOOL_ID", 12), alpha("REQUEST_ID", 12), alpha("AGENT_ID", 12),
                           alpha("PROGRAM_VERSION", 6), alpha("SIGN_VALUE", 128), stamp("UPDATED"), alpha("BACKUP_ID", 12)},
                          0, signRows);
}

class CheckOldSign : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::sys::setMessageHook(answer);
    g_questions.clear();
    g_yes = true;
  }
  void TearDown() override { kv::sys::setMessageHook(nullptr); }
  QTemporaryDir dir;
};

// The text of SIGN row SG1 for a version at "0027" or later, written out from the rules.
QByteArray expectedText(const char* version) {
  QByteArray t = QByteArray("05.07.01 10:11:12;") + version + "\r\n";
  t += "ST1;01;80;\xc4\xe8\xf0\xe5\xea\xf2\xee\xf0;;Z;\xcb\xb3\xf6\xe5\xe9 1;R;\r\n";
  t += "2;;Q;20.06.01 00:00:00;30.12.99 00:00:00;\r\n";
  t += "KB 123;\xcf\xe5\xf2\xf0\xe5\xed\xea\xee;03.02.84 00:00:00;0;1;1234567890;\r\n";
  t += "KB 124;B;30.12.99 00:00:00;1;0;;\xe7\xe0\xef\xe8\xf1 \xe2\xe8\xe4\xe0\xeb\xe5\xed\xee\r\n";
  return t;
}

TEST_F(CheckOldSign, TextsAsTheOldProductSignedThem) {
  const OldExample e = MakeOldSignature(expectedText("0031"));
  writeFolder(dir.path(),
              {{a("SG1"), a("SCH1"), a("REQ1"), a("AG1"), a("0031"), Value::bytes(e.signature.toStdString()),
                ts(2001, 7, 5, 10, 11, 12), a("BK1")}},
              e.key);
  TfmCheckOldSign check;
  EXPECT_EQ(check.GetOldSignBuf(dir.path(), 0), expectedText("0031"));
  EXPECT_EQ(check.SchoolName, QStringLiteral("Ліцей 1"));
  EXPECT_TRUE(check.CheckOldSign(dir.path()));
  EXPECT_TRUE(g_questions.isEmpty());
}

TEST_F(CheckOldSign, VersionsBelow0027SignDatesWithoutTime) {
  QByteArray t = "05.07.01 10:11:12;0026\r\n";
  t += "ST1;01;80;\xc4\xe8\xf0\xe5\xea\xf2\xee\xf0;;Z;\xcb\xb3\xf6\xe5\xe9 1;R;\r\n";
  t += "2;;Q;20.06.01;;\r\n";
  t += "KB 123;\xcf\xe5\xf2\xf0\xe5\xed\xea\xee;03.02.84;0;1;1234567890;\r\n";
  t += "KB 124;B;;1;0;;\xe7\xe0\xef\xe8\xf1 \xe2\xe8\xe4\xe0\xeb\xe5\xed\xee\r\n";
  const OldExample e = MakeOldSignature(t);
  writeFolder(dir.path(),
              {{a("SG1"), a("SCH1"), a("REQ1"), a("AG1"), a("0026"), Value::bytes(e.signature.toStdString()),
                ts(2001, 7, 5, 10, 11, 12), a("BK1")}},
              e.key);
  TfmCheckOldSign check;
  EXPECT_EQ(check.GetOldSignBuf(dir.path(), 0), t);
  EXPECT_TRUE(check.CheckOldSign(dir.path()));
}

TEST_F(CheckOldSign, AFalseSignatureAsksAndNoStopsTheImport) {
  const OldExample e = MakeOldSignature(expectedText("0031"));
  QString forged = e.signature;
  forged[5] = forged[5] == '0' ? '1' : '0';
  writeFolder(dir.path(),
              {{a("EMPTY"), {}, {}, a("AG1"), a("0031"), a("00"), ts(2001, 7, 5, 10, 11, 12), a("BK1")},  // checked not at all
               {a("SG1"), a("SCH1"), a("REQ1"), a("AG1"), a("0031"), Value::bytes(forged.toStdString()),
                ts(2001, 7, 5, 10, 11, 12), a("BK1")}},
              e.key);
  TfmCheckOldSign check;
  g_yes = false;
  EXPECT_FALSE(check.CheckOldSign(dir.path()));
  ASSERT_EQ(g_questions.size(), 1);
  EXPECT_TRUE(g_questions[0].startsWith(QStringLiteral("Підпис заявки \"")));
  EXPECT_TRUE(g_questions[0].endsWith(QStringLiteral("\" не відповідає дійсності. Продовжувати імпорт?")));
  g_yes = true;
  EXPECT_TRUE(check.CheckOldSign(dir.path()));  // Yes goes on
}

TEST_F(CheckOldSign, AMissingSignerIsAFalseSignature) {
  const OldExample e = MakeOldSignature(expectedText("0031"));
  writeFolder(dir.path(),
              {{a("SG1"), a("SCH1"), {}, a("NOBODY"), a("0031"), Value::bytes(e.signature.toStdString()),
                ts(2001, 7, 5, 10, 11, 12), a("BK1")}},
              e.key);
  TfmCheckOldSign check;
  g_yes = false;
  EXPECT_FALSE(check.CheckOldSign(dir.path()));
  ASSERT_EQ(g_questions.size(), 1);
  EXPECT_EQ(g_questions[0], QStringLiteral("Підпис навчального закладу \"Ліцей 1\" не відповідає дійсності. Продовжувати імпорт?"));
}

// Without its signature table the check fails with an error the import shows; without the signers'
// table every checked row is an error of the loop: false, and no question.
TEST_F(CheckOldSign, MissingTablesFailTheCheck) {
  const OldExample e = MakeOldSignature(expectedText("0031"));
  writeFolder(dir.path(),
              {{a("SG1"), a("SCH1"), a("REQ1"), a("AG1"), a("0031"), Value::bytes(e.signature.toStdString()),
                ts(2001, 7, 5, 10, 11, 12), a("BK1")}},
              e.key);
  TfmCheckOldSign check;
  ASSERT_TRUE(check.CheckOldSign(dir.path()));
  ASSERT_TRUE(QFile::remove(dir.filePath("AGENT.DB")));
  EXPECT_FALSE(check.CheckOldSign(dir.path()));
  EXPECT_TRUE(g_questions.isEmpty());
  ASSERT_TRUE(QFile::remove(dir.filePath("SIGN.DB")));
  EXPECT_THROW(check.CheckOldSign(dir.path()), kv::KvError);
}

}  // namespace
}  // namespace kv::crypto::records
