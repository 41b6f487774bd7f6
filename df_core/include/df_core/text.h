#pragma once
// Counting and cutting text. "Characters" here are user-perceived characters (grapheme clusters:
// an emoji with its skin tone, a flag, a family joined by zero-width joiners, a letter with its
// combining marks each count as one); "code units" are UTF-16 code units, QString's own length.

#include <QString>

namespace df {

// How many user-perceived characters the text holds.
qsizetype graphemeCount(const QString &text);

// The text's first `maxCharacters` user-perceived characters (the whole text when it has no more;
// nothing when `maxCharacters` is not positive).
QString cutToGraphemes(const QString &text, qsizetype maxCharacters);

// The text's first `maxUnits` UTF-16 code units, never splitting a surrogate pair: when the cut
// would fall between the two halves of a pair, the text is cut before the pair.
QString cutToUtf16(const QString &text, qsizetype maxUnits);

} // namespace df
