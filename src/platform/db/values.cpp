#include "platform/db/values.h"

#include "platform/system/error.h"
#include "platform/text/qt_text.h"

#include <QHash>
#include <QMetaType>

#include <cstdlib>

#include <limits>

namespace kv::db {

namespace {

QString typeName(FieldType t) {
    switch (t) {
    case FieldType::Alpha: return QStringLiteral("текстове");
    case FieldType::LongInt:
    case FieldType::ShortInt: return QStringLiteral("цілочислове");
    case FieldType::Date: return QStringLiteral("дата");
    case FieldType::Timestamp: return QStringLiteral("дата і час");
    case FieldType::Memo: return QStringLiteral("мемо");
    case FieldType::Blob: return QStringLiteral("двійкове");
    }
    return {};
}

[[noreturn]] void badValue(const QString& table, const FieldDef& f, const QVariant& v) {
    throw KvError(QStringLiteral("Неприпустиме значення \"%1\" для поля \"%2\" (%3) таблиці \"%4\"")
                      .arg(v.toString(), f.name, typeName(f.type), table));
}

bool isNullish(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return true;
    if (v.typeId() == QMetaType::QString) return v.toString().isEmpty();
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray().isEmpty();
    return false;
}

QVariant storedText(const QString& table, const FieldDef& f, const QString& text) {
    if (const QChar bad = kv::text::firstNonCp1251(text); !bad.isNull())
        throw KvError(QStringLiteral("Символ \"%1\" у полі \"%2\" таблиці \"%3\" не належить кодовій сторінці 1251")
                          .arg(bad, f.name, table));
    // Sizes count characters of code page 1251, one byte each, so a surrogate pair never gets here.
    if (f.type == FieldType::Alpha && text.size() > f.size)
        throw KvError(QStringLiteral("Значення поля \"%1\" таблиці \"%2\" задовге: %3 символів, допустимо %4")
                          .arg(f.name, table)
                          .arg(text.size())
                          .arg(f.size));
    return text;
}

QVariant storedInt(const QString& table, const FieldDef& f, const QVariant& v) {
    bool ok = false;
    qlonglong n = 0;
    if (v.typeId() == QMetaType::QString) n = v.toString().trimmed().toLongLong(&ok);
    else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Bool) ok = false;
    else n = v.toLongLong(&ok);
    if (!ok) badValue(table, f, v);
    const qlonglong lo = f.type == FieldType::ShortInt ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
    const qlonglong hi = f.type == FieldType::ShortInt ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
    if (n < lo || n > hi) badValue(table, f, v);
    return n;
}

} // namespace

// Stored dates and times are always written in one shape ("yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss",
// "yyyy-MM-dd hh:mm:ss.zzz"), so they are read by their digit positions; a text of any other shape
// goes through Qt's format parser as before and gets the same result it always did.
namespace {

inline int digit(QChar c) {
    const char16_t u = c.unicode();
    return u >= u'0' && u <= u'9' ? int(u - u'0') : -1;
}

// The number written by `count` digits at `at`; -1 when one of them is no digit.
int digitsAt(const QString& s, int at, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int d = digit(s.at(at + i));
        if (d < 0) return -1;
        n = n * 10 + d;
    }
    return n;
}

// "yyyy-MM-dd" at the start of s; invalid when the text has another shape.
QDate canonicalDate(const QString& s) {
    if (s.size() < 10 || s.at(4) != u'-' || s.at(7) != u'-') return {};
    const int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
    if (y < 0 || m < 0 || d < 0) return {};
    return QDate(y, m, d);
}

// " hh:mm:ss" (size 19) or " hh:mm:ss.zzz" (size 23) after the date; invalid for any other shape.
QTime canonicalTime(const QString& s) {
    if ((s.size() != 19 && s.size() != 23) || s.at(10) != u' ' || s.at(13) != u':' || s.at(16) != u':') return {};
    const int h = digitsAt(s, 11, 2), mi = digitsAt(s, 14, 2), sec = digitsAt(s, 17, 2);
    int ms = 0;
    if (s.size() == 23) {
        if (s.at(19) != u'.') return {};
        ms = digitsAt(s, 20, 3);
    }
    if (h < 0 || mi < 0 || sec < 0 || ms < 0) return {};
    return QTime(h, mi, sec, ms);
}

