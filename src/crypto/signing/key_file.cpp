#include "crypto/signing/key_file.h"

#include "crypto/NewLmath32.h"
#include "crypto/component/secure_wipe.h"
#include "crypto/crc.h"
#include "crypto/gost_params.h"
#include "crypto/gost_sign_core.h"
#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <array>

namespace kv::crypto {
namespace {

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

bool ReadLong(std::string_view hex, std::size_t digits, TLongNum& out) {
  std::array<uint32_t, kNewLmathCapacity> w{};
  const bool ok = hex.size() == digits && HexToWords(hex, std::span<uint32_t>(w.data(), digits / 8));
  if (ok) LongFromWords(std::span<const uint32_t>(w.data(), digits / 8), out);
  WipeMemory(w.data(), sizeof w);
  return ok;
}

}  // namespace

QString KeyFileName(const QString& agentId) { return agentId.left(8) + QStringLiteral(".KEY"); }

std::optional<QString> KeyFileValue(const QStringList& lines, const QString& name) {
  for (const QString& line : lines) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    if (line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
  }
  return std::nullopt;
}

QStringList BuildKeyFileLines(const TKeyFileFields& f) {
  const QByteArray crcText = text::toCp1251(f.AgentId + f.SecretKey + f.PublicKey);
  const uint32_t crc = StrCRC32(std::string_view(crcText.constData(), std::size_t(crcText.size())));
  return {QStringLiteral("AGENT_ID=") + f.AgentId,
          QStringLiteral("PIB=") + f.Pib,
          QStringLiteral("CREATED=") + f.Created,
          QStringLiteral("PUBLIC_KEY=") + f.PublicKey,
          QStringLiteral("SECRET_KEY=") + f.SecretKey,
          QStringLiteral("HASH=") + f.Hash,
          QStringLiteral("CRC=") + QStringLiteral("%1").arg(crc, 8, 16, QChar('0')).toUpper()};
}

QStringList ReadKeyFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw KvError(QStringLiteral("Помилка читання файлу %1").arg(QDir::toNativeSeparators(path)));
  QString content = text::fromCp1251(f.readAll());
  content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList lines = content.split('\n');
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void WriteKeyFile(const QString& path, const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines) bytes += text::toCp1251(line) + "\r\n";
  QSaveFile f(path);
  // Only the operator may read the file: the sealed secret key falls to a password guess offline.
  if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      f.write(bytes) != bytes.size() || !f.commit())
    throw KvError(QStringLiteral("Помилка запису файлу %1").arg(QDir::toNativeSeparators(path)));
}

QString KeyFileOwnerProblem(const QString& path, const QStringList& lines, const QString& agentId) {
  const QString shown = QDir::toNativeSeparators(path);
  const std::optional<QString> owner = KeyFileValue(lines, QStringLiteral("AGENT_ID"));
  if (!owner || owner->isEmpty())
    return QStringLiteral("Файл %1 пошкоджено: у ньому не знайдено ідентифікатора оператора.").arg(shown);
  if (*owner != agentId) return QStringLiteral("Файл %1 містить ключі іншого оператора (%2).").arg(shown, *owner);
  return {};
}

void ProtectKeyFolder(const QString& folder) {
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString BytesToHex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  QString out;
  out.reserve(qsizetype(bytes.size()) * 2);
  for (unsigned char b : bytes) {
    out += QChar(digits[b >> 4]);
    out += QChar(digits[b & 15]);
  }
  return out;
}

std::optional<std::string> HexToBytes(const QString& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(std::size_t(hex.size() / 2));
  for (qsizetype i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      Wipe(out);
      return std::nullopt;
    }
    out.push_back(char(hi << 4 | lo));
  }
  return out;
}

bool SecretMatchesPublicKey(std::string_view secretHex, const QString& publicKey) {
  TLongNum x, p, a, y, given;
  const std::string yHex = publicKey.trimmed().toUpper().toStdString();
  if (!ReadLong(secretHex, 64, x) || !ReadLong(yHex, 256, given) || !ReadLong(kGostP, 256, p) ||
      !ReadLong(kGostA, 256, a)) {
    WipeLong(x);
    return false;
  }
  LongPowMod(a, x, p, y);
  WipeLong(x);
  return y == given;
}

}  // namespace kv::crypto
