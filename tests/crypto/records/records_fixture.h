#pragma once
// A program folder with a fresh database, a signing dialog holding a fresh key pair of the
// operator ALICE0000001 (recorded in Agent), recorded message boxes and status broadcasts.

#include "core/dmudata.h"
#include "core/schema.h"
#include "core/util.h"
#include "crypto/records/request_status_bridge.h"
#include "crypto/records/sign_requests.h"
#include "crypto/signing/frmMakeSign.h"
#include "platform/system/error.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace kv::crypto::records::test {

using Message = std::pair<sys::MsgKind, QString>;
inline std::vector<Message>& Messages() {
  static std::vector<Message> m;
  return m;
}
inline QMessageBox::StandardButton RecordMessage(sys::MsgKind kind, const QString& text) {
  Messages().push_back({kind, text});
  return QMessageBox::Ok;
}
inline int& Notifications() {
  static int n = 0;
  return n;
}
inline void RecordNotify(int, const QString&, int, const QDateTime&, uint8_t, bool) { ++Notifications(); }

inline const QString kAlice = QStringLiteral("ALICE0000001");
inline const QString kAliceSign = QStringLiteral("SIGNA0000001");

inline QByteArray Cp(const char* utf8) { return text::toCp1251(QString::fromUtf8(utf8)); }
inline QDateTime Ts(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), "yyyy-MM-dd hh:mm:ss"); }
inline QDate Dt(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), "yyyy-MM-dd"); }

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    core::AppDir = home.path();
    QDir().mkpath(home.filePath("DATA"));
    dm = std::make_unique<core::TdmData>();
    dm->Open(home.filePath("DATA"));
    for (const auto& t : core::schema::Tables())
      if (t.origin != core::schema::Origin::Dictionary) dm->CreateTableIfMissing(t.component);
    core::dmData = dm.get();
    dialog = std::make_unique<TfmMakeSign>();
    fmMakeSign = dialog.get();
    ASSERT_TRUE(dialog->russMain->GenerateKeys());
    dialog->SignAgentId = kAlice;
    dm->tblAgent.insert({{"AGENT_ID", kAlice}, {"SIGN_ID", kAliceSign}, {"NODE_ID", "NODE00000001"},
                         {"PIB", QStringLiteral("Аліна")}, {"PUBLIC_KEY", dialog->russMain->PublicKey()},
                         {"HISTORY", "0"}});
    Messages().clear();
    Notifications() = 0;
    sys::setMessageHook(RecordMessage);
    bridge::SetNotifyRequestStatusHook(RecordNotify);
    SetSignerChoice([] { return true; });
  }
  void TearDown() override {
    SetSignerChoice({});
    SetSignProgressHook({});
    bridge::SetNotifyRequestStatusHook(nullptr);
    sys::setMessageHook(nullptr);
    fmMakeSign = nullptr;
    dialog.reset();
    core::dmData = nullptr;
    dm.reset();
  }

  QTemporaryDir home;
  std::unique_ptr<core::TdmData> dm;
  std::unique_ptr<TfmMakeSign> dialog;
};

}  // namespace kv::crypto::records::test
