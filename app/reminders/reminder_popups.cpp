/*
 * Shows due reminders as cards and the last command's result as a notice, and lays the stack over
 * the app. ReminderLayer places a ReminderPopups, which keeps a ReminderCard for each of the first
 * due reminders and a NoticeLabel below them. A button click goes to the ReminderCenter, whose
 * changed signal comes back to ReminderPopups::refresh(); that updates the cards and emits
 * contentChanged, on which the layer places and masks the stack again. Changes of AppState refresh
 * the sender's name and character on the cards already there.
 */
#include "reminders/reminder_popups.h"

#include "avatars/character_view.h"
#include "state/app_state.h"
#include "widgets/emoji_text.h"
#include "widgets/flow_layout.h"
#include "widgets/theme_colors.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/text_block.h>

namespace df {

// The reminder's text: bold, wrapped to the width it is given, at most a few lines and then an
// ellipsis. Plain text always.
class ReminderText : public QWidget
{
public:
    ReminderText(const QString &text,
                 const PopupStyle &style,
                 kit::EmojiPictures &emoji,
                 QWidget *parent)
        : QWidget(parent)
        , _text(text)
        , _emoji(emoji)
    {
        _style.size = style.textPixels;
        _style.weight = style.textWeight;
        _style.colour = ThemeColors {}.ink;
        _style.alignment = Qt::AlignLeft;
        _style.maxLines = style.textLines;
        setAccessibleName(text);
    }

    // The width decides the height: the text is wrapped anew and the widget fixed at the resulting
    // size. Text and style stay as constructed, so an equal width needs no new layout. Until the
    // first call there is no block, and nothing is painted.
    void setWidth(int width)
    {
        if (_block && _block->width() == width)
            return;
        _block.emplace(_text, _style, width, &_emoji);
        setFixedSize(width, int(std::ceil(_block->height())));
        update();
    }

    QStringList lines() const { return _block ? _block->lines() : QStringList(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!_block)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (!_block->paint(painter, QPointF(0, 0)))
            paintAgainLater(this);
    }

private:
    QString _text;
    kit::EmojiPictures &_emoji;
    kit::TextStyle _style;
    std::optional<kit::TextBlock> _block;
};

// The result line: white text on a dark rounded label, as wide as the text up to a limit, then
// wrapped. Plain text always.
class NoticeLabel : public QWidget
{
public:
    NoticeLabel(const PopupStyle &style, kit::EmojiPictures &emoji, QWidget *parent)
        : QWidget(parent)
        , _style(style)
        , _emoji(emoji)
    {
        _text.size = style.noticePixels;
        _text.colour = style.noticeText;
        _text.alignment = Qt::AlignLeft;
    }

    QString text() const { return _shown; }

    void setText(const QString &text)
    {
        // The block is checked as well because _shown starts out empty: a first call with an empty
        // text must still build a block and set a size.
        if (text == _shown && _block)
            return;
        _shown = text;
        setAccessibleName(text);
        _block.emplace(text, _text, _style.noticeWidth, &_emoji);
        if (_block->lineCount() == 1) {
            // One line: only as wide as the text.
            QFont font;
            font.setPixelSize(_style.noticePixels);
            font.setHintingPreference(QFont::PreferNoHinting);
            // Rounded up and widened by one pixel so that rounding does not force a wrap: a
            // natural width of 100.2 gives 102, and with 14 at each side a label 130 wide.
            const double natural = std::ceil(_emoji.advanceOf(text, font)) + 1;
            kit::TextBlock narrow(
                text, _text, std::min<double>(natural, _style.noticeWidth), &_emoji);
            if (narrow.lineCount() == 1)
                _block = std::move(narrow);
        }
        setFixedSize(int(std::ceil(_block->width())) + 2 * _style.noticeSide,
                     int(std::ceil(_block->height())) + 2 * _style.noticeEnd);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_style.noticeBackground);
        painter.drawRoundedRect(QRectF(rect()), _style.noticeRadius, _style.noticeRadius);
        if (_block && !_block->paint(painter, QPointF(_style.noticeSide, _style.noticeEnd)))
            paintAgainLater(this);
    }

private:
    PopupStyle _style;
    kit::EmojiPictures &_emoji;
    kit::TextStyle _text;
    QString _shown;
    std::optional<kit::TextBlock> _block;
};

