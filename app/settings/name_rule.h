#pragma once
// The one rule for a display name, wherever the user picks it: the trimmed text of 1 to 32
// user-perceived characters. Counting characters, not code units, lets 32 emoji families in and
// never keeps half of a surrogate pair.

#include <QString>
#include <optional>

class QLineEdit;

namespace df {

inline constexpr qsizetype kLongestName = 32;
inline const QString kNameRule = QStringLiteral("Use a name of up to 32 characters.");

// The name to save for `typed`: trimmed; none when nothing is left or more than kLongestName
// characters are.
std::optional<QString> chosenName(const QString &typed);

// Holds a name field to kLongestName characters, however the text comes in: typing stops at the
// limit and a longer pasted name is cut to its first kLongestName.
void limitNameField(QLineEdit *field);

} // namespace df
