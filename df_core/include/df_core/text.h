#pragma once
// Counting and cutting text. "Characters" here are user-perceived characters (grapheme clusters:
// an emoji with its skin tone, a flag, a family joined by zero-width joiners, a letter with its
// combining marks each count as one); "code units" are UTF-16 code units, QString's own length.

#include <QString>
#include <optional>

namespace df {

// How many user-perceived characters the text holds.
qsizetype graphemeCount(const QString &text);

// The text's first `maxCharacters` user-perceived characters (the whole text when it has no more;
// nothing when `maxCharacters` is not positive).
QString cutToGraphemes(const QString &text, qsizetype maxCharacters);

// The text's first `maxUnits` UTF-16 code units, never splitting a surrogate pair: when the cut
// would fall between the two halves of a pair, the text is cut before the pair.
QString cutToUtf16(const QString &text, qsizetype maxUnits);

// Why a display name or nickname cannot be taken as typed, as a sentence to show the user, or
// nothing when it can. Names are shown to friends, so they must not hide what they are: refused
// are control characters (line breaks, tabs), characters that change the direction of the text
// around them (they can make "Ann" show as another name), and invisible format characters
// (Unicode category Cf: zero-width spaces, soft hyphens, tag characters). The one exception is a
// zero-width joiner between two emoji, which joins them into one picture (a family, a flag).
// Length and emptiness are the caller's to check.
std::optional<QString> nameProblem(const QString &name);

} // namespace df
