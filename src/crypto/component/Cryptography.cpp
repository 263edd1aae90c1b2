#include "crypto/component/Cryptography.h"

#include "crypto/NewRnd32.h"
#include "crypto/component/secure_wipe.h"
#include "crypto/gost_cipher.h"
#include "crypto/gost_hash.h"
#include "crypto/gost_sbox.h"
#include "platform/text/qt_text.h"

namespace kv::crypto {
namespace {

// The digest text of the bytes extended with "0" to a multiple of 4; empty bytes give the empty
// text. The bytes are hashed where they are: the padding is hashed after them as a tail.
std::string HashOfPadded(std::string_view bytes) {
  if (bytes.empty()) return {};
  static constexpr uint8_t kPad[3] = {'0', '0', '0'};
  const uint32_t zero[8] = {};
  uint32_t digest[8];
  GostHashWords(DefaultSBox(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kPad,
                (4 - bytes.size() % 4) % 4, zero, digest);
  std::string text = WordsToHex(digest);
  WipeMemory(digest, sizeof digest);
  return text;
}

std::string_view View(const QByteArray& b) { return std::string_view(b.constData(), std::size_t(b.size())); }

bool Crypt(TCodingMode mode, bool encrypt, TArrayOfByte& in, TArrayOfByte& out, std::string_view key) {
  if (in.empty() || key.size() != 64) return false;
  uint32_t probe[8];
  if (!crypto::HexToWords(key, probe)) return false;
  WipeMemory(probe, sizeof probe);
  const std::size_t padded = (in.size() + 7) / 8 * 8;
  in.resize(padded, 0);
  out.resize(padded, 0);
  const std::size_t blocks = padded / 8;
  if (mode == TCodingMode::cmSimpRepl)
    return encrypt ? GostEncryptECB(blocks, in.data(), out.data(), "", key)
                   : GostDecryptECB(blocks, in.data(), out.data(), "", key);
  return encrypt ? GostEncryptGamma(blocks, in.data(), out.data(), key, "", "")
                 : GostDecryptGamma(blocks, in.data(), out.data(), key, "", "");
}

}  // namespace

std::string PadText(std::string_view bytes) {
  std::string s(bytes);
  while (s.size() % 4 != 0) s.push_back('0');
  return s;
}

TCrypto::TCrypto(QObject* parent) : QObject(parent) {}

TCrypto::~TCrypto() { Wipe(secretKey_); }

void TCrypto::SetSecretKey(std::string_view hex) {
  Wipe(secretKey_);
  secretKey_.assign(hex);
}

void TCrypto::ClearSecretKey() { Wipe(secretKey_); }

bool TCrypto::GenerateKeys() {
  std::string x, y;
  if (!GostGenKeys("", "", "", y, x)) return false;
  SetSecretKey(x);
  Wipe(x);
  publicKey_ = QString::fromLatin1(y.data(), qsizetype(y.size()));
  return true;
}

std::string TCrypto::TextDigest(const QByteArray& text) { return HashOfPadded(View(text)); }

bool TCrypto::MakeSignOfDigest(const std::string& digest, std::string_view secretKey, QString& signature) const {
  std::string sig;
  if (digest.empty() || !GostSign(digest, secretKey, "", "", "", sig)) return false;
  signature = QString::fromLatin1(sig.data(), qsizetype(sig.size()));
  return true;
}

bool TCrypto::VerifySignOfDigest(const std::string& digest, const QString& publicKey, const QString& signature) const {
  bool valid = false;
  return !digest.empty() &&
         GostVerify(digest, publicKey.toStdString(), signature.toStdString(), "", "", "", valid) && valid;
}

bool TCrypto::MakeSign(const QByteArray& text, std::string_view secretKey, QString& signature) const {
  return MakeSignOfDigest(TextDigest(text), secretKey, signature);
}

bool TCrypto::MakeSign(const QString& text, std::string_view secretKey, QString& signature) const {
  return MakeSign(text::toCp1251(text), secretKey, signature);
}

bool TCrypto::VerifySign(const QByteArray& text, const QString& publicKey, const QString& signature) const {
  return VerifySignOfDigest(TextDigest(text), publicKey, signature);
}

bool TCrypto::VerifySign(const QString& text, const QString& publicKey, const QString& signature) const {
  return VerifySign(text::toCp1251(text), publicKey, signature);
}

std::string TCrypto::PasswordToKey(const QString& password) {
  QByteArray bytes = text::toCp1251(password);
  std::string key = HashOfPadded(View(bytes));
  Wipe(bytes);
  return key;
}

std::string TCrypto::KeyHashCheck(std::string_view text) { return HashOfPadded(text); }

bool TCrypto::Encrypt(TArrayOfByte& in, TArrayOfByte& out, std::string_view key) const {
  return Crypt(EncodingMode, true, in, out, key);
}

bool TCrypto::Decrypt(TArrayOfByte& in, TArrayOfByte& out, std::string_view key) const {
  return Crypt(DecodingMode, false, in, out, key);
}

bool TCrypto::InitRandom(std::span<const uint32_t> seedData, std::span<const uint32_t> keyData) {
  if (!crypto::InitRandom(seedData, keyData)) return false;
  randomReady_ = true;
  return true;
}

}  // namespace kv::crypto
