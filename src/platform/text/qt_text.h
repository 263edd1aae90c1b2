#pragma once
// QString edges of the code-page layer, for the Qt parts of the program (header only, so the
// layer itself stays free of Qt).

#include "codepage.h"
#include "datetext.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace kv::text {

inline QString fromCp1251(const QByteArray& bytes) {
    return QString::fromStdString(toUtf8(CodePage::Cp1251, std::string_view(bytes.constData(), size_t(bytes.size()))));
}
inline QString fromCp866(const QByteArray& bytes) {
    return QString::fromStdString(toUtf8(CodePage::Cp866, std::string_view(bytes.constData(), size_t(bytes.size()))));
}
inline QString fromCodePage(CodePage cp, std::string_view bytes) { return QString::fromStdString(toUtf8(cp, bytes)); }

// Characters without a byte in code page 1251 become '?'; `ok`, when given, tells whether any did.
inline QByteArray toCp1251(const QString& text, bool* ok = nullptr) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view sv(utf8.constData(), size_t(utf8.size()));
    if (ok) *ok = isCp1251Representable(sv);
    return QByteArray::fromStdString(fromUtf8Lossy(CodePage::Cp1251, sv));
}

inline bool isCp1251(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return isCp1251Representable(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// The first character of the text that code page 1251 cannot hold, or a null QChar.
inline QChar firstNonCp1251(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        if (fromUnicode(CodePage::Cp1251, c) < 0) return text.at(i);
    }
    return {};
}

// Case rules of code page 1251 applied to a Unicode text: characters outside the page stay.
inline QString upperCp1251(const QString& text) {
    QString out = text;
    for (auto& ch : out) {
        const int b = fromUnicode(CodePage::Cp1251, ch.unicode());
        if (b >= 0) ch = QChar(char16_t(toUnicode(CodePage::Cp1251, upperCp1251(static_cast<unsigned char>(b)))));
    }
    return out;
}
inline QString lowerCp1251(const QString& text) {
    QString out = text;
    for (auto& ch : out) {
        const int b = fromUnicode(CodePage::Cp1251, ch.unicode());
        if (b >= 0) ch = QChar(char16_t(toUnicode(CodePage::Cp1251, lowerCp1251(static_cast<unsigned char>(b)))));
    }
    return out;
}

inline DateParts toParts(const QDate& d) { return {d.year(), d.month(), d.day()}; }
inline DateParts toParts(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}
inline QString dateText(const QDate& d) { return d.isValid() ? QString::fromStdString(formatDate(toParts(d))) : QString(); }
inline QString dateTimeText(const QDateTime& dt) {
    return dt.isValid() ? QString::fromStdString(formatDateTime(toParts(dt))) : QString();
}
inline QString shortDateText(const QDate& d) { return d.isValid() ? QString::fromStdString(formatShortDate(toParts(d))) : QString(); }
inline QString longDateText(const QDate& d) { return d.isValid() ? QString::fromStdString(longDateText(toParts(d))) : QString(); }
inline QDate parseDateText(const QString& text) {
    const auto p = parseDate(text.trimmed().toStdString());
    return p ? QDate(p->year, p->month, p->day) : QDate();
}

} // namespace kv::text
