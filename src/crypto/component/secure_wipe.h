#pragma once
// Overwriting secrets before their memory is given back: passwords, password keys, secret keys and
// the buffers they pass through. The writes go through a volatile pointer so that the compiler
// cannot drop them as dead stores.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::crypto {

inline void WipeMemory(void* p, std::size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

inline void Wipe(std::string& s) {
  WipeMemory(s.data(), s.size());
  s.clear();
}

inline void Wipe(std::vector<uint8_t>& v) {
  if (!v.empty()) WipeMemory(v.data(), v.size());
  v.clear();
}

// A shared QByteArray or QString detaches here, so only this copy is wiped: keep secrets in
// unshared copies (DeepCopy) to make the wipe reach them.
inline void Wipe(QByteArray& b) {
  if (!b.isEmpty()) WipeMemory(b.data(), static_cast<std::size_t>(b.size()));
  b.clear();
}

inline void Wipe(QString& s) {
  if (!s.isEmpty()) WipeMemory(s.data(), static_cast<std::size_t>(s.size()) * sizeof(QChar));
  s.clear();
}

inline QString DeepCopy(const QString& s) { return QString(s.constData(), s.size()); }

}  // namespace kv::crypto
