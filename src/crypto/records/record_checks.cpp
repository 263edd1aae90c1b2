#include "crypto/records/record_checks.h"

#include "core/dialogs.h"
#include "crypto/component/Cryptography.h"
#include "crypto/records/old_verify.h"
#include "crypto/records/record_signs.h"
#include "platform/system/messages.h"

namespace kv::crypto::records {
namespace {

constexpr int kNewKeyDigits = 256;
constexpr int kOldKeyMaxDigits = 128;

void HideSplash() {
  if (core::frmSplash) core::frmSplash->hide();
}

}  // namespace

bool VerifyWithSignerKey(const QByteArray& text, const QString& publicKey, const QString& signature) {
  if (publicKey.size() == kNewKeyDigits) {
    static const TCrypto verifier;  // verification reads no key of the component
    return verifier.VerifySign(text, publicKey, signature);
  }
  if (publicKey.size() <= kOldKeyMaxDigits) return OldVerifyHex(text, publicKey, signature);
  return false;
}

bool CheckRequestSign(const TSignedRequest& request, SignSource& texts, SignSource& signs, bool showMessages) {
  const auto sign = signs.SignRow(request.SignId);
  if (!sign) {
    if (showMessages) sys::showError(nullptr, MsgNoRequestSign(request.Caption));
    return false;
  }
  const std::vector<TSignerRow> rows = signs.AgentRows(sign->AgentId, false);
  if (rows.empty()) {
    if (showMessages) sys::showError(nullptr, MsgNoRequestSigner(request.Caption));
    return false;
  }
  const TSignerRow* signer = nullptr;
  for (const TSignerRow& r : rows)
    if (r.History == QLatin1String("0")) {
      signer = &r;
      break;
    }
  if (!signer) {
    if (!rows.back().History.isEmpty()) {
      sys::showError(nullptr, MsgNoRequestSigner(request.Caption));
      return false;
    }
    signer = &rows.back();
  }
  QByteArray text;
  GetRequestSignText(texts, request.Key, text);
  return VerifyWithSignerKey(text, signer->PublicKey, sign->SignValue);
}

bool CheckAgentSign(const QString& agentId, const QString& signId, const QString& pib, SignSource& source,
                    bool showMessages) {
  QByteArray text;
  AgentSignText(source, agentId, signId, text);
  const auto sign = source.SignRow(signId);
  if (!sign) {
    if (showMessages) sys::showError(nullptr, MsgNoAgentSign(pib));
    return false;
  }
  const std::vector<TSignerRow> rows = source.AgentRows(sign->AgentId, source.IsMain());
  if (rows.empty()) {
    if (showMessages) sys::showError(nullptr, MsgNoAgentSigner(pib));
    return false;
  }
  const bool valid = VerifyWithSignerKey(text, rows.back().PublicKey, sign->SignValue);
  if (!valid && showMessages) sys::showError(nullptr, MsgAgentSignInvalid(pib));
  return valid;
}

bool CheckNodeSign(const QString& nodeId, const QString& signId, const QString& nodeName, SignSource& source) {
  QByteArray text;
  NodeSignText(source, nodeId, signId, text);
  const auto sign = source.SignRow(signId);
  if (!sign) {
    sys::showError(nullptr, MsgNoNodeSign(nodeName));
    return false;
  }
  const std::vector<TSignerRow> rows = source.AgentRows(sign->AgentId, source.IsMain());
  if (rows.empty()) {
    sys::showError(nullptr, MsgNoNodeSigner(nodeName));
    return false;
  }
  const QString& key = rows.back().PublicKey;
  if (key.size() != kNewKeyDigits && key.size() > kOldKeyMaxDigits) {
    HideSplash();
    return false;
  }
  try {
    return VerifyWithSignerKey(text, key, sign->SignValue);
  } catch (...) {
    HideSplash();
    return false;
  }
}

}  // namespace kv::crypto::records
