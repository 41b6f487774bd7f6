/*
 * Builds and updates the small widgets the overlay sets around a character. Callers push state in
 * and the widgets adapt: the badge shows or hides by its count, while the bubble cuts its words to
 * fit, resizes itself and places its button below them. Where the bubble stands is left to its
 * owner, as it sets its size but not its position. Clicks go out through callbacks, or in the menu
 * through data on the actions. The assistant's card listens to its store instead, and re-checks
 * its close button on every change signal.
 */
#include "overlay_pieces.h"

#include "assistant/fennet_friends.h"
#include "assistant/fennet_screen.h"
#include "state/app_state.h"
#include "widgets/drawn_icon.h"
#include "widgets/emoji_scope.h"
#include "widgets/laid_out_label.h"
#include "widgets/plain_tip.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_desktop.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <df_core/text.h>
#include <df_motion/kit/tween.h>

namespace df {
namespace {

struct PiecesStyle
{
    int bubbleLines = 3;
    int hugGap = 4;
    int hugTint = 180; // ms
    // The pen straddles the circle's outline, so half of this width falls outside it.
    double badgeRing = 2.5;
};

const PiecesStyle kPieces;

// Each channel moved by `t` and cut to a whole step, as the button's fill always moved.
QColor mixedChannels(const QColor &from, const QColor &to, double t)
{
    // The sum is cut, not rounded: from 200 to 101 at 0.5 gives 150.5, so 150. The clamp keeps a
    // `t` outside 0 to 1 from giving QColor a channel it rejects.
    const auto channel = [t](int a, int b) { return std::clamp(int(a + (b - a) * t), 0, 255); };
    return QColor(channel(from.red(), to.red()),
                  channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()),
                  channel(from.alpha(), to.alpha()));
}

// The fill moves on the frame clock, so the button keeps it in a sheet of its own; the rest of
// its look is the app's "hugBack" rule.
void fillHugButton(QPushButton *button, const QColor &fill)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; }").arg(cssColor(fill)));
}

// The line breaks are fixed here as newlines, so `font` must be the one the label draws with;
// measured in another, the lines could come out wider than the bubble.
QString
elidedBubbleText(kit::EmojiPictures &pictures, const QString &text, const QFont &font, int width)
{
    // Three lines at most, the last cut with "…". A friend's text may be any length: only what
    // can show is measured, a few times a line.
    // Colour emoji are measured once each: Qt decodes their pictures again whenever it measures.
    // Up to the next whole pixel, as the label rounds the line it shows.
    return elidedLines(text,
                       kPieces.bubbleLines,
                       width,
                       [&pictures, &font](const QString &part) {
                           return std::ceil(pictures.advanceOf(part, font));
                       })
        .join(QLatin1Char('\n'));
}

} // namespace

// Only 1 takes the singular. 0 would read "0 things", but setCount asks for a tip only above 0.
QString missedTip(int count)
{
    return count == 1 ? QStringLiteral("1 thing sent while you were away")
                      : QString::number(count) + QStringLiteral(" things sent while you were away");
}

MissedBadge::MissedBadge(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    // A widget transparent to the mouse gets no hover, and the tooltip needs one.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    hide();
}

void MissedBadge::setCount(int count)
{
    // The count starts at 0 and the badge starts hidden, so a first call with 0 can stop here with
    // both in agreement.
    if (count == _count)
        return;
    _count = count;
    setToolTip(count > 0 ? plainToolTip(missedTip(count)) : QString());
    setAccessibleName(count > 0 ? missedTip(count) : QString());
    setVisible(count > 0);
    update();
}

void MissedBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving in 1.25 on each side leaves a 23.5 px outline in the 26 px widget, so the ring's
    // outer edge just reaches the widget's bounds and is not clipped.
    const QRectF circle = QRectF(rect()).adjusted(kPieces.badgeRing / 2,
                                                  kPieces.badgeRing / 2,
                                                  -kPieces.badgeRing / 2,
                                                  -kPieces.badgeRing / 2);
    const ThemeColors colors;
    p.setPen(QPen(colors.onGlass, kPieces.badgeRing));
    p.setBrush(colors.missed);
    p.drawEllipse(circle);
    QFont font = p.font();
    font.setPixelSize(DesktopShapes().badgePixels);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colors.onGlass);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("!"));
}

