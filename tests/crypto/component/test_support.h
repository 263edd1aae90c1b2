#pragma once
// Scratch folders, files and the message boxes of the package tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <random>
#include <utility>

#include "platform/system/messages.h"

namespace kv::crypto::test {

inline QStringList& Messages() {
  static QStringList m;
  return m;
}

inline QMessageBox::StandardButton RecordMessage(sys::MsgKind, const QString& text) {
  Messages() << text;
  return QMessageBox::Ok;
}

// Records the message boxes instead of showing them while it lives.
struct MessageRecorder {
  MessageRecorder() {
    Messages().clear();
    sys::setMessageHook(RecordMessage);
  }
  ~MessageRecorder() { sys::setMessageHook(nullptr); }
};

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
  f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return f.readAll();
}

// The names in a folder, sorted.
inline QStringList Names(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

// Bytes 0..n-1 of a pattern that does not repeat every 8 bytes.
inline QByteArray Pattern(int n, int seed = 1) {
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = char((i * 31 + seed * 7 + (i >> 3)) & 0xFF);
  return b;
}

// Bytes that do not compress, the same for the same seed.
inline QByteArray Noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = char(gen() & 0xFF);
  return b;
}

}  // namespace kv::crypto::test
