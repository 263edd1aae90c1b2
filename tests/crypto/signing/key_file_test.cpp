#include "signing_fixture.h"

#include "crypto/signing/key_file.h"
#include "platform/system/error.h"

#include <QRegularExpression>

#include <sys/stat.h>

#include <functional>

namespace kv::crypto::test {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = new QApplication(argc_, argv_); }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[24] = "test_crypto_signing";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using KeyFile = SigningTest;

TEST_F(KeyFile, RoundTripThroughTheKeyFolder) {
  TfmMakeSign d;
  ASSERT_FALSE(QFileInfo::exists(KeyFolder()));
  QString y;
  ASSERT_TRUE(d.GenerateKey(QStringLiteral("Іваненко Іван Іванович"), kAlice, QStringLiteral("пароль"), KeyFolder(), y));
  const QString file = KeyFolder() + "/ALICE000.KEY";
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].first, sys::MsgKind::Information);
  EXPECT_EQ(Messages()[0].second, QStringLiteral("Ключі успішно згенеровано (") + file + ")");
  EXPECT_EQ(y.size(), 256);
  EXPECT_EQ(d.russMain->PublicKey(), y);
  const std::string secret = d.russMain->SecretKey();
  ASSERT_EQ(secret.size(), 64u);

  const QByteArray bytes = ReadBytes(file);
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  EXPECT_TRUE(bytes.contains("PIB=\xB2\xE2\xE0\xED\xE5\xED\xEA\xEE"));  // cp1251
  const QStringList lines = ReadKeyFile(file);
  ASSERT_EQ(lines.size(), 7);
  const char* names[] = {"AGENT_ID=", "PIB=", "CREATED=", "PUBLIC_KEY=", "SECRET_KEY=", "HASH=", "CRC="};
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(lines[i].startsWith(names[i])) << i;
  EXPECT_EQ(*KeyFileValue(lines, "agent_id"), kAlice);
  EXPECT_EQ(*KeyFileValue(lines, "PUBLIC_KEY"), y);
  EXPECT_EQ(KeyFileValue(lines, "SECRET_KEY")->size(), 128);
  EXPECT_EQ(KeyFileValue(lines, "HASH")->size(), 128);
  EXPECT_EQ(KeyFileValue(lines, "CRC")->size(), 8);
  EXPECT_FALSE(lines.join("").contains(QString::fromStdString(secret)));  // never in the clear

  d.russMain->ClearSecretKey();
  Messages().clear();
  EXPECT_TRUE(d.DoCheckPassword(lines, QStringLiteral("пароль")));
  EXPECT_EQ(d.russMain->SecretKey(), secret);
  EXPECT_EQ(d.PasswordKey(), TCrypto::PasswordToKey(QStringLiteral("пароль")));
  EXPECT_TRUE(Messages().empty());

  EXPECT_FALSE(d.DoCheckPassword(lines, QStringLiteral("парль")));
  EXPECT_TRUE(d.russMain->SecretKey().empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Error, QStringLiteral("Введено невірний пароль")));

  Messages().clear();
  EXPECT_FALSE(d.DoCheckPassword(lines, QString()));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Plain, QStringLiteral("Помилка дешифрування таємного ключа")));
}

TEST_F(KeyFile, DriveAFolderIsUsedButNeverCreated) {
  TfmMakeSign d;
  EXPECT_EQ(DriveAFolder(), driveA_);
  QString y;
  try {
    d.GenerateKey("A B C", kBob, "p", driveA_, y);
    ADD_FAILURE() << "no error";
  } catch (const KvError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Не можу створити файл %1 з ключами в каталозі %2")
                               .arg(driveA_ + "/BOB00000.KEY", driveA_));
  }
  EXPECT_FALSE(QFileInfo::exists(driveA_));

  QDir().mkpath(driveA_);
  ASSERT_TRUE(d.GenerateKey("A B C", kBob, "p", driveA_, y));
  EXPECT_TRUE(d.DoCheckPassword(ReadKeyFile(driveA_ + "/BOB00000.KEY"), "p"));

  QString name;
  try {
    d.GetKeyFileName(kAlice, driveA_, name, false);
    ADD_FAILURE() << "no error";
  } catch (const KvError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Не знайти файл %1 з ключами в каталозі %2")
                               .arg(driveA_ + "/ALICE000.KEY", driveA_));
  }
  // A diskette shows short names in lower case.
  QFile::rename(driveA_ + "/BOB00000.KEY", driveA_ + "/bob00000.key");
  d.GetKeyFileName(kBob, driveA_, name, false);
  EXPECT_EQ(name, driveA_ + "/bob00000.key");
}

TEST_F(KeyFile, EmptyPasswordWritesNoFile) {
  TfmMakeSign d;
  QString y;
  EXPECT_FALSE(d.GenerateKey("A B C", kBob, "", KeyFolder(), y));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], Message(sys::MsgKind::Plain, QStringLiteral("Ошибка шифрования закрытого ключа")));
  EXPECT_FALSE(QFileInfo::exists(KeyFolder() + "/BOB00000.KEY"));
}

TEST_F(KeyFile, AnotherOperatorsKeyFileIsNotOverwritten) {
  TfmMakeSign d;
  QString y;
  ASSERT_TRUE(d.GenerateKey("A B C", kAlice, "p", KeyFolder(), y));
  const QByteArray before = ReadBytes(KeyFolder() + "/ALICE000.KEY");
  const QString keptPublic = d.russMain->PublicKey();
  EXPECT_THROW(d.GenerateKey("D E F", kAliceTwin, "q", KeyFolder(), y), KvError);
  EXPECT_EQ(ReadBytes(KeyFolder() + "/ALICE000.KEY"), before);
  EXPECT_EQ(d.russMain->PublicKey(), keptPublic);  // no new keys either
  // The same operator may make new keys over his own file.
  ASSERT_TRUE(d.GenerateKey("A B C", kAlice, "p2", KeyFolder(), y));
  EXPECT_NE(ReadBytes(KeyFolder() + "/ALICE000.KEY"), before);
}