namespace {

QPushButton *compactButton(const QString &label, bool filled)
{
    auto *button = new QPushButton(label);
    button->setAccessibleName(label);
    if (!filled)
        button->setProperty("variant", QStringLiteral("text"));
    button->setProperty("compact", true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ReminderCard::ReminderCard(Reminder reminder,
                           ReminderCenter &center,
                           AppState &state,
                           kit::EmojiPictures &emoji,
                           QWidget *parent,
                           PopupStyle style)
    : QFrame(parent)
    , _reminder(std::move(reminder))
    , _center(center)
    , _state(state)
    , _style(style)
    , _personBox(new QWidget(this))
    , _title(new QLabel(this))
    , _text(new ReminderText(_reminder.text, style, emoji, this))
    , _done(compactButton(QStringLiteral("Done"), true))
    , _snooze(compactButton(QStringLiteral("Snooze 10 min"), false))
{
    setProperty("variant", QStringLiteral("card"));
    setFixedWidth(style.cardWidth);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(style.shadowBlur);
    shadow->setOffset(0, style.shadowDrop);
    QColor shade = ThemeColors {}.shadow;
    shade.setAlpha(style.shadowAlpha);
    shadow->setColor(shade);
    setGraphicsEffect(shadow);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(style.cardLeft, style.cardTop, style.cardRight, style.cardBottom);
    row->setSpacing(style.personGap);
    _personBox->setFixedSize(style.personBox);
    // The character is a child of the card, not of this box, so it has to be told when the layout
    // moves or resizes the box.
    _personBox->installEventFilter(this);
    row->addWidget(_personBox, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(style.titlePixels);
    titleFont.setWeight(QFont::Weight(style.titleWeight));
    _title->setFont(titleFont);
    _title->setProperty("variant", QStringLiteral("muted"));
    column->addWidget(_title);
    column->addSpacing(style.titleGap);
    column->addWidget(_text);
    column->addSpacing(style.buttonsAbove);
    auto *buttons = new QWidget(this);
    auto *flow = new FlowLayout(buttons, style.buttonsGap);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(_done);
    flow->addWidget(_snooze);
    column->addWidget(buttons);
    row->addLayout(column, 1);

    // ReminderCenter takes the reminder by value, so its copy does not depend on this card, which
    // the resulting changed signal drops.
    connect(_done, &QPushButton::clicked, this, [this] { _center.done(_reminder); });
    connect(_snooze, &QPushButton::clicked, this, [this] { _center.snooze(_reminder); });
    refresh();
}

QString ReminderCard::title() const
{
    return _title->text();
}

QStringList ReminderCard::textLines() const
{
    return _text->lines();
}

// The bare box is centred and the margins are then added back, so the widget may reach beyond the
// person box while the character stays in its middle. With a person box of 64 × 72 and a bare box
// of 64 × 68, the bare box starts 0 from the left and 2 from the top.
void ReminderCard::placePerson()
{
    if (!_person)
        return;
    // The character's box in the middle of the person box.
    const QSize box = _person->sizeHint().shrunkBy(_person->contentsMargins());
    const QRect area = _personBox->geometry();
    const QPoint at(area.left() + (area.width() - box.width()) / 2,
                    area.top() + (area.height() - box.height()) / 2);
    _person->setGeometry(QRect(at, box).marginsAdded(_person->contentsMargins()));
}

bool ReminderCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _personBox && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placePerson();
    return QFrame::eventFilter(watched, event);
}

// The view is kept once made and merely hidden when there is no one to show, so the box's own
// hidden flag decides. That flag does not depend on whether the card itself is on screen.
CharacterView *ReminderCard::person() const
{
    return _person && !_personBox->isHidden() ? _person : nullptr;
}

// Brings title, character and text width in line with the state, and may run again at any change.
// Without a known sender the title names nobody; if there is no snapshot either, no character
// shows and the text gets its room.
void ReminderCard::refresh()
{
    // The sender when the state knows them; the user's own character otherwise.
    std::optional<api::Profile> sender;
    if (_reminder.from)
        sender = _state.personById(*_reminder.from);
    std::optional<api::Profile> shown = sender;
    if (!shown && _state.snapshot())
        shown = _state.snapshot()->profile;

    const QString title = sender ? QStringLiteral("⏰ Reminder from ") + _state.displayName(*sender)
                                 : QStringLiteral("⏰ Reminder");
    if (_title->text() != title)
        _title->setText(title);

    if (shown) {
        if (!_person) {
            // With a 64 × 72 box the limits below are 64 / 1.4 ≈ 45.7 and 72 / 1.5 = 48; the
            // smaller wins, so the width is what binds.
            CharacterView::State look;
            look.gesture = _state.catalogue().gesture(QStringLiteral("wave"));
            // The view takes 1.4 × 1.5 of its size; scaled down to fit the box.
            look.size = std::min(_style.personBox.width() / CharacterView::kBoxWidth,
                                 _style.personBox.height() / CharacterView::kBoxHeight);
            // On the card rather than in the box, so the room round its own box is not cut.
            _person = new CharacterView(*shown, look, this);
            placePerson();
        } else if (_person->profile() != *shown) {
            _person->setProfile(*shown);
        }
    }
    _personBox->setVisible(shown.has_value());
    if (_person)
        _person->setVisible(shown.has_value());

    const int border = 1;
    // With the default style 330 - 10 - 14 - 2 leaves 304, and a character takes another 64 + 8,
    // leaving 232. It must match the room the layout has for the column, since the text is set to
    // a fixed width.
    int textWidth = _style.cardWidth - _style.cardLeft - _style.cardRight - 2 * border;
    if (shown)
        textWidth -= _style.personBox.width() + _style.personGap;
    _text->setWidth(textWidth);
}

ReminderPopups::ReminderPopups(ReminderCenter &center,
                               AppState &state,
                               kit::EmojiPictures &emoji,
                               QWidget *parent,
                               PopupStyle style)
    : QWidget(parent)
    , _center(center)
    , _state(state)
    , _emoji(emoji)
    , _style(style)
    , _column(new QVBoxLayout(this))
    , _notice(new NoticeLabel(style, emoji, this))
{
    _column->setContentsMargins(
        style.shadowRoom, style.shadowRoom, style.shadowRoom, style.shadowRoom);
    _column->setSpacing(style.stackGap);
    // Ties the widget's size to its content, so it shrinks again when cards go.
    _column->setSizeConstraint(QLayout::SetFixedSize);
    _notice->hide();
    // Added first but kept last: cards are inserted at indexes from 0, ahead of it.
    _column->addWidget(_notice, 0, Qt::AlignRight);

    connect(&center, &ReminderCenter::changed, this, &ReminderPopups::refresh);
    connect(&state, &AppState::changed, this, [this] {
        for (ReminderCard *card : std::as_const(_cards))
            card->refresh();
    });
    refresh();
}

std::optional<QString> ReminderPopups::notice() const
{
    if (_notice->isHidden())
        return std::nullopt;
    return _notice->text();
}

bool ReminderPopups::showsAnything() const
{
    return !_cards.isEmpty() || !_notice->isHidden();
}

// Matches the cards to the first due reminders. A card whose reminder is still among them is
// reused rather than rebuilt, new ones are made for the rest, and contentChanged follows if cards
// or notice changed.
void ReminderPopups::refresh()
{
    const QList<Reminder> due = _center.due().mid(0, _style.shown);
    QList<ReminderCard *> now;
    for (const Reminder &reminder : due) {
        ReminderCard *kept = nullptr;
        // Two equal reminders need a card each, so one already matched is passed over.
        for (ReminderCard *card : std::as_const(_cards))
            if (card->reminder() == reminder && !now.contains(card))
                kept = card;
        now.append(kept ? kept : new ReminderCard(reminder, _center, _state, _emoji, this, _style));
    }

    bool moved = now != _cards;
    for (ReminderCard *card : std::as_const(_cards)) {
        if (!now.contains(card)) {
            // It may be the card whose own button brought this change.
            card->hide();
            _column->removeWidget(card);
            // Deletion waits for the event loop; until then the card is already hidden and out of
            // the column.
            card->deleteLater();
        }
    }
    if (moved) {
        // Reused cards are taken out first, so that inserting at i puts each card at its place in
        // the list.
        for (ReminderCard *card : std::as_const(now))
            _column->removeWidget(card);
        for (int i = 0; i < now.size(); ++i) {
            _column->insertWidget(i, now[i], 0, Qt::AlignRight);
            now[i]->show();
        }
        _cards = now;
    }

    const QString notice = _center.notice().value_or(QString());
    const bool noticeShown = _center.notice().has_value();
    if (_notice->text() != notice) {
        _notice->setText(notice);
        moved = true;
    }
    // isHidden() tells the notice's own state; isVisible() would also be false while the layer
    // hides the whole stack.
    if (_notice->isHidden() == noticeShown) {
        _notice->setVisible(noticeShown);
        moved = true;
    }
    if (moved) {
        adjustSize();
        Q_EMIT contentChanged();
    }
}

ReminderLayer::ReminderLayer(ReminderCenter &center,
                             AppState &state,
                             kit::EmojiPictures &emoji,
                             QWidget *parent,
                             PopupStyle style)
    : QWidget(parent)
    , _style(style)
    , _popups(new ReminderPopups(center, state, emoji, this, style))
{
    // The stack filled itself in its constructor, before this connection, so the first placement
    // is made by hand.
    connect(_popups, &ReminderPopups::contentChanged, this, &ReminderLayer::place);
    place();
}

void ReminderLayer::resizeEvent(QResizeEvent *)
{
    place();
}

void ReminderLayer::place()
{
    const bool showing = _popups->showsAnything();
    _popups->setVisible(showing);
    // With nothing to show the whole layer lets clicks through; otherwise only the stack
    // takes them.
    setAttribute(Qt::WA_TransparentForMouseEvents, !showing);
    if (!showing) {
        clearMask();
        return;
    }
    _popups->adjustSize();
    const QSize size = _popups->size();
    // The stack's outer margin is room for shadows, so it is taken off the gap: 20 - 10 = 10. In a
    // layer 1000 wide, a stack of 330 + 2 × 10 = 350 starts at 640, and its cards end at 980, 20
    // from the edge.
    const int inset = _style.edgeGap - _style.shadowRoom;
    const QRect where(QPoint(width() - inset - size.width(), height() - inset - size.height()),
                      size);
    _popups->setGeometry(where);
    // The mask limits painting and clicks to the stack's rectangle, so it must be set again
    // whenever that moves or changes size.
    setMask(QRegion(where));
}

} // namespace df
