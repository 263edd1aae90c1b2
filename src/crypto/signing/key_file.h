#pragma once
// The operator key file: seven lines NAME=value ending in CR LF, in cp1251:
//   AGENT_ID    the operator's 12-character identifier
//   PIB         the operator's full name
//   CREATED     when the keys were made (only shown)
//   PUBLIC_KEY  y, 256 upper-case hex digits
//   SECRET_KEY  the 64 characters of x's hex text encrypted in simple replacement under the
//               password key, as 128 upper-case hex digits
//   HASH        the digest text of x's hex text (KeyHashCheck), each character as 2 hex digits
//   CRC         StrCRC32 of AGENT_ID + SECRET_KEY + PUBLIC_KEY values, 8 hex digits; never checked
// Values are found by name without regard to case. The file is named after the first 8
// characters of the identifier with the extension ".KEY".

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace kv::crypto {

QString KeyFileName(const QString& agentId);

// The value of the first line NAME=value with this name; nothing when no line has it.
std::optional<QString> KeyFileValue(const QStringList& lines, const QString& name);

struct TKeyFileFields {
  QString AgentId, Pib, Created, PublicKey, SecretKey, Hash;
};
// The seven lines, the CRC line computed from the others.
QStringList BuildKeyFileLines(const TKeyFileFields& f);

// Empty when the lines' AGENT_ID is exactly `agentId`; otherwise the message that names the file
// and says whose keys it holds, or that its AGENT_ID line cannot be read.
QString KeyFileOwnerProblem(const QString& path, const QStringList& lines, const QString& agentId);

// The KEY folder is the operator's alone (mode 0700).
void ProtectKeyFolder(const QString& folder);

// Throw KvError when the file cannot be read or written; a written file (mode 0600) replaces the
// old one only once it is whole.
QStringList ReadKeyFile(const QString& path);
void WriteKeyFile(const QString& path, const QStringList& lines);

// Hex text of bytes, 2 upper-case digits a byte, and back (nothing for an odd length or a
// character that is no hex digit).
QString BytesToHex(std::string_view bytes);
std::optional<std::string> HexToBytes(const QString& hex);

// Whether a^x mod p of the built-in parameters is the public key: x 64 hex digits, y hex of any
// case. The check of key files written without a HASH line.
bool SecretMatchesPublicKey(std::string_view secretHex, const QString& publicKey);

}  // namespace kv::crypto