// A local date and time is made by the C library's zone conversion, and with no TZ set it looks
// at the zone file again on every call. A read gives the same few values over and over (a block's
// Update_time, the open-block sentinel), so each is made once and copied after that; the copies
// are dropped when TZ changes, and the table is kept small.
class LocalTimes {
public:
    QDateTime get(const QDate& d, const QTime& t) {
        checkZone();
        const qint64 key = d.toJulianDay() * 86'400'000 + t.msecsSinceStartOfDay();
        if (const auto it = made_.constFind(key); it != made_.constEnd()) return *it;
        if (made_.size() >= kMaxKept) made_.clear();
        const QDateTime dt(d, t);
        made_.insert(key, dt);
        return dt;
    }

private:
    static constexpr qsizetype kMaxKept = 4096;
    void checkZone() {
        const char* tz = std::getenv("TZ");
        const bool set = tz != nullptr;
        if (set == tzSet_ && (!set || zone_ == tz)) return;
        tzSet_ = set;
        zone_ = set ? QByteArray(tz) : QByteArray();
        made_.clear();
    }
    bool tzSet_ = false;
    QByteArray zone_;
    QHash<qint64, QDateTime> made_;
};

QDateTime localDateTime(const QDate& d, const QTime& t) {
    thread_local LocalTimes times;
    return times.get(d, t);
}

} // namespace

namespace {

// Writes `count` digits of n at p.
void putDigits(char16_t* p, int n, int count) {
    for (int i = count - 1; i >= 0; --i, n /= 10) p[i] = char16_t(u'0' + n % 10);
}

// The stored shape of a date of the years 1..9999 with the time when given; empty for other years.
QString isoText(const QDate& d, const QTime* t) {
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    if (y < 1 || y > 9999) return {};
    const bool ms = t && t->msec() != 0;
    QString s(t ? (ms ? 23 : 19) : 10, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(s.data());
    putDigits(p, y, 4);
    p[4] = u'-';
    putDigits(p + 5, m, 2);
    p[7] = u'-';
    putDigits(p + 8, day, 2);
    if (t) {
        p[10] = u' ';
        putDigits(p + 11, t->hour(), 2);
        p[13] = u':';
        putDigits(p + 14, t->minute(), 2);
        p[16] = u':';
        putDigits(p + 17, t->second(), 2);
        if (ms) {
            p[19] = u'.';
            putDigits(p + 20, t->msec(), 3);
        }
    }
    return s;
}

} // namespace

QString isoDate(const QDate& d) {
    if (!d.isValid()) return {};
    if (QString s = isoText(d, nullptr); !s.isEmpty()) return s;
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString isoDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return {};
    const QTime t = dt.time();
    if (QString s = isoText(dt.date(), &t); !s.isEmpty()) return s;
    return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QDate dateFromStored(const QVariant& v) {
    if (v.isNull()) return {};
    const QString s = v.toString();
    if (s.size() < 10) return {};
    if (const QDate d = canonicalDate(s); d.isValid()) return d;
    return QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDateTime dateTimeFromStored(const QVariant& v) {
    if (v.isNull()) return {};
    const QString s = v.toString();
    if (s.size() == 10) {
        const QDate d = dateFromStored(s);
        return d.isValid() ? localDateTime(d, QTime(0, 0)) : QDateTime();
    }
    if (const QDate d = canonicalDate(s); d.isValid())
        if (const QTime t = canonicalTime(s); t.isValid()) return localDateTime(d, t);
    return QDateTime::fromString(s, s.size() > 19 ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QVariant toStored(const QString& table, const FieldDef& f, const QVariant& v) {
    if (isNullish(v)) return QVariant(QMetaType::fromType<QString>());
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Memo:
        if (v.typeId() == QMetaType::QByteArray) badValue(table, f, QStringLiteral("<bytes>"));
        return storedText(table, f, v.toString());
    case FieldType::LongInt:
    case FieldType::ShortInt: return storedInt(table, f, v);
    case FieldType::Date: {
        QDate d;
        if (v.typeId() == QMetaType::QDate) d = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime) d = v.toDateTime().date();
        else if (v.typeId() == QMetaType::QString && v.toString().size() == 10) d = dateFromStored(v);
        if (!d.isValid()) badValue(table, f, v);
        return isoDate(d);
    }
    case FieldType::Timestamp: {
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime) dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QDate) dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QString) dt = dateTimeFromStored(v);
        if (!dt.isValid()) badValue(table, f, v);
        return isoDateTime(dt);
    }
    case FieldType::Blob:
        if (v.typeId() != QMetaType::QByteArray) badValue(table, f, v);
        return v;
    }
    return v;
}

QVariant fromStored(const FieldDef& f, const QVariant& stored) {
    if (stored.isNull()) return stored;
    switch (f.type) {
    case FieldType::Date: return dateFromStored(stored);
    case FieldType::Timestamp: return dateTimeFromStored(stored);
    case FieldType::LongInt:
    case FieldType::ShortInt: return stored.toInt();
    case FieldType::Blob: return stored.toByteArray();
    default: return stored.toString();
    }
}

} // namespace kv::db
