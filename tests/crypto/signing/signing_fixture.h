#pragma once
// A program folder, a drive A: folder, an ini file, operators of one node and the message boxes of
// the signing tests.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/util.h"
#include "crypto/signing/agent_source.h"
#include "crypto/signing/frmMakeSign.h"
#include "crypto/signing/key_folders.h"
#include "platform/system/inifile.h"
#include "platform/system/messages.h"

namespace kv::crypto::test {

using Message = std::pair<sys::MsgKind, QString>;

inline std::vector<Message>& Messages() {
  static std::vector<Message> m;
  return m;
}

inline QMessageBox::StandardButton RecordMessage(sys::MsgKind kind, const QString& text) {
  Messages().push_back({kind, text});
  return QMessageBox::Ok;
}

inline const QString kNode = QStringLiteral("NODE00000001");
inline const QString kAdmin = QStringLiteral("ADMIN0000001");
inline const QString kAlice = QStringLiteral("ALICE0000001");
inline const QString kAliceTwin = QStringLiteral("ALICE000XYZ9");  // same key file name as kAlice
inline const QString kBob = QStringLiteral("BOB000000001");

class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    core::AppDir = dir_.path();
    driveA_ = dir_.filePath("floppy");
    ini_ = std::make_unique<sys::IniFile>(dir_.filePath("kvelor.ini"));
    ini_->writeString("PATH", "DriveA", driveA_);
    core::IniFile = ini_.get();
    core::CurrentNodeId = kNode;
    core::RandomInitialized = false;
    core::CheckAgentKeyLength = true;
    ClearSessionPassword();
    source_.Nodes = {{kNode, "SIGN00000001", kAdmin, "0"}};
    SetAgentSource(&source_);
    Messages().clear();
    sys::setMessageHook(RecordMessage);
  }
  void TearDown() override {
    sys::setMessageHook(nullptr);
    SetAgentSource(nullptr);
    core::IniFile = nullptr;
    ClearSessionPassword();
  }
  void AddAgent(const QString& id, const QString& signId, const QString& pib, const QString& publicKey,
                const QString& history = "0") {
    source_.Agents.push_back({id, signId, kNode, pib, publicKey, history});
  }
  // Generates the operator's keys into the KEY folder and records the operator with them.
  QString MakeOperator(TfmMakeSign& d, const QString& id, const QString& pib, const QString& password,
                       const QString& signId = "SIGNED000001") {
    QString y;
    EXPECT_TRUE(d.GenerateKey(pib, id, password, KeyFolder(), y));
    AddAgent(id, signId, pib, y);
    Messages().clear();
    return y;
  }

  QTemporaryDir dir_;
  QString driveA_;
  std::unique_ptr<sys::IniFile> ini_;
  MemoryAgentSource source_;
};

}  // namespace kv::crypto::test
