/*
 * Builds the fixed-size chat card once and then keeps it in step with AppState. Each change signal
 * runs refresh(), which compares keys of the moments and gestures with the last ones and rebuilds
 * only the list that differs. Input goes the other way: Enter runs submit(), which offers the line
 * to the reminders and otherwise hands it to send() with "wave", while a chip calls send() with
 * its own gesture. Both wait through whileAlive, because the card can be closed before the answer
 * comes.
 */
#include "mini_chat.h"

#include "reminders/reminders.h"
#include "state/app_state.h"
#include "widgets/character_limit.h"
#include "widgets/drawn_icon.h"
#include "widgets/flow_layout.h"
#include "widgets/laid_out_label.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_desktop.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_motion/kit/text_block.h>
#include <map>

namespace df {
namespace {

QToolButton *miniChatIconButton(const QIcon &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QIcon miniChatOpenIcon(const QColor &colour)
{
    return drawnIcon(
        [](QPainter &p) {
            p.drawLine(QPointF(10, 14), QPointF(19, 5));
            p.drawPolyline(QPolygonF({ QPointF(13, 5), QPointF(19, 5), QPointF(19, 11) }));
            p.drawPolyline(QPolygonF({ QPointF(17, 14),
                                       QPointF(17, 19),
                                       QPointF(5, 19),
                                       QPointF(5, 7),
                                       QPointF(10, 7) }));
        },
        colour,
        18,
        2);
}

QIcon miniChatCloseIcon(const QColor &colour)
{
    return drawnIcon(
        [](QPainter &p) {
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
        },
        colour,
        18,
        2);
}

// A chip's label: the title as it reads, with "&" kept literal.
QString miniChipLabel(const QString &title)
{
    // A button takes a single "&" as the mark of a shortcut key and hides it; "Tea & cake" becomes
    // "Tea && cake" and reads as typed.
    QString label = title;
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// `text` cut to two lines of 12 px at `width`, the last with "…" when more was left.
QString miniTwoLines(const QString &text, QFont font, int width)
{
    // Breaks the lines itself and joins them with newlines, so that the label receives text
    // already cut.
    kit::TextStyle style;
    style.family = font.family();
    style.size = 12;
    style.maxLines = 2;
    style.alignment = Qt::AlignLeft;
    return kit::TextBlock(text, style, width).lines().join(QLatin1Char('\n'));
}

} // namespace

MiniChat::MiniChat(AppState &state,
                   api::Profile person,
                   ReminderCenter *reminders,
                   std::function<void()> onClose,
                   std::function<void()> onOpen,
                   QWidget *parent)
    : QFrame(parent)
    , _state(state)
    , _person(std::move(person))
    , _reminders(reminders)
    , _onClose(std::move(onClose))
    , _onOpen(std::move(onOpen))
{
    const ThemeColors colors;
    const DesktopShapes shapes;
    // The card and its header are the app's rules for this class and "miniChatHeader".
    setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(colors.shadow);
    setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 10);
    column->setSpacing(6);

    // Header: the friend's name, then "open in the app" and "close".
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("miniChatHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 6, 6, 6);
    // The friend's name, which may hold emoji.
    _title = new LaidOutLabel(QString(), header, false);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(shapes.chatTitlePixels);
    titleFont.setBold(true);
    _title->setFont(titleFont);
    _title->setMinimumWidth(0);
    // Ignoring the width hint lets a long name take just the room the two buttons leave, instead
    // of pushing them out of the header.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(_title, 1);
    _open = miniChatIconButton(
        miniChatOpenIcon(colors.plum), QStringLiteral("Open in the app"), header);
    _close = miniChatIconButton(miniChatCloseIcon(colors.muted), QStringLiteral("Close"), header);
    headerRow->addWidget(_open);
    headerRow->addWidget(_close);
    column->addWidget(header);
    // Either callback may be empty, and calling an empty std::function throws, hence the test in
    // both handlers.
    connect(_open, &QToolButton::clicked, this, [this] {
        if (_onOpen)
            _onOpen();
    });
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });

