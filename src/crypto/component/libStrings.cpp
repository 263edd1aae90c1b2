#include "crypto/component/libStrings.h"

namespace kv::crypto {

QString PadLeft(long long number, int width, QChar ch) {
  const QString digits = QString::number(number);
  if (digits.size() >= width) return digits;
  return QString(width - digits.size(), ch) + digits;
}

QString CutString(QString& text, int index, int count) {
  if (index < 1 || count < 1 || index > text.size()) return {};
  const qsizetype from = index - 1;
  const qsizetype n = std::min<qsizetype>(count, text.size() - from);
  QString piece = text.mid(from, n);
  text.remove(from, n);
  return piece;
}

}  // namespace kv::crypto
