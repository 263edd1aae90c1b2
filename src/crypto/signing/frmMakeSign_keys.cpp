// The signing dialog's key operations: making key pairs and key files, the password check, the
// kind of an operator's stored key, and the password kept for the run.

#include "crypto/signing/frmMakeSign.h"

#include "core/startup.h"
#include "crypto/component/secure_wipe.h"
#include "crypto/gost_cipher.h"
#include "crypto/signing/agent_source.h"
#include "crypto/signing/key_file.h"
#include "crypto/signing/key_folders.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"
#include "platform/text/qt_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv::crypto {
namespace {

QString g_sessionPassword;

}  // namespace

const QString& SessionPassword() { return g_sessionPassword; }

void KeepSessionPassword(const QString& password) {
  Wipe(g_sessionPassword);
  g_sessionPassword = DeepCopy(password);
}

void ClearSessionPassword() { Wipe(g_sessionPassword); }

void RegisterSigningDialog() {
  auto& hooks = core::startupHooks();
  hooks.createSigningDialog = [] {
    if (!fmMakeSign) fmMakeSign = new TfmMakeSign;
  };
  hooks.shutdown.push_back([] {
    delete fmMakeSign;
    fmMakeSign = nullptr;
    ClearSessionPassword();
  });
}

void TfmMakeSign::GetKeyFileName(const QString& agentId, const QString& folder, QString& fileName, bool forWriting) {
  const QString dir = sys::toSlashes(folder);
  if (!IsDriveAFolder(dir)) QDir().mkpath(dir);
  if (QDir::cleanPath(dir) == QDir::cleanPath(KeyFolder())) ProtectKeyFolder(dir);
  const QString name = KeyFileName(agentId);
  const QString existing = sys::findFileNoCase(dir, name);
  fileName = existing.isEmpty() ? sys::joinPath(dir, name) : existing;
  if (forWriting && !QFileInfo::exists(fileName)) {
    QFile f(fileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
  }
  if (!QFileInfo(fileName).isFile()) {
    const QString shown = QDir::toNativeSeparators(fileName), shownDir = QDir::toNativeSeparators(dir);
    throw KvError(forWriting ? QStringLiteral("Не можу створити файл %1 з ключами в каталозі %2").arg(shown, shownDir)
                             : QStringLiteral("Не знайти файл %1 з ключами в каталозі %2").arg(shown, shownDir));
  }
}

bool TfmMakeSign::GenerateKey(const QString& name, const QString& agentId, const QString& password,
                              const QString& folder, QString& publicKey) {
  // Two operators whose identifiers share the first 8 characters share a file name: a file there is
  // replaced only when it is proven to be this operator's (or holds nothing at all).
  const QString present = sys::findFileNoCase(sys::toSlashes(folder), KeyFileName(agentId));
  if (!present.isEmpty() && QFileInfo(present).isFile() && QFileInfo(present).size() > 0) {
    const QString refusal = KeyFileOwnerProblem(present, ReadKeyFile(present), agentId);
    if (!refusal.isEmpty()) throw KvError(refusal + QStringLiteral("\rКлючі не згенеровано."));
  }
  QString fileName;
  const bool existed = !present.isEmpty();
  GetKeyFileName(agentId, folder, fileName, true);

  if (!russMain->GenerateKeys()) {
    if (!existed) QFile::remove(fileName);
    throw KvError(QStringLiteral("Не вдалося згенерувати ключі"));
  }
  publicKey = russMain->PublicKey();

  std::string passwordKey = TCrypto::PasswordToKey(password);
  const std::string& secret = russMain->SecretKey();
  std::string sealed(secret.size(), '\0');
  const bool ok = !secret.empty() && secret.size() % 8 == 0 &&
                  GostEncryptECB(secret.size() / 8, reinterpret_cast<const uint8_t*>(secret.data()),
                                 reinterpret_cast<uint8_t*>(sealed.data()), "", passwordKey);
  Wipe(passwordKey);
  if (!ok) {
    Wipe(sealed);
    if (!existed) QFile::remove(fileName);
    sys::showMessage(this, sys::MsgKind::Plain, kMsgSecretEncryptFailed);
    return false;
  }
  TKeyFileFields fields;
  fields.AgentId = agentId;
  fields.Pib = name;
  fields.Created = text::dateTimeText(QDateTime::currentDateTime());
  fields.PublicKey = publicKey;
  fields.SecretKey = BytesToHex(sealed);
  fields.Hash = BytesToHex(TCrypto::KeyHashCheck(secret));
  Wipe(sealed);
  WriteKeyFile(fileName, BuildKeyFileLines(fields));
  ForgetKeptPassword(agentId, fileName);
  sys::showInfo(this, QStringLiteral("Ключі успішно згенеровано (") + fileName + ')');
  return true;
}

bool TfmMakeSign::CheckAgentKey(const QString& operatorText) {
  SignAgentId = operatorText.left(12);
  const std::optional<TAgentRow> row = GetAgentSource().CurrentAgent(SignAgentId);
  return row && row->PublicKey.size() >= 256;
}

bool TfmMakeSign::DoCheckPassword(const QStringList& keyLines, const QString& password) {
  Wipe(passwordKey_);
  passwordKey_ = TCrypto::PasswordToKey(password);

  std::optional<std::string> sealed = HexToBytes(KeyFileValue(keyLines, QStringLiteral("SECRET_KEY")).value_or(QString()));
  std::string secret(sealed ? sealed->size() : 0, '\0');
  const bool opened = sealed && !sealed->empty() && sealed->size() % 8 == 0 &&
                      GostDecryptECB(sealed->size() / 8, reinterpret_cast<const uint8_t*>(sealed->data()),
                                     reinterpret_cast<uint8_t*>(secret.data()), "", passwordKey_);
  if (sealed) Wipe(*sealed);
  if (!opened) {
    Wipe(secret);
    sys::showMessage(this, sys::MsgKind::Plain, kMsgSecretDecryptFailed);
    return false;
  }
  russMain->SetSecretKey(secret);
  Wipe(secret);

  bool valid = false;
  const std::optional<QString> hashHex = KeyFileValue(keyLines, QStringLiteral("HASH"));
  if (hashHex) {
    // "HASH=" with no value matches no key: every password is refused.
    std::optional<std::string> hash = HexToBytes(*hashHex);
    valid = !hashHex->trimmed().isEmpty() && hash && *hash == TCrypto::KeyHashCheck(russMain->SecretKey());
  } else {
    // Files written before the HASH line existed: the secret key must give the public key.
    valid = SecretMatchesPublicKey(russMain->SecretKey(),
                                   KeyFileValue(keyLines, QStringLiteral("PUBLIC_KEY")).value_or(QString()));
  }
  if (!valid) {
    sys::showError(this, kMsgWrongPassword);
    russMain->ClearSecretKey();
    return false;
  }
  return true;
}

}  // namespace kv::crypto