    // The moments, newest at the bottom.
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setProperty("variant", QStringLiteral("miniChat"));
    _column = new QWidget;
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(12, 6, 12, 6);
    _columnLayout->setSpacing(6);
    // The stretch stays at index 0 and pushes a few bubbles down to the input line. fillMoments()
    // relies on it: bubbles start at index 1.
    _columnLayout->addStretch(1);
    _scroll->setWidget(_column);
    // A new moment at the bottom scrolls into view.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        _scroll->verticalScrollBar()->setValue(max);
    });
    _empty = new QLabel(kEmpty, this);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setProperty("variant", QStringLiteral("muted"));
    // The list and the empty line share this place: both get the stretch, and fillMoments() shows
    // one of them at a time.
    column->addWidget(_scroll, 1);
    column->addWidget(_empty, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("variant", QStringLiteral("miniChatDivider"));
    column->addWidget(divider);

    // The line to type into.
    _input = new QLineEdit(this);
    _input->setPlaceholderText(kHint);
    _input->setAccessibleName(QStringLiteral("Message"));
    limitCharacters(_input, kMaxCharacters);
    auto *inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(12, 0, 12, 0);
    inputRow->addWidget(_input);
    column->addLayout(inputRow);
    connect(_input, &QLineEdit::returnPressed, this, [this] {
        detach(submit(), QStringLiteral("Mini chat: enter"));
    });

    // The gestures, wrapping onto further lines inside the card: the messages above give way.
    _chipRow = new QWidget(this);
    auto *chipLayout = new FlowLayout(_chipRow, 6);
    chipLayout->setContentsMargins(12, 2, 12, 2);
    column->addWidget(_chipRow);

    _error = new QLabel(this);
    _error->setTextFormat(Qt::PlainText);
    _error->setContentsMargins(12, 0, 12, 0);
    QFont errorFont = _error->font();
    errorFont.setPixelSize(shapes.chatErrorPixels);
    _error->setFont(errorFont);
    _error->setProperty("variant", QStringLiteral("errorLine"));
    column->addWidget(_error);

    setFixedSize(kSize);
    // The first refresh comes last, because it writes to the title, the list, the chips and the
    // error line, which must all exist by then.
    connect(&_state, &AppState::changed, this, &MiniChat::refresh);
    refresh();
}

QList<QPair<QString, bool>> MiniChat::shownMoments() const
{
    return _shown;
}

// Keeps the newest kShownMoments: of 55 moments the first 15 are dropped. The chips are enabled
// here and not in fillChips(), which returns early when the gestures are the same even though
// busy() may have changed.
void MiniChat::refresh()
{
    _title->setText(_state.displayName(_person));
    QList<api::Moment> moments = _state.conversation(_person);
    if (moments.size() > kShownMoments)
        moments = moments.mid(moments.size() - kShownMoments);
    fillMoments(moments);
    fillChips();
    for (QPushButton *chip : std::as_const(_chips))
        chip->setEnabled(!_state.busy());
    const QString error = _state.error();
    _error->setVisible(!error.isEmpty());
    // The 26 is what surrounds the text: 1 px on each side from the card's column and 12 px on
    // each side from the label, which leaves 314 of 340 px.
    const QString shownError
        = error.isEmpty() ? QString() : miniTwoLines(error, _error->font(), width() - 26);
    if (_error->text() != shownError)
        _error->setText(shownError);
}

