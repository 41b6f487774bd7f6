#pragma once
// Holding a text field to a number of user-perceived characters, as the relay counts them: an
// emoji with its skin tone or a flag is one, though it takes several code units.

#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace df {

struct LimitedText
{
    QString text;
    int cursor = 0;
};

// `text` with the cursor at `cursor`, cut to `maxCharacters`: what stood before the cursor (what
// was just typed or pasted) gives way, what stood after it stays. The same text when it fits.
LimitedText keptWithin(const QString &text, int cursor, qsizetype maxCharacters);

// Keeps the field within `maxCharacters` from now on, however the text comes in.
void limitCharacters(QLineEdit *field, qsizetype maxCharacters);
void limitCharacters(QPlainTextEdit *field, qsizetype maxCharacters);

} // namespace df