// The tween's callback reads both end colours afresh at each step, so set() has to store them
// before it starts the tween.
SpeechBubble::SpeechBubble(kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _label(new LaidOutLabel({}, this, false))
    , _hug(new QPushButton(this))
    , _tint(std::make_unique<kit::Tween>(
          frames, Millis(kPieces.hugTint), QEasingCurve::Linear, [this] {
              fillHugButton(_hug, mixedChannels(_tintFrom, _tintTo, _tint->value()));
          }))
{
    _label->setAlignment(Qt::AlignCenter);
    QFont font = _label->font();
    font.setPixelSize(DesktopShapes().bubblePixels);
    font.setWeight(QFont::Medium);
    _label->setFont(font);
    _label->setProperty("variant", QStringLiteral("overlayBubble"));
    // The words take no clicks: they reach what lies under the bubble.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _hug->hide();
    _hug->setProperty("variant", QStringLiteral("hugBack"));
    fillHugButton(_hug, ThemeColors().hugReady);
    connect(_hug, &QPushButton::clicked, this, [this] {
        // No offer counts as sent, so a click calls out only while the state is exactly false and
        // a handler is set. The click itself changes nothing here: the button turns to sent when
        // set() is next called with true.
        if (_hugSent.value_or(true) || !onHugBack)
            return; // a sent button does nothing
        onHugBack();
    });
    setAttribute(Qt::WA_TranslucentBackground);
}

// Defined here because the header only forward-declares Tween, and the unique_ptr needs the full
// type to delete it.
SpeechBubble::~SpeechBubble() = default;

void SpeechBubble::set(const QString &text, int width, std::optional<bool> hugSent)
{
    // The starting width of -1 lets the first real call through even with empty text and no
    // button. A repeated call also stops before the fade below, so a running one is not restarted.
    if (text == _text && width == _width && hugSent == _hugSent)
        return;
    // Taken before the field is overwritten, as the fade below depends on what the button showed
    // until now.
    const std::optional<bool> before = _hugSent;
    _text = text;
    _width = width;
    _hugSent = hugSent;

    // Padding comes off both sides. The floor of 10 below keeps the measuring width positive when
    // the bubble is narrower than its padding.
    const int inner = width - 2 * DesktopShapes().bubblePadding;
    _label->setText(
        elidedBubbleText(EmojiScope::of(_label), text, _label->font(), std::max(inner, 10)));
    // Screen readers get the whole text, even where the label shows it cut.
    _label->setAccessibleName(text);
    const QSize words = _label->sizeHint().boundedTo(QSize(width, 1000));
    int height = words.height();
    if (hugSent) {
        const bool sent = *hugSent;
        _hug->setText(sent ? kHugSent : kHugBack);
        _hug->setAccessibleName(sent ? QStringLiteral("Hug sent") : QStringLiteral("Hug back"));
        _hug->setCursor(sent ? Qt::ArrowCursor : Qt::PointingHandCursor);
        const ThemeColors colors;
        const QColor to = sent ? colors.hugDone : colors.hugReady;
        // Only a button that was already offered and now flips fades, e.g. false to true runs from
        // hugReady to hugDone. One that has just appeared takes its colour at once, having no
        // earlier colour to fade from.
        if (before.has_value() && *before != sent) {
            _tintFrom = sent ? colors.hugReady : colors.hugDone;
            _tintTo = to;
            // The tween may still stand at 1 from an earlier flip, so it goes back to 0 before
            // aiming at 1 again.
            _tint->jump(0);
            fillHugButton(_hug, _tintFrom);
            _tint->aim(1);
        } else {
            fillHugButton(_hug, to);
        }
        _hug->show();
        // The bubble grows by the gap and the button only when one is offered; the placing below
        // must use the same sums, or the button would be cut off.
        height += kPieces.hugGap + _hug->sizeHint().height();
    } else {
        _hug->hide();
    }
    resize(width, height);
    // A column at the bottom centre of the placed area.
    int y = 0;
    _label->setGeometry((width - words.width()) / 2, y, words.width(), words.height());
    y += words.height() + kPieces.hugGap;
    if (hugSent) {
        const QSize button = _hug->sizeHint();
        _hug->setGeometry((width - button.width()) / 2, y, button.width(), button.height());
    }
}

// Nothing is connected here: the caller tells the entries apart by their data. With no parent
// given, the caller also has to delete the menu.
QMenu *quickMenuFor(const QString &name, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QString shown = name;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    menu->setProperty("variant", QStringLiteral("overlayMenu"));
    menu->addAction(QStringLiteral("Wave to ") + shown)->setData(QStringLiteral("wave"));
    menu->addAction(QStringLiteral("Send a hug ♡"))->setData(QStringLiteral("hug"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Open chat"))->setData(QStringLiteral("open"));
    return menu;
}

// The screen fetches its friends through a reference to `state`, so `state` must outlive the card,
// as must `store`.
FennetPanel::FennetPanel(FennetStore &store,
                         AppState &state,
                         kit::FrameClock &frames,
                         ReminderCenter *reminders,
                         std::function<void()> close,
                         QWidget *parent)
    : QFrame(parent)
    , _store(store)
    , _screen(new FennetScreen(
          store, [&state] { return fennetFriends(state); }, frames, close, reminders, this))
    , _corner(new QToolButton(this))
{
    const ThemeColors colors;
    setObjectName(QStringLiteral("fennetPanel"));
    setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    shadow->setColor(colors.shadow);
    setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->addWidget(_screen);

    _corner->setIcon(drawnIcon(
        [](QPainter &p) {
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
        },
        colors.muted,
        18,
        2));
    _corner->setAutoRaise(true);
    _corner->setToolTip(QStringLiteral("Close"));
    _corner->setAccessibleName(QStringLiteral("Close"));
    connect(_corner, &QToolButton::clicked, this, [close] {
        if (close)
            close();
    });
    connect(&_store, &FennetStore::changed, this, &FennetPanel::refresh);
    // The signal reports later changes only, so the first state is applied by hand.
    refresh();
}

void FennetPanel::refresh()
{
    _corner->setVisible(!_store.isSetUp());
    // The button is a sibling of the screen and lies over it, so it is raised to stay visible and
    // clickable.
    _corner->raise();
}

void FennetPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QSize side = _corner->sizeHint();
    // The button is outside the layout and must be placed on each resize: in a card 300 wide, a 24
    // px button starts at 272, leaving 4 px to the right.
    _corner->setGeometry(width() - 4 - side.width(), 4, side.width(), side.height());
}

} // namespace df