// Rebuilds the order of the bubbles but reuses the labels whose key is unchanged. The key holds id
// and text, and a locked moment counts as empty text, so unlocking one with words gives it a new
// key and a new bubble.
void MiniChat::fillMoments(const QList<api::Moment> &moments)
{
    QList<QString> ids;
    for (const api::Moment &m : moments)
        ids << m.id() + QLatin1Char('|') + (m.locked() ? QString() : m.text());
    // An empty list never returns here, because the first refresh without moments must still reach
    // the end and show the empty line.
    if (ids == _shownIds && !_shownIds.isEmpty())
        return;
    _shownIds = ids;
    // The bubbles of moments that stay are kept as they are: a friend's words are laid out once,
    // not again for every moment that comes.
    std::map<QString, QLabel *> was;
    for (const auto &[key, bubble] : std::as_const(_bubbles))
        was.emplace(key, bubble);
    // Deletes the layout items only, not the labels, which remain children of _column and are
    // added again below. Index 0 is the stretch and must stay.
    while (_columnLayout->count() > 1)
        delete _columnLayout->takeAt(1);
    _bubbles.clear();
    _shown.clear();
    const QString me = _state.snapshot() ? _state.snapshot()->profile.id().toUpper() : QString();
    for (qsizetype i = 0; i < moments.size(); ++i) {
        const api::Moment &m = moments[i];
        const QString text = m.locked() ? QString() : m.text();
        // Without a snapshot there is no own id, and every moment counts as the friend's.
        const bool mine = !me.isEmpty() && m.sender().toUpper() == me;
        _shown.append({ text, mine });
        const QString key = ids[i] + (mine ? QStringLiteral("|mine") : QString());
        QLabel *bubble = nullptr;
        if (const auto kept = was.find(key); kept != was.end()) {
            bubble = kept->second;
            // Taking a reused label out of `was` leaves there exactly the ones to be removed
            // afterwards.
            was.erase(kept);
        } else {
            bubble = momentBubble(text, mine);
        }
        _columnLayout->addWidget(bubble, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
        _bubbles.append({ key, bubble });
    }
    for (const auto &[key, bubble] : was) {
        // deleteLater() waits for the event loop, and a label outside the layout would stay
        // visible at its old place until then, so it is hidden first.
        bubble->hide();
        bubble->deleteLater();
    }
    _scroll->setVisible(!moments.isEmpty());
    _empty->setVisible(moments.isEmpty());
}

QLabel *MiniChat::momentBubble(const QString &text, bool mine)
{
    auto *bubble = new LaidOutLabel(text, _column);
    QFont font = bubble->font();
    font.setPixelSize(DesktopShapes().chatLinePixels);
    bubble->setFont(font);
    bubble->setContentsMargins(10, 6, 10, 6);
    // As wide as the words up to the limit, as high as they wrap there: a layout that aligns
    // a wrapped label gives it the height of one line.
    const int width = bubble->naturalWidth(kBubbleWidth);
    // The size is fixed for the font and margins set above; a later change of either needs a new
    // measurement.
    bubble->setFixedSize(width, bubble->heightForWidth(width));
    bubble->setProperty("variant",
                        mine ? QStringLiteral("miniChatOwn") : QStringLiteral("miniChatFriend"));
    return bubble;
}

// Shows at most kChips gestures. The title is part of the key, so a renamed gesture rebuilds the
// row even though its id is the same.
void MiniChat::fillChips()
{
    const QList<Gesture> gestures = _state.gesturesFor(_person).mid(0, kChips);
    QList<QString> ids;
    for (const Gesture &g : gestures)
        ids << g.id + QLatin1Char('|') + g.title;
    if (ids == _chipIds && !_chips.isEmpty())
        return;
    _chipIds = ids;
    qDeleteAll(_chips);
    _chips.clear();
    QLayout *row = _chipRow->layout();
    while (row->count() > 0)
        delete row->takeAt(0);
    for (const Gesture &gesture : gestures) {
        auto *chip = new QPushButton(miniChipLabel(gesture.title), _chipRow);
        QFont font = chip->font();
        font.setPixelSize(DesktopShapes().chatChipPixels);
        chip->setFont(font);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("variant", QStringLiteral("miniChatChip"));
        // The gesture is captured by value, since the list it comes from is gone when the click
        // arrives.
        connect(chip, &QPushButton::clicked, this, [this, gesture] {
            detach(send(gesture), QStringLiteral("Mini chat: send"));
        });
        row->addWidget(chip);
        _chips << chip;
    }
}

// The input is cleared only after a send that went out; a refused one leaves the words for another
// try. No value from whileAlive means the card is gone, and then _input must not be touched.
QCoro::Task<> MiniChat::send(Gesture gesture)
{
    const std::optional<bool> sent = co_await whileAlive(this, [this, &gesture] {
        return _state.send(_person, gesture, std::nullopt, _input->text());
    });
    if (sent && *sent)
        _input->clear();
}

QCoro::Task<> MiniChat::submit()
{
    const QString line = _input->text();
    // Three outcomes: no value when the card is gone, true when the line was a command and is done
    // with, false when it is ordinary text and goes on to be sent.
    if (_reminders) {
        const std::optional<bool> command
            = co_await whileAlive(this, [this, &line] { return _reminders->command(line); });
        if (!command)
            co_return;
        if (*command) {
            _input->clear();
            co_return;
        }
    }
    const std::optional<Gesture> wave = _state.catalogue().gesture(QStringLiteral("wave"));
    // Enter on a line of spaces sends nothing. A chip has no such test and also sends with an
    // empty input.
    if (!wave || line.trimmed().isEmpty())
        co_return;
    QCoro::Task<> sending = send(*wave);
    co_await std::move(sending);
}

void MiniChat::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The overlay shows without taking the focus; typing needs it.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        window()->activateWindow();
        _input->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace df
