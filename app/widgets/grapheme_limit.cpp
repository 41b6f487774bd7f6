/*
 * Cuts a field's text back to a limit whenever it changes, taking the excess from just before the
 * cursor.
 */
#include "grapheme_limit.h"

#include <QLineEdit>
#include <algorithm>
#include <df_core/text.h>

namespace df {
namespace {

void keepWithin(QLineEdit *field, int limit)
{
    const QString text = field->text();
    if (graphemeCount(text) <= limit)
        return;
    // Cut what was just typed or pasted, not what stood after the cursor.
    const int cursor = field->cursorPosition();
    const QString before = text.left(cursor);
    const QString after = text.mid(cursor);
    // With a limit of 5 and 2 characters after the cursor, 3 may stay before it. Below zero when
    // the part after the cursor is over the limit by itself.
    const qsizetype room = limit - graphemeCount(after);
    const QString kept = cutToGraphemes(before, std::max<qsizetype>(room, 0));
    QString limited = kept + after;
    if (graphemeCount(limited) > limit)
        limited = cutToGraphemes(limited, limit);
    // setText() moves the cursor to the end, so it is put back after the kept part.
    field->setText(limited);
    field->setCursorPosition(int(std::min(kept.size(), limited.size())));
}

} // namespace

void limitGraphemes(QLineEdit *field, int limit)
{
    QObject::connect(
        field, &QLineEdit::textChanged, field, [field, limit] { keepWithin(field, limit); });
}

} // namespace df
