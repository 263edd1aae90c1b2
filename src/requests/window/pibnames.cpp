#include "requests/window/pibnames.h"

#include <QComboBox>
#include <QRegularExpression>

namespace kv::requests {

QString CleanPibPart(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    return text.trimmed().replace(spaces, QStringLiteral(" "));
}

QString JoinPib(const PibParts& parts, QChar separator) {
    return CleanPibPart(parts.surname) + separator + CleanPibPart(parts.firstName) + separator +
           CleanPibPart(parts.patronymic);
}

namespace {

qsizetype separatorIn(const QString& text) {
    const qsizetype at = text.indexOf(QChar(8));
    return at >= 0 ? at : text.indexOf(QLatin1Char(' '));
}

QString leftTrimmed(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
    return s.mid(i);
}

// The part before the next separator and what follows it; without a separator the whole text is
// the part (a name cut short would otherwise lose its tail on the next save).
QString takePart(QString& rest) {
    const qsizetype at = separatorIn(rest);
    QString part;
    if (at < 0) {
        part = rest;
        rest.clear();
    } else {
        part = rest.left(at);
        rest = leftTrimmed(rest.mid(at + 1));
    }
    return part;
}

} // namespace

PibParts SplitPibText(const QString& pib) {
    PibParts out;
    if (pib.isEmpty()) return out;
    QString rest = pib;
    out.surname = takePart(rest);
    out.firstName = takePart(rest);
    out.patronymic = rest;  // everything after the second separator
    return out;
}

QString MakePib(QComboBox* surname, QComboBox* firstName, QComboBox* patronymic, QChar separator) {
    PibParts p{CleanPibPart(surname->currentText()), CleanPibPart(firstName->currentText()),
               CleanPibPart(patronymic->currentText())};
    surname->setEditText(p.surname);
    firstName->setEditText(p.firstName);
    patronymic->setEditText(p.patronymic);
    return JoinPib(p, separator);
}

void SplitPib(const QString& pib, QComboBox* surname, QComboBox* firstName, QComboBox* patronymic) {
    const PibParts p = SplitPibText(pib);
    surname->setEditText(p.surname);
    firstName->setEditText(p.firstName);
    patronymic->setEditText(p.patronymic);
}

} // namespace kv::requests
