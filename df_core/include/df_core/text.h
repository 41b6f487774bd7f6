#pragma once
// Counting and cutting text. "Characters" here are user-perceived characters (grapheme clusters:
// an emoji with its skin tone, a flag, a family joined by zero-width joiners, a letter with its
// combining marks each count as one); "code units" are UTF-16 code units, QString's own length.

#include <QString>
#include <QStringList>
#include <functional>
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

// The text's first `maxCharacters` user-perceived characters that fit in `maxUnits` code units
// together. A first character longer than `maxUnits` alone (emoji joined without end, a letter
// under a pile of marks) is cut between two code points instead. Only the first `maxUnits`
// units are read, so a long text costs no more than a short one.
QString cutToFit(const QString &text, qsizetype maxCharacters, qsizetype maxUnits);

// What a moment's text may be: as many characters as the composer takes, in at most sixteen
// code units a character on average (the longest emoji sequences, a kiss with two skin tones,
// take fifteen). The relay refuses more, and the app shows no more of what arrives.
inline constexpr qsizetype kMomentCharacters = 120;
inline constexpr qsizetype kMomentUnits = 16 * kMomentCharacters;

// Text someone else wrote, as it may be shown: without the characters that force a direction
// on the text after them (embeddings, overrides and isolates, U+202A to U+202E and U+2066 to
// U+2069), so that "evil.exe" cannot show as "exe.live" nor turn the words around it. Letters of
// right-to-left scripts keep their own direction, and the marks that only place the neutral
// characters beside them stay.
QString withoutDirectionControls(const QString &text);

// `text` in at most `maxLines` lines no wider than `width` as `advance` measures them: a line
// ends after the last space that fits (inside a word only when the word alone is wider) or at
// a line break of the text, and the last ends in "…" when text is left over. Every line holds
// at least one character. The work is bounded by what can show, not by the text: a line is
// looked for among its first 2 * `width` + 2 code units (half a pixel a unit is narrower than
// any character that shows), by halving, so each line takes about a dozen measures of text
// no longer than that.
QStringList elidedLines(const QString &text,
                        int maxLines,
                        double width,
                        const std::function<double(const QString &)> &advance);

// The count and its noun, the noun in the singular only for one: "1 person", "0 people",
// "2 people".
QString counted(qint64 count, const QString &one, const QString &many);

// The most code units a name may take: sixteen a character of the longest name (32), room for
// 32 of the longest emoji sequences, while a name of emoji joined without end is refused.
inline constexpr qsizetype kMaxNameUnits = 16 * 32;
// The most zero-width joiners one character of a name may hold: the longest emoji sequences (a
// family of four, a kiss) join four pictographs with three.
inline constexpr qsizetype kMaxNameJoins = 3;

// Why a display name or nickname cannot be taken as typed, as a sentence to show the user, or
// nothing when it can. Names are shown to friends, so they must not hide what they are: refused
// are control characters and line separators, characters that change the direction of the text
// around them (they can make "Ann" show as another name), invisible format characters (Unicode
// category Cf: zero-width spaces, soft hyphens, tag characters), letters that draw nothing (the
// Hangul filler, the combining grapheme joiner), more than four combining marks in a row, a
// variation selector anywhere but right after an emoji (or, for the ideographic ones, after a
// Han ideograph), a character of more than kMaxNameJoins joiners and a name of more than
// kMaxNameUnits code units. Allowed are what real names and emoji need: a zero-width joiner
// between two emoji (a family), a zero-width non-joiner between two letters of a script whose
// letters join (Persian), either joiner around a virama among the letters of the virama's own
// script (Malayalam, Sinhala, Bengali, Devanagari), and the tags of a subdivision flag (Scotland,
// Wales); a virama on another script's letter is refused. The count of characters and emptiness
// are the caller's to check.
std::optional<QString> nameProblem(const QString &name);

} // namespace df
