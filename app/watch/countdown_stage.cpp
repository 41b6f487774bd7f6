/*
 * Runs the stage of a room whose film plays on other screens. A typed start time goes through
 * parse to the room's countdown, and the stage then shows only what the room reports: refresh
 * reads the title, position, time left and playing state and writes them to the labels and the big
 * count. The room's signals, a repeating timer and the show event all end in that same refresh, so
 * it must stay cheap and give the same result when repeated. The timer runs only between the show
 * and hide events. The big count lies over the whole stage outside the card's layout, so its
 * geometry is set by hand.
 */
#include "watch/countdown_stage.h"

#include "watch/room/watch_room.h"
#include "watch/stage_card_frame.h"
#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_theatre.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <df_core/async.h>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/tween.h>
#include <limits>

namespace df {

namespace {

// Reads one part of a start time: a decimal integer, white space around and a sign allowed.
std::optional<qint64> countdownPart(const QString &part)
{
    const QString trimmed = part.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    int digitsFrom = 0;
    if (trimmed.front() == QLatin1Char('+') || trimmed.front() == QLatin1Char('-'))
        digitsFrom = 1;
    // A sign with nothing after it is refused: for "+" both numbers are 1.
    if (digitsFrom == trimmed.size())
        return std::nullopt;
    // The characters are checked one by one so that only a plain run of 0 to 9 reaches the
    // conversion; "1 2" and "1.5" stop here.
    for (int i = digitsFrom; i < trimmed.size(); ++i) {
        if (trimmed.at(i) < QLatin1Char('0') || trimmed.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // more than 64 bits hold
    return value;
}

// Pads to two places and never cuts: 5 gives "05" and 123 stays "123".
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// The tween's callback only asks for a repaint; paintEvent then reads the current size through
// scale().
BigCount::BigCount(bool still, kit::FrameClock &frames, QWidget *parent, CountdownStyle style)
    : QWidget(parent)
    , _still(still)
    , _style(style)
    , _pop(std::make_unique<kit::Tween>(
          frames, Millis(_style.popMs), QEasingCurve::OutElastic, [this] { update(); }, 1.0))
{ }

BigCount::~BigCount() = default;

// The stage calls this on every refresh, several times within one second of the countdown. The
// early return for a repeat keeps the pop from starting over each time.
void BigCount::setCount(int seconds)
{
    if (seconds == _count)
        return;
    _count = seconds;
    ++_pops;
    if (_still) {
        _pop->jump(1.0);
    } else {
        // The jump comes first so that each figure grows from the small size, 0.3 by default, even
        // when the last pop is still running.
        _pop->jump(_style.popFrom);
        _pop->aim(1.0);
    }
    update();
}

double BigCount::scale() const
{
    return _pop->value();
}

QString BigCount::text() const
{
    return _count > 3 ? _popcorn.text() : QString::number(_count);
}

void BigCount::paintEvent(QPaintEvent *)
{
    const ThemeColors colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), withAlpha(theatreColors().dark, _style.dimAlpha));

    QFont font = this->font();
    font.setPixelSize(_style.countPixels);
    font.setWeight(QFont::Black);
    QColor glow = colors.rose;
    glow.setAlpha(_style.glowAlpha);
    // The origin moves to the middle before scaling, so the figure grows around its own centre and
    // not from a corner.
    painter.translate(rect().center());
    painter.scale(scale(), scale());
    if (_count > 3) {
        // The popcorn is a picture: a colour emoji turned into a path loses its colours, and
        // Qt's glyph cache loses the emoji it had already drawn at other sizes, the film's name's
        // among them. A soft rose glow stands behind it instead of an outline.
        const double side = _style.countPixels * 1.3;
        // With 100 pixels for the count, side is 130: the halo has a radius of 65, and the emoji
        // gets a box from -130 to 130 to be centred in.
        QPainterPath halo;
        halo.addEllipse(QPointF(0, 0), side / 2, side / 2);
        kit::fillBlurred(painter, halo, glow, _style.glowWidth);
        painter.setFont(font);
        painter.setPen(theatreColors().light);
        // A false result asks for another paint, because a repeated count does not cause one.
        if (!_popcorn.draw(EmojiScope::of(this),
                           painter,
                           QRectF(-side, -side, 2 * side, 2 * side),
                           Qt::AlignCenter))
            paintAgainLater(this);
        return;
    }
    QPainterPath figures;
    // Text is added with its baseline at the origin, so the path sits off centre until it is moved
    // back by the middle of its bounds.
    figures.addText(0, 0, font, text());
    painter.translate(-figures.boundingRect().center());
    // The glow is stroked before the fill, which then covers its inner half: a width of 18 leaves
    // 9 pixels showing outside the figure.
    painter.strokePath(figures,
                       QPen(glow, _style.glowWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(figures, theatreColors().light);
}

CountdownStage::CountdownStage(
    WatchRoom &room, bool still, kit::FrameClock &frames, QWidget *parent, CountdownStyle style)
    : QWidget(parent)
    , _room(room)
    , _redraw(frames.clock().createTimer())
{
    StageCardFrame *frame = StageCardFrame::filling(this);
    _title = frame->addHeading();
    frame->addMutedLine(kNote);

    _clock = new QLabel(frame->card());
    _clock->setAlignment(Qt::AlignCenter);
    QFont figures = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    figures.setPixelSize(style.clockPixels);
    figures.setWeight(QFont::Bold);
    _clock->setFont(figures);
    frame->add(_clock);

    _state = new QLabel(frame->card());
    _state->setAlignment(Qt::AlignCenter);
    _state->setProperty("variant", QStringLiteral("countdownState"));
    frame->add(_state);

    auto *start = new QHBoxLayout;
    start->addStretch(1);
    start->addWidget(new QLabel(QStringLiteral("Start from "), frame->card()));
    _field = new QLineEdit(QStringLiteral("0:00"), frame->card());
    _field->setPlaceholderText(QStringLiteral("0:00"));
    _field->setAlignment(Qt::AlignCenter);
    _field->setFixedWidth(style.fieldWidth);
    start->addWidget(_field);
    _go = new QPushButton(QStringLiteral("3, 2, 1, play!"), frame->card());
    _go->setProperty("variant", QStringLiteral("filled"));
    start->addWidget(_go);
    start->addStretch(1);
    frame->addLayout(start);

    auto *more = new QHBoxLayout;
    more->addStretch(1);
    _pause = new QPushButton(QStringLiteral("Pause everyone"), frame->card());
    _pause->setProperty("variant", QStringLiteral("text"));
    _again = new QPushButton(QStringLiteral("Count down again from here"), frame->card());
    _again->setProperty("variant", QStringLiteral("text"));
    more->addWidget(_pause);
    more->addWidget(_again);
    more->addStretch(1);
    frame->addLayout(more);

    _big = new BigCount(still, frames, this, style);
    _big->hide();

    connect(_go, &QPushButton::clicked, this, &CountdownStage::go);
    connect(_field, &QLineEdit::returnPressed, this, &CountdownStage::go);
    // togglePlay would start a paused film, so the playing state is asked again at the click; the
    // button's enabled state dates from the last refresh.
    connect(_pause, &QPushButton::clicked, this, [this] {
        if (_room.playing())
            detach(_room.togglePlay(), QStringLiteral("watch: pausing everyone"));
    });
    connect(_again, &QPushButton::clicked, this, [this] {
        detach(_room.countdown(_room.position()), QStringLiteral("watch: counting down again"));
    });
    connect(&_room, &RoomReads::changed, this, &CountdownStage::refresh);
    connect(&_room, &RoomReads::ticked, this, &CountdownStage::refresh);
    // The timer is only set up here; showEvent starts it.
    _redraw->setRepeating(true);
    connect(_redraw.get(), &Timer::timeout, this, &CountdownStage::refresh);
    refresh();
}

CountdownStage::~CountdownStage() = default;

// Folds the parts from the left, multiplying by 60 before each addition: "1:30:05" goes 1, 90,
// 5405 seconds and ends as 5405000 ms, and "1:75" is 135 seconds. Empty text splits into one empty
// part, which countdownPart refuses.
std::optional<Millis> CountdownStage::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() > 3)
        return std::nullopt;
    qint64 seconds = 0;
    for (const QString &part : parts) {
        const std::optional<qint64> value = countdownPart(part);
        if (!value)
            return std::nullopt;
        if (__builtin_mul_overflow(seconds, qint64(60), &seconds)
            || __builtin_add_overflow(seconds, *value, &seconds))
            return std::nullopt;
    }
    qint64 ms = 0;
    // The overflow test comes first, so the limits are compared only with a true product. Both
    // ends are checked because a part may carry a minus sign.
    if (__builtin_mul_overflow(seconds, qint64(1000), &ms) || ms > kLongestMs || ms < -kLongestMs)
        return std::nullopt;
    return Millis(ms);
}

// Positions below zero show as 0:00 and parts of a second are dropped: 125000 ms gives "2:05" and
// 3725999 ms gives "1:02:05".
QString CountdownStage::clockText(Millis position)
{
    const qint64 total = std::max<qint64>(0, position.count()) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const qint64 seconds = total % 60;
    if (hours == 0)
        return QString::number(total / 60) + QLatin1Char(':') + twoDigits(seconds);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':')
        + twoDigits(seconds);
}

QString CountdownStage::clockShown() const
{
    return _clock->text();
}

QString CountdownStage::stateWord() const
{
    return _state->text();
}

QString CountdownStage::title() const
{
    return _title->text();
}

// Visibility here includes the parents', so a hidden stage also gives null.
BigCount *CountdownStage::bigCount() const
{
    return _big->isVisible() ? _big : nullptr;
}

bool CountdownStage::redrawing() const
{
    return _redraw->isActive();
}

void CountdownStage::showEvent(QShowEvent *)
{
    _redraw->start(kRedraw);
    // Refreshes at once, as the first timer tick comes only after kRedraw.
    refresh();
}

void CountdownStage::hideEvent(QHideEvent *)
{
    _redraw->stop();
}

void CountdownStage::resizeEvent(QResizeEvent *)
{
    _big->setGeometry(rect());
}

// Text that parse refuses starts nothing and stays in the field to be corrected.
void CountdownStage::go()
{
    const std::optional<Millis> start = parse(_field->text());
    if (!start)
        return;
    detach(_room.countdown(*start), QStringLiteral("watch: counting down"));
}

void CountdownStage::refresh()
{
    const QString title = _room.media() ? _room.media()->title : QString();
    _title->setText(QStringLiteral("“") + title + QStringLiteral("”"));
    _clock->setText(clockText(_room.position()));
    const Millis left = _room.countdownLeft();
    const bool counting = left.count() > 0;
    const bool playing = _room.playing();
    _state->setText(playing ? (counting ? QStringLiteral("starting…") : QStringLiteral("playing"))
                            : QStringLiteral("paused"));
    _pause->setEnabled(playing);
    if (counting) {
        // Rounds up, so the last figure stays until the time is gone: 2001 ms shows 3, 2000 ms
        // shows 2 and 1 ms shows 1.
        _big->setCount(int((left.count() + 999) / 1000));
        if (!_big->isVisible()) {
            // The geometry is set before showing, so the count covers the stage from its first
            // paint.
            _big->setGeometry(rect());
            _big->show();
            _big->raise();
        }
    } else if (_big->isVisible()) {
        _big->hide();
        // Forgetting the last figure lets the next countdown pop even when it begins with that
        // same number.
        _big->reset();
    }
}

} // namespace df
