/*
 * Turns one chat message into a widget whose kind is picked once, in the constructor, and stays
 * the same afterwards. The build step leaves the message label empty, and showMessage fills it,
 * both at the start and whenever the caller passes the message again. For a draft, edits and
 * button clicks go out through the callbacks with the message's id; the card itself closes only
 * when showMessage receives a state other than open.
 */
#include "assistant/fennet_line.h"

#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/text.h>
#include <df_fennet/fennet_mention.h>

namespace df {
namespace {

using fennet::FennetMessage;

struct LineStyle
{
    int cardPadding = 12;
    int fieldLines = 3;
    int gap = 6;
};

} // namespace

FennetLine::FennetLine(const FennetMessage &message,
                       qsizetype draftLimit,
                       DraftActions actions,
                       QWidget *parent)
    : QWidget(parent)
    , _id(message.id)
    , _actions(std::move(actions))
    , _draftLimit(draftLimit)
{
    // The draft check comes first, so a draft gets its card whatever its role says. showMessage
    // has to run last, because it uses widgets that stay null until a build step has made them.
    if (message.isDraft())
        buildDraft(message);
    else if (message.role == QStringLiteral("note"))
        buildNote();
    else
        buildBubble(message);
    showMessage(message);
}

void FennetLine::buildNote()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    _text = plainLabel(QString(), this);
    _text->setAlignment(Qt::AlignCenter);
    _text->setProperty("variant", QStringLiteral("smallNotice"));
    column->addWidget(_text);
}

void FennetLine::buildBubble(const FennetMessage &message)
{
    const bool mine = message.role == QStringLiteral("user");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _text = plainLabel(QString(), this);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setMaximumWidth(kMaxBubbleWidth);
    _text->setProperty("variant", mine ? QStringLiteral("ownBubble") : QStringLiteral("bubble"));
    // The stretch fills the free side of the row: before the label it pushes the user's bubble to
    // the far end, after the label it keeps the others at the start.
    if (mine)
        row->addStretch(1);
    row->addWidget(_text);
    if (!mine)
        row->addStretch(1);
}

// Builds both faces of the card in one column, the editor and the closed text with its state;
// showDraft then shows one and hides the other.
void FennetLine::buildDraft(const FennetMessage &message)
{
    const LineStyle style;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *card = new QFrame(this);
    card->setProperty("variant", QStringLiteral("card"));
    card->setMaximumWidth(kMaxBubbleWidth);
    row->addWidget(card, 1);
    row->addStretch(0);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(
        style.cardPadding, style.cardPadding, style.cardPadding, style.cardPadding);
    column->setSpacing(style.gap);

    const QString name = message.draftToName.value_or(QStringLiteral("your friend"));
    auto *heading = plainLabel(QStringLiteral("Draft for ") + name, card);
    heading->setProperty("variant", QStringLiteral("smallMuted"));
    column->addWidget(heading);

    // The open draft: its field, the counter, send and discard.
    _editor = new QWidget(card);
    auto *editor = new QVBoxLayout(_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(style.gap);
    _field = new QPlainTextEdit(_editor);
    _field->setAccessibleName(QStringLiteral("Draft for ") + name);
    // Set before textChanged is connected, so the starting text is not reported as an edit. For
    // the same reason the counter needs its own refresh at the end of this method.
    _field->setPlainText(message.text);
    // The field grows from one line to fieldLines lines, plus 16 pixels: with a line spacing of 18
    // that is 34 to 70 pixels.
    const int lineHeight = _field->fontMetrics().lineSpacing();
    _field->setMinimumHeight(lineHeight + 16);
    _field->setMaximumHeight(lineHeight * style.fieldLines + 16);
    editor->addWidget(_field);
    _counter = plainLabel(QString(), _editor);
    _counter->setAlignment(Qt::AlignRight);
    _counter->setProperty("variant", QStringLiteral("smallMuted"));
    editor->addWidget(_counter);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(style.gap);
    const QString sendLabel = QStringLiteral("Send to ") + fennet::FennetMention::firstWord(name);
    _send = new QPushButton(sendLabel, _editor);
    _send->setAccessibleName(sendLabel);
    _discard = new QPushButton(QStringLiteral("Discard"), _editor);
    _discard->setAccessibleName(QStringLiteral("Discard"));
    _discard->setProperty("variant", QStringLiteral("outlined"));
    buttons->addWidget(_send);
    buttons->addWidget(_discard);
    buttons->addStretch(1);
    editor->addLayout(buttons);
    column->addWidget(_editor);

    // The closed draft: its text and what became of it.
    _text = plainLabel(QString(), card);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_text);
    _state = plainLabel(QString(), card);
    _state->setProperty("variant", QStringLiteral("smallMuted"));
    column->addWidget(_state);

    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        // Counted in code units, as the store cuts a draft: what the field shows is what goes.
        const QString typed = _field->toPlainText();
        // setPlainText fires textChanged again, so this handler runs a second time inside itself.
        // With a limit of 500 and 503 units pasted, the inner run sees the cut text, updates the
        // counter and reports the edit, and the outer run only puts the cursor back at the end.
        // The cut text must fit the limit, or the calls would never stop.
        if (typed.size() > _draftLimit) {
            _field->setPlainText(cutToUtf16(typed, _draftLimit));
            _field->moveCursor(QTextCursor::End);
            return;
        }
        refreshCounter();
        // Callbacks may be left unset; calling an empty std::function would throw.
        if (_actions.edit)
            _actions.edit(_id, _field->toPlainText());
    });
    connect(_send, &QPushButton::clicked, this, [this] {
        if (_actions.send)
            _actions.send(_id);
    });
    connect(_discard, &QPushButton::clicked, this, [this] {
        if (_actions.discard)
            _actions.discard(_id);
    });
    refreshCounter();
}

void FennetLine::refreshCounter()
{
    if (_counter)
        _counter->setText(
            QStringLiteral("%1/%2").arg(_field->toPlainText().size()).arg(_draftLimit));
}

void FennetLine::showMessage(const FennetMessage &message)
{
    // Only buildDraft creates _field, so it tells a draft card from a note or a bubble.
    if (_field) {
        showDraft(message);
        return;
    }
    if (_text->text() != message.text)
        _text->setText(message.text);
}

void FennetLine::showDraft(const FennetMessage &message)
{
    // A draft without a state counts as open. While open, nothing is written to the field, so a
    // changed message text does not replace what the user typed.
    const QString state = message.draftState.value_or(QStringLiteral("open"));
    const bool open = state == QStringLiteral("open");
    _editor->setVisible(open);
    _text->setVisible(!open);
    _state->setVisible(!open);
    if (open)
        return;
    _text->setText(message.text);
    QFont font = _text->font();
    // Set for both outcomes, so a label struck out earlier loses the line if the state is no
    // longer "discarded".
    font.setStrikeOut(state == QStringLiteral("discarded"));
    _text->setFont(font);
    _state->setText(state == QStringLiteral("sent") ? QStringLiteral("Sent ✓")
                                                    : QStringLiteral("Discarded"));
}

} // namespace df