// What GenerateKey does with a file already under the operator's key file name.
TEST_F(KeyFile, OnlyAFileProvenToBeTheOperatorsIsReplaced) {
  const QString file = KeyFolder() + "/ALICE000.KEY";
  const QString shown = QDir::toNativeSeparators(file);
  const QString unreadable = QStringLiteral("Файл %1 пошкоджено: у ньому не знайдено ідентифікатора оператора.\r"
                                            "Ключі не згенеровано.").arg(shown);
  struct Case {
    const char* name;
    std::function<QByteArray(QByteArray)> edit;  // of a key file made for kAlice
    QString refusal;                             // empty: replaced
  };
  const Case cases[] = {
      {"own file", [](QByteArray b) { return b; }, {}},
      {"empty file", [](QByteArray) { return QByteArray(); }, {}},
      {"another operator's file", [](QByteArray b) { return b.replace("ALICE0000001", "ALICE000XYZ9"); },
       QStringLiteral("Файл %1 містить ключі іншого оператора (ALICE000XYZ9).\rКлючі не згенеровано.").arg(shown)},
      {"AGENT_ID line missing", [](QByteArray b) { return b.mid(b.indexOf("\r\n") + 2); }, unreadable},
      {"AGENT_ID empty", [](QByteArray b) { return b.replace("AGENT_ID=ALICE0000001", "AGENT_ID="); }, unreadable},
      {"UTF-8 BOM before it", [](QByteArray b) { return "\xEF\xBB\xBF" + b; }, unreadable},
      {"one byte of the name changed", [](QByteArray b) { return b.replace("AGENT_ID=", "AGENT_IE="); }, unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(file);
    TfmMakeSign d;
    QString y;
    ASSERT_TRUE(d.GenerateKey("Аліна", kAlice, "a", KeyFolder(), y));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = c.edit(f.readAll());
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(before);
    f.close();
    Messages().clear();
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(d.GenerateKey("Аліна", kAlice, "b", KeyFolder(), y));
      EXPECT_NE(ReadBytes(file), before);
      EXPECT_EQ(*KeyFileValue(ReadKeyFile(file), "AGENT_ID"), kAlice);
    } else {
      try {
        d.GenerateKey("Аліна", kAlice, "b", KeyFolder(), y);
        ADD_FAILURE() << "replaced";
      } catch (const KvError& e) {
        EXPECT_EQ(e.message(), c.refusal);
      }
      EXPECT_EQ(ReadBytes(file), before);
    }
  }
}

TEST_F(KeyFile, KeyFilesAndTheirFolderAreTheOwnersAlone) {
  TfmMakeSign d;
  QString y;
  ASSERT_TRUE(d.GenerateKey("A B C", kAlice, "p", KeyFolder(), y));
  ASSERT_TRUE(d.GenerateKey("A B C", kAlice, "p", KeyFolder(), y));  // replaced, still private
  QDir().mkpath(driveA_);
  ASSERT_TRUE(d.GenerateKey("A B C", kBob, "p", driveA_, y));
  struct stat st {};
  for (const QString& f : {KeyFolder() + "/ALICE000.KEY", driveA_ + "/BOB00000.KEY"}) {
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0) << f.toStdString();
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
  }
  ASSERT_EQ(::stat(QFile::encodeName(KeyFolder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(KeyFile, WithoutHashTheSecretKeyMustGiveThePublicKeyAndAnEmptyHashRefusesAll) {
  TfmMakeSign d;
  QString y;
  ASSERT_TRUE(d.GenerateKey("A B C", kAlice, "p", KeyFolder(), y));
  QStringList lines = ReadKeyFile(KeyFolder() + "/ALICE000.KEY");
  const QStringList withoutHash = QStringList(lines).filter(QRegularExpression("^(?!HASH=)"));
  ASSERT_EQ(withoutHash.size(), 6);
  QStringList emptyHash = lines;
  emptyHash[5] = "HASH=";
  // Without the line the public key decides; "HASH=" with no value refuses every password.
  for (const auto& [l, right] : {std::pair{withoutHash, true}, std::pair{emptyHash, false}}) {
    Messages().clear();
    EXPECT_EQ(d.DoCheckPassword(l, "p"), right);
    EXPECT_FALSE(d.DoCheckPassword(l, "wrong"));
    EXPECT_TRUE(d.russMain->SecretKey().empty());
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().second, QStringLiteral("Введено невірний пароль"));
  }
  // Another operator's public key does not pass.
  QStringList foreign = withoutHash;
  foreign[3] = "PUBLIC_KEY=" + QString(256, 'A');
  EXPECT_FALSE(d.DoCheckPassword(foreign, "p"));
}

TEST_F(KeyFile, CheckAgentKeyWantsACurrentRowWithANewKey) {
  TfmMakeSign d;
  AddAgent(kAlice, "S1", "A", QString(256, '1'));
  AddAgent(kBob, "S2", "B", QString(128, '1'));
  AddAgent(kAdmin, "S3", "C", QString(256, '1'), "1");
  EXPECT_TRUE(d.CheckAgentKey(kAlice + "S1"));
  EXPECT_EQ(d.SignAgentId, kAlice);
  EXPECT_FALSE(d.CheckAgentKey(kBob));
  EXPECT_EQ(d.SignAgentId, kBob);
  EXPECT_FALSE(d.CheckAgentKey(kAdmin));  // no current row
}

}  // namespace
}  // namespace kv::crypto::test
