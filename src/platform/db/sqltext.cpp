#include "platform/db/sqltext.h"

namespace kv::db {

namespace {

bool isIdChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

// Advances over a quoted run that starts at `i` (the opening quote); a doubled quote stays inside.
qsizetype skipQuoted(const QString& s, qsizetype i) {
    const QChar q = s.at(i) == '[' ? QChar(']') : s.at(i);
    for (++i; i < s.size(); ++i) {
        if (s.at(i) == q) {
            if (q != ']' && i + 1 < s.size() && s.at(i + 1) == q) { ++i; continue; }
            return i + 1;
        }
    }
    return i;
}

bool isQuote(QChar c) { return c == '\'' || c == '"' || c == '`' || c == '['; }

} // namespace

QStringList placeholderNames(const QString& sql) {
    QStringList names;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql.at(i);
        if (isQuote(c)) { i = skipQuoted(sql, i); continue; }
        if (c == ':' && i + 1 < sql.size() && isIdChar(sql.at(i + 1)) && (i == 0 || sql.at(i - 1) != ':')) {
            qsizetype j = i + 1;
            while (j < sql.size() && isIdChar(sql.at(j))) ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (!names.contains(name, Qt::CaseInsensitive)) names << name;
            i = j;
            continue;
        }
        ++i;
    }
    return names;
}

qsizetype findOrderBy(const QString& sql) {
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql.at(i);
        if (isQuote(c)) { i = skipQuoted(sql, i); continue; }
        if (isIdChar(c)) {
            qsizetype j = i;
            while (j < sql.size() && isIdChar(sql.at(j))) ++j;
            if (sql.mid(i, j - i).compare(QLatin1String("order"), Qt::CaseInsensitive) == 0) {
                qsizetype k = j;
                while (k < sql.size() && sql.at(k).isSpace()) ++k;
                qsizetype e = k;
                while (e < sql.size() && isIdChar(sql.at(e))) ++e;
                if (k > j && sql.mid(k, e - k).compare(QLatin1String("by"), Qt::CaseInsensitive) == 0) return i;
            }
            i = j;
            continue;
        }
        ++i;
    }
    return -1;
}

} // namespace kv::db
