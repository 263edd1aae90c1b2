// Encryption of package files in place and their decryption into another folder.

#include "crypto/component/Cryptography.h"

#include "crypto/component/package_files.h"
#include "crypto/component/secure_wipe.h"
#include "crypto/gost_cipher.h"
#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

namespace kv::crypto {
namespace {

QString ShownName(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void ThrowRead(const QString& path) {
  throw KvError(QStringLiteral("Помилка читання файлу %1").arg(ShownName(path)));
}
[[noreturn]] void ThrowWrite(const QString& path) {
  throw KvError(QStringLiteral("Помилка запису файлу %1").arg(ShownName(path)));
}

TArrayOfByte ReadWhole(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) ThrowRead(path);
  const qint64 size = f.size();
  TArrayOfByte data(std::size_t(size < 0 ? 0 : size));
  if (size < 0 || (size > 0 && f.read(reinterpret_cast<char*>(data.data()), size) != size)) ThrowRead(path);
  return data;
}

void PutPadCount(TArrayOfByte& out, int32_t p) {
  const uint32_t u = uint32_t(p);
  for (int b = 0; b < 4; ++b) out.push_back(uint8_t(u >> (8 * b)));
}

int32_t GetPadCount(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The extensions DecodeArchive takes: the package kinds, and volume numbers (an empty extension
// counts as digits).
bool IsPackageExtension(const QString& path) {
  const QString file = QFileInfo(path).fileName();
  const qsizetype dot = file.lastIndexOf('.');
  const QString ext = dot < 0 ? QString() : file.mid(dot + 1).toUpper();
  if (ext == QLatin1String("RKV") || ext == QLatin1String("AKV") || ext == QLatin1String("WJX") ||
      ext == QLatin1String("WJY"))
    return true;
  for (QChar c : ext)
    if (c < '0' || c > '9') return false;
  return true;
}

// Temporary files of one encryption, removed again unless committed.
class StagedFiles {
 public:
  ~StagedFiles() {
    for (const auto& s : staged_) QFile::remove(s.temp);
  }
  // A new temporary file in the folder of `target`, to take `target`'s place, replacing `source`.
  QString Add(const QString& source, const QString& target) {
    const QString folder = QFileInfo(source).absolutePath();
    for (int n = 1;; ++n) {
      const QString temp = folder + QStringLiteral("/tmp%1.$$$").arg(n, 3, 10, QChar('0'));
      if (!QFileInfo::exists(temp) && !Taken(temp)) {
        staged_.push_back({source, target, temp});
        return temp;
      }
    }
  }
  // Every temporary file takes its place; a source under another spelling is removed after.
  void Commit() {
    for (std::size_t i = 0; i < staged_.size(); ++i) {
      const Staged& s = staged_[i];
      if (std::rename(QFile::encodeName(s.temp).constData(), QFile::encodeName(s.target).constData()) != 0)
        ThrowWrite(s.target);
      if (s.source != s.target) QFile::remove(s.source);
      staged_[i].temp.clear();
    }
    staged_.clear();
  }

 private:
  struct Staged {
    QString source, target, temp;
  };
  bool Taken(const QString& temp) const {
    for (const auto& s : staged_)
      if (s.temp == temp) return true;
    return false;
  }
  std::vector<Staged> staged_;
};

void WriteStaged(const QString& temp, const TArrayOfByte& bytes) {
  QFile f(temp);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
      f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
      !f.flush())
    ThrowWrite(temp);
}

}  // namespace

bool TCrypto::IsEncrypted(const QString& archiveName) const {
  const QString resolved = ResolvePackageName(archiveName);
  if (resolved.isEmpty()) {
    sys::showMessage(nullptr, sys::MsgKind::Plain, kArchiveNotFound);
    return false;
  }
  const QString last = FindLastVolume(resolved);
  QFile f(last);
  if (!f.open(QIODevice::ReadOnly)) return false;
  PackageHeader.fill(0);
  const qint64 n = f.read(reinterpret_cast<char*>(PackageHeader.data()), qint64(kPackageHeaderSize));
  return n >= qint64(kPackageMagicSize) && HasPackageMagic(PackageHeader);
}

bool TCrypto::EncodeArchive(const QString& archiveName, const QString& password) const {
  std::string sessionKey = RandomKeyHex();
  const QString resolved = ResolvePackageName(archiveName);
  if (resolved.isEmpty()) {
    Wipe(sessionKey);
    sys::showMessage(nullptr, sys::MsgKind::Plain, kArchiveNotFound);
    return false;
  }
  std::string passwordKey = PasswordToKey(password);
  TPackageHeader header = PackageHeader;
  const bool sealed = SealSessionKey(header, sessionKey, passwordKey);
  Wipe(passwordKey);
  if (!sealed) {
    Wipe(sessionKey);
    return false;
  }
  PackageHeader = header;

  const QString last = FindLastVolume(resolved);
  const QStringList volumes = PackageVolumes(resolved);
  // A file that already has the upper-cased name would be overwritten by another one.
  for (const QString& v : volumes) {
    const QString target = UpperFileName(v);
    if (target != v && QFileInfo::exists(target)) {
      Wipe(sessionKey);
      throw KvError(QStringLiteral("Файл %1 уже існує").arg(ShownName(target)));
    }
  }

  try {
    StagedFiles staged;
    for (const QString& v : volumes) {
      TArrayOfByte plain = ReadWhole(v);
      const int32_t pad = int32_t((8 - plain.size() % 8) % 8);
      TArrayOfByte out;
      if (v == last) out.assign(header.begin(), header.end());
      if (!plain.empty()) {
        plain.resize(plain.size() + std::size_t(pad), 0);
        if (!GostEncryptGamma(plain.size() / 8, plain.data(), plain.data(), sessionKey, "", ""))
          ThrowWrite(v);
        out.insert(out.end(), plain.begin(), plain.end());
      }
      PutPadCount(out, pad);
      WriteStaged(staged.Add(v, UpperFileName(v)), out);
    }
    staged.Commit();
  } catch (...) {
    Wipe(sessionKey);
    throw;
  }
  Wipe(sessionKey);
  return true;
}

bool TCrypto::DecodeArchive(const QString& archiveName, const QString& destFolder, const QString& password) const {
  const QString resolved = ResolvePackageName(archiveName);
  if (resolved.isEmpty()) {
    sys::showMessage(nullptr, sys::MsgKind::Plain, kArchiveNotFound);
    return false;
  }
  const QString last = FindLastVolume(resolved);
  QStringList volumes;
  for (const QString& v : PackageVolumes(resolved))
    if (IsPackageExtension(v)) volumes << v;
  if (volumes.isEmpty()) return true;

  // Every volume is checked before anything is written, so a damaged one leaves the folder as it was.
  struct Span {
    qint64 offset, length;
    int32_t pad;
  };
  std::vector<Span> spans;
  for (const QString& v : volumes) {
    QFile f(v);
    if (!f.open(QIODevice::ReadOnly)) ThrowRead(v);
    const qint64 offset = v == last ? qint64(kPackageHeaderSize) : 0;
    const qint64 size = f.size();
    if (size < offset + qint64(kPadCountSize))
      throw KvError(QStringLiteral("Файл %1 пошкоджено: він коротший за заголовок пакета").arg(ShownName(v)));
    uint8_t tail[kPadCountSize];
    if (!f.seek(size - qint64(kPadCountSize)) || f.read(reinterpret_cast<char*>(tail), 4) != 4) ThrowRead(v);
    const int32_t pad = GetPadCount(tail);
    const qint64 length = size - offset - qint64(kPadCountSize);
    if (pad < 0 || pad > kMaxPadCount || pad > length) return false;
    if (v == last) {
      TPackageHeader header{};
      if (!f.seek(0) || f.read(reinterpret_cast<char*>(header.data()), qint64(kPackageHeaderSize)) !=
                            qint64(kPackageHeaderSize))
        ThrowRead(v);
      PackageHeader = header;
    }
    spans.push_back({offset, length, pad});
  }

  std::string passwordKey = PasswordToKey(password);
  std::string sessionKey;
  const bool opened = OpenSessionKey(PackageHeader, passwordKey, sessionKey);
  Wipe(passwordKey);
  if (!opened) return false;

  try {
    if (!QDir().mkpath(destFolder)) ThrowWrite(destFolder);
    for (qsizetype i = 0; i < volumes.size(); ++i) {
      const QString& v = volumes[i];
      const Span& s = spans[std::size_t(i)];
      QFile f(v);
      if (!f.open(QIODevice::ReadOnly) || !f.seek(s.offset)) ThrowRead(v);
      TArrayOfByte data(std::size_t(s.length));
      if (s.length > 0 && f.read(reinterpret_cast<char*>(data.data()), s.length) != s.length) ThrowRead(v);
      if (!data.empty()) {
        data.resize((data.size() + 7) / 8 * 8, 0);
        if (!GostDecryptGamma(data.size() / 8, data.data(), data.data(), sessionKey, "", "")) ThrowRead(v);
      }
      const QString name = QFileInfo(v).fileName();
      QString target = sys::findFileNoCase(destFolder, name);
      if (target.isEmpty()) target = sys::joinPath(destFolder, name);
      QSaveFile out(target);
      const qint64 keep = s.length - s.pad;
      if (!out.open(QIODevice::WriteOnly) ||
          (keep > 0 && out.write(reinterpret_cast<const char*>(data.data()), keep) != keep) || !out.commit())
        ThrowWrite(target);
    }
  } catch (...) {
    Wipe(sessionKey);
    throw;
  }
  Wipe(sessionKey);
  return true;
}

}  // namespace kv::crypto
