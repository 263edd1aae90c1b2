#pragma once
// A person's name is stored as one text: surname, first name and patronymic joined by a
// separator (code 8 in the tables, a space on screen).

#include <QChar>
#include <QString>

class QComboBox;

namespace kv::requests {

struct PibParts {
    QString surname, firstName, patronymic;
};

// Trims a part and collapses every run of spaces to one.
QString CleanPibPart(const QString& text);
// Surname + separator + first name + separator + patronymic, each part cleaned.
QString JoinPib(const PibParts& parts, QChar separator);
// The reverse: each separator sought is the first code 8, or the first space when there is none.
// A part without a separator after it takes the rest of the text, so no part is lost.
PibParts SplitPibText(const QString& pib);

// The editor's forms: the boxes get their cleaned texts back.
QString MakePib(QComboBox* surname, QComboBox* firstName, QComboBox* patronymic, QChar separator);
void SplitPib(const QString& pib, QComboBox* surname, QComboBox* firstName, QComboBox* patronymic);

} // namespace kv::requests
