#pragma once
// String helpers of the package code: the zero-padded volume numbers and cutting a piece out of a
// text. Positions are counted from 1, as everywhere in the system's texts.

#include <QChar>
#include <QString>

namespace kv::crypto {

// The decimal text of the number preceded by as many copies of ch as make it width long; a longer
// text is not cut. Volume numbers use width 3 and "0".
QString PadLeft(long long number, int width, QChar ch);

// Returns the count characters from position index (1-based) and deletes them from the text. A
// range beyond the text is cut at its end; an index below 1 or a count below 1 takes nothing.
QString CutString(QString& text, int index, int count);

}  // namespace kv::crypto
