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

// The count and its noun, the noun in the singular only for one: "1 person", "0 people",
// "2 people".
QString counted(qint64 count, const QString &one, const QString &many);

// Why a display name or nickname cannot be taken as typed, as a sentence to show the user, or
// nothing when it can. Names are shown to friends, so they must not hide what they are: refused
// are control characters and line separators, characters that change the direction of the text
// around them (they can make "Ann" show as another name), invisible format characters (Unicode
// category Cf: zero-width spaces, soft hyphens, tag characters), letters that draw nothing (the
// Hangul filler, the combining grapheme joiner) and more than four combining marks in a row.
// Allowed are what real names and emoji need: a zero-width joiner between two emoji (a family),
// a zero-width non-joiner between two letters (Persian, Malayalam) and the tags of a subdivision
// flag (Scotland, Wales). Length and emptiness are the caller's to check.
std::optional<QString> nameProblem(const QString &name);

} // namespace df
