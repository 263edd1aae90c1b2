#pragma once
// TCrypto: the component through which the program uses the GOST algorithms. It holds one
// operator's key pair, signs and verifies texts, turns a password into a cipher key, encrypts and
// decrypts byte buffers in either mode, and encrypts and decrypts package files in place. The
// signing dialog owns the one long-lived instance (russMain); the acts code makes short-lived ones.
//
// Texts that are hashed, signed or turned into keys are their cp1251 bytes; the QString forms
// convert, the QByteArray forms take the bytes as they are and hash them where they are. Keys, digests and signatures are hex
// texts, upper case when written. The secret key, password keys and every buffer that held them
// are overwritten when replaced and when the component goes; texts that are signed are no secret
// and are never copied.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/component/package_header.h"
#include "crypto/gost_sign.h"
#include "crypto/hex_words.h"

namespace kv::crypto {

enum class TCodingMode { cmSimpRepl, cmGama };

using TArrayOfByte = std::vector<uint8_t>;

// The bytes extended with "0" until their length is a multiple of 4.
std::string PadText(std::string_view bytes);

class TCrypto : public QObject {
  Q_OBJECT

 public:
  explicit TCrypto(QObject* parent = nullptr);
  ~TCrypto() override;

  // x, 64 hex digits, or empty.
  const std::string& SecretKey() const { return secretKey_; }
  void SetSecretKey(std::string_view hex);
  void ClearSecretKey();
  // y, 256 hex digits, or empty.
  const QString& PublicKey() const { return publicKey_; }
  void SetPublicKey(const QString& hex) { publicKey_ = hex; }

  TCodingMode EncodingMode = TCodingMode::cmSimpRepl;
  TCodingMode DecodingMode = TCodingMode::cmSimpRepl;
  bool RandomReady() const { return randomReady_; }

  // A new key pair of the built-in parameters into SecretKey and PublicKey.
  bool GenerateKeys();
  // The GOST R 34.11-94 digest of the padded text, signed with the secret key: r then s, 128 digits.
  bool MakeSign(const QByteArray& text, std::string_view secretKey, QString& signature) const;
  bool MakeSign(const QString& text, std::string_view secretKey, QString& signature) const;
  // True only when the signature is well formed and valid for the text under the public key.
  bool VerifySign(const QByteArray& text, const QString& publicKey, const QString& signature) const;
  bool VerifySign(const QString& text, const QString& publicKey, const QString& signature) const;

  // The digest text that MakeSign signs and VerifySign checks for the text's bytes (empty for no
  // bytes), so that one text is hashed once when it is signed and then checked.
  static std::string TextDigest(const QByteArray& text);
  bool MakeSignOfDigest(const std::string& digest, std::string_view secretKey, QString& signature) const;
  bool VerifySignOfDigest(const std::string& digest, const QString& publicKey, const QString& signature) const;

  // The digest text of the padded password; empty for an empty password.
  static std::string PasswordToKey(const QString& password);
  // The same computation on a text's bytes (the key files' HASH line of a secret key).
  static std::string KeyHashCheck(std::string_view text);

  // Both buffers are lengthened to the next multiple of 8 with zero bytes, then the whole input is
  // encrypted (decrypted) in EncodingMode (DecodingMode) into the output. False for an empty buffer
  // or a key that is not 64 hex digits; output then untouched.
  bool Encrypt(TArrayOfByte& in, TArrayOfByte& out, std::string_view key) const;
  bool Decrypt(TArrayOfByte& in, TArrayOfByte& out, std::string_view key) const;

  // Seeds the key generator from the drawing pad's data.
  bool InitRandom(std::span<const uint32_t> seedData, std::span<const uint32_t> keyData);

  // Whether the package's last volume begins with the magic (its header goes into PackageHeader).
  // "Архів не знайдено." and false when neither the name nor its ".001" volume exists.
  bool IsEncrypted(const QString& archiveName) const;
  // Encrypts the package's own files in place under a new session key: every volume's data in
  // gamma mode, the header at the start of the last volume, the pad count at each end; the files
  // get upper-cased names. All files are written before any is replaced. False, nothing changed,
  // when the package is missing (with the message) or the password is empty; KvError for a file
  // that cannot be read or written.
  bool EncodeArchive(const QString& archiveName, const QString& password) const;
  // Decrypts the package's own files into the destination folder, replacing files there. The
  // session key comes from the last volume's header, read here. False, nothing written, when the
  // package is missing (with the message), the password is empty or a pad count lies outside 0..7
  // or beyond its volume's data; KvError for a volume shorter than its header and pad count or a
  // file that cannot be read or written. A wrong password is not detected here: the data decrypts
  // to bytes that the unpacking then refuses.
  bool DecodeArchive(const QString& archiveName, const QString& destFolder, const QString& password) const;

  static bool HexToWords(std::string_view hex, std::span<uint32_t> words) { return crypto::HexToWords(hex, words); }
  static std::string WordsToHex(std::span<const uint32_t> words) { return crypto::WordsToHex(words); }
  static std::string RandomKeyHex() { return crypto::RandomKeyHex(); }

 private:
  std::string secretKey_;
  QString publicKey_;
  bool randomReady_ = false;
};

inline const QString kArchiveNotFound = QStringLiteral("Архів не знайдено.");

}  // namespace kv::crypto
