/*
 * Cuts text that is too long as soon as a field reports a change, and puts the cursor back where
 * the kept text ends. keptWithin() does the reckoning without touching a widget; both
 * limitCharacters() overloads apply its result. Limits count graphemes, while cursors count UTF-16
 * units.
 */
#include "character_limit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <df_core/text.h>

namespace df {

LimitedText keptWithin(const QString &text, int cursor, qsizetype maxCharacters)
{
    if (graphemeCount(text) <= maxCharacters)
        return { text, cursor };
    const QString before = text.left(cursor);
    const QString after = text.mid(cursor);
    // With a limit of 5, "abcXde" and the cursor after X, "de" leaves room for 3: the result is
    // "abcde" with the cursor at 3.
    const qsizetype room = maxCharacters - graphemeCount(after);
    const QString kept = cutToGraphemes(before, std::max<qsizetype>(room, 0));
    QString limited = kept + after;
    // Reached when the text after the cursor is too long alone: limit 3 and "abcd" after the
    // cursor give "abc", cursor 0.
    if (graphemeCount(limited) > maxCharacters)
        limited = cutToGraphemes(limited, maxCharacters);
    return { limited, int(std::min(kept.size(), limited.size())) };
}

void limitCharacters(QLineEdit *field, qsizetype maxCharacters)
{
    QObject::connect(field, &QLineEdit::textChanged, field, [field, maxCharacters] {
        const QString text = field->text();
        const LimitedText limited = keptWithin(text, field->cursorPosition(), maxCharacters);
        if (limited.text == text)
            return;
        // setText() moves the cursor to the end, so it is restored afterwards.
        field->setText(limited.text);
        field->setCursorPosition(limited.cursor);
    });
}

void limitCharacters(QPlainTextEdit *field, qsizetype maxCharacters)
{
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, maxCharacters] {
        const QString text = field->toPlainText();
        const LimitedText limited = keptWithin(text, field->textCursor().position(), maxCharacters);
        if (limited.text == text)
            return;
        // Setting the text anew fires textChanged once more; by then it fits.
        field->setPlainText(limited.text);
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(limited.cursor);
        field->setTextCursor(cursor);
    });
}

} // namespace df
