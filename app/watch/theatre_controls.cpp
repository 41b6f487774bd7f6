/*
 * Paints the theatre's playback buttons, time line, reaction buttons and own microphone, camera
 * and screen switches, and the reactions that rise over the film. The control row holds no
 * playback state of its own: a click asks the room for a change, and the room's change signal then
 * brings the new state back through a refresh that presents it to the buttons. The more frequent
 * tick signal moves only the time line. The rising layer keeps a start time and a drift for each
 * reaction, and a frame ticker repaints just the areas they leave and enter. The widgets hold
 * references to the room and the frame clock, so both must outlive them.
 */
#include "watch/theatre_controls.h"

#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/screen_picker.h"
#include "watch/theatre_decor.h"
#include "widgets/emoji_scope.h"
#include "widgets/flow_layout.h"
#include "widgets/message_area.h"
#include "widgets/plain_tip.h"
#include "widgets/theme_theatre.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <cmath>
#include <df_core/async.h>
#include <numbers>

namespace df::theatre {

namespace {

void drawMic(QPainter &painter, QPointF centre, double s, const QColor &colour)
{
    painter.setPen(QPen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The corner radius is half the width of 0.36 s, which turns the short ends into half circles.
    painter.drawRoundedRect(QRectF(centre.x() - s * 0.18, centre.y() - s * 0.5, s * 0.36, s * 0.62),
                            s * 0.18,
                            s * 0.18);
    QPainterPath cup;
    // Two quadratic curves meet at the lowest point, 0.34 s under the centre, and that is where
    // the stand begins.
    cup.moveTo(centre.x() - s * 0.34, centre.y() - s * 0.06);
    cup.quadTo(centre.x() - s * 0.34, centre.y() + s * 0.34, centre.x(), centre.y() + s * 0.34);
    cup.quadTo(
        centre.x() + s * 0.34, centre.y() + s * 0.34, centre.x() + s * 0.34, centre.y() - s * 0.06);
    painter.drawPath(cup);
    painter.drawLine(QPointF(centre.x(), centre.y() + s * 0.34),
                     QPointF(centre.x(), centre.y() + s * 0.5));
}

// The body ends 0.2 s right of the centre and the lens has its tip at 0.22 s, so a narrow gap
// keeps the two shapes apart.
void drawCam(QPainter &painter, QPointF centre, double s, const QColor &colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(
        QRectF(centre.x() - s * 0.5, centre.y() - s * 0.3, s * 0.7, s * 0.6), s * 0.1, s * 0.1);
    QPolygonF lens;
    lens << QPointF(centre.x() + s * 0.22, centre.y())
         << QPointF(centre.x() + s * 0.5, centre.y() - s * 0.25)
         << QPointF(centre.x() + s * 0.5, centre.y() + s * 0.25);
    painter.drawPolygon(lens);
}

// Goes over a glyph already drawn, from top left to bottom right, so it has to be called after
// drawMic or drawCam.
void crossOut(QPainter &painter, QPointF centre, double s, const QColor &colour)
{
    painter.setPen(QPen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(centre.x() - s * 0.5, centre.y() - s * 0.5),
                     QPointF(centre.x() + s * 0.5, centre.y() + s * 0.5));
}

} // namespace

RoundButton::RoundButton(bool big, QWidget *parent)
    : QAbstractButton(parent)
    , _big(big)
{
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click, so pressing a control with the mouse leaves
    // the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

// Takes the whole look at once and may be called as often as the room changes: the same look again
// neither repaints nor restarts a running change. The tip is compared apart from the rest, because
// a new tip alone needs no painting.
void RoundButton::present(
    const QString &tip, Glyph glyph, bool enabled, bool off, const QString &text)
{
    if (toolTip() != tip) {
        setToolTip(tip);
        setAccessibleName(tip);
    }
    if (glyph == _glyph && enabled == _enabled && off == _off && text == _text.text())
        return;
    // Read before the fields below are overwritten, since fillNow mixes towards the fill they
    // describe. In the middle of a change it gives the mixed colour, so a second change carries on
    // from what is on screen.
    const QColor wasFill = fillNow();
    const Glyph wasGlyph = _glyph;
    _glyph = glyph;
    _enabled = enabled;
    _off = off;
    _text.setText(text);
    // Only a different fill or glyph is animated. A small button whose enabled flag alone changes
    // has the same fill as before, and a new text under the same glyph does not move either; both
    // are simply repainted.
    if (_change && !_still && (wasFill != fillFor(enabled, off) || wasGlyph != glyph)) {
        _fromFill = wasFill;
        _fromGlyph = wasGlyph;
        replay(*_change);
    }
    update();
}

// Makes a new tween each time, which drops a change still under way. Without a clock there is no
// tween, and present then shows a new look at once.
void RoundButton::setMotion(kit::FrameClock *frames, bool still)
{
    _still = still;
    _change = frames ? std::make_unique<kit::Tween>(
                  *frames, kChange, QEasingCurve::Linear, [this] { update(); }, 1)
                     : nullptr;
}

// How far the present change has come, where 1 means the new look is fully there. A still button
// or one without a tween is at 1 throughout, which spares the painting code a case of its own.
double RoundButton::changeProgress() const
{
    return _change && !_still ? _change->valueNow() : 1.0;
}

// A big button shows whether it is enabled and ignores off; a small one shows off and ignores
// enabled. The alpha shares are cut to whole numbers: 0.38 × 255 is 96.9 and becomes 96, 0.10 ×
// 255 is 25.5 and becomes 25.
QColor RoundButton::fillFor(bool enabled, bool off) const
{
    if (_big)
        return enabled ? theatreColors().light : withAlpha(theatreColors().light, int(0.38 * 255));
    if (off) {
        QColor velvet = theatreColors().velvet;
        velvet.setAlphaF(0.7);
        return velvet;
    }
    return withAlpha(theatreColors().light, int(0.10 * 255));
}

QColor RoundButton::fillNow() const
{
    const QColor to = fillFor(_enabled, _off);
    const double t = changeProgress();
    if (t >= 1)
        return to;
    // Alpha is mixed like the colours: halfway from an alpha of 0.1 to one of 0.7 the fill has
    // 0.4.
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(_fromFill.redF(), to.redF()),
                            mix(_fromFill.greenF(), to.greenF()),
                            mix(_fromFill.blueF(), to.blueF()),
                            mix(_fromFill.alphaF(), to.alphaF()));
}

QSize RoundButton::sizeHint() const
{
    const int side = _big ? 52 : 40;
    return { side, side };
}

void RoundButton::mousePressEvent(QMouseEvent *event)
{
    // A disabled control keeps its look; only its tap does nothing.
    if (_enabled)
        QAbstractButton::mousePressEvent(event);
}

void RoundButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (_enabled)
        QAbstractButton::mouseReleaseEvent(event);
}

void RoundButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    // The largest circle that fits, centred along the longer side: in a widget of 52 × 60 it is 52
    // across and starts 4 pixels down.
    const QRectF disc((width() - side) / 2, (height() - side) / 2, side, side);
    QColor fill = fillNow();
    if (isDown())
        fill = fill.lighter(120);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    // A new glyph grows in where the old one shrinks away.
    const double t = changeProgress();
    // At a progress of 0.25 the old glyph has three quarters of its size and the new one a
    // quarter. When only the fill changes there is no old glyph to shrink, and the glyph keeps its
    // full size.
    if (t < 1 && _fromGlyph != _glyph)
        paintGlyph(painter, _fromGlyph, disc, 1 - t);
    paintGlyph(painter, _glyph, disc, t < 1 && _fromGlyph != _glyph ? t : 1.0);
}

// Draws one glyph in a box of 0.42 of the disc, 21.84 for a disc of 52. A scale of zero or less
// draws nothing, as for a new glyph at the very start of its change.
void RoundButton::paintGlyph(QPainter &painter, Glyph glyph, QRectF disc, double scale)
{
    if (scale <= 0)
        return;
    const QPointF c = disc.center();
    const double side = disc.width();
    const double s = side * 0.42;
    const QColor ink = _big ? theatreColors().night : theatreColors().lightInk;
    painter.save();
    // Moving to the centre, scaling and moving back lets the shapes below use the disc's own
    // coordinates and still grow from its middle rather than from the widget's corner.
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    switch (glyph) {
    case Glyph::play: {
        QPolygonF triangle;
        // The tip lies farther from the centre than the base, 0.5 s against 0.35 s, which brings
        // the triangle's centre of gravity close to the middle of the disc.
        triangle << QPointF(c.x() - s * 0.35, c.y() - s * 0.5) << QPointF(c.x() + s * 0.5, c.y())
                 << QPointF(c.x() - s * 0.35, c.y() + s * 0.5);
        painter.drawPolygon(triangle);
        break;
    }
    case Glyph::pause:
        painter.drawRoundedRect(QRectF(c.x() - s * 0.4, c.y() - s * 0.5, s * 0.28, s), 2, 2);
        painter.drawRoundedRect(QRectF(c.x() + s * 0.12, c.y() - s * 0.5, s * 0.28, s), 2, 2);
        break;
    case Glyph::back:
    case Glyph::forward: {
        QFont small = font();
        small.setPixelSize(int(side * 0.3));
        small.setBold(true);
        painter.setFont(small);
        painter.setPen(ink);
        painter.drawText(disc,
                         Qt::AlignCenter,
                         glyph == Glyph::back ? QStringLiteral("−10") : QStringLiteral("+10"));
        break;
    }
    case Glyph::mic:
    case Glyph::micOff:
        drawMic(painter, c, s, ink);
        if (glyph == Glyph::micOff)
            crossOut(painter, c, s, ink);
        break;
    case Glyph::cam:
    case Glyph::camOff:
        drawCam(painter, c, s, ink);
        if (glyph == Glyph::camOff)
            crossOut(painter, c, s, ink);
        break;
    case Glyph::screen: {
        // A monitor on its stand, drawn like the microphone and the camera: no font can blank it.
        painter.setPen(QPen(ink, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            QRectF(c.x() - s * 0.55, c.y() - s * 0.45, s * 1.1, s * 0.72), s * 0.08, s * 0.08);
        painter.drawLine(QPointF(c.x(), c.y() + s * 0.27), QPointF(c.x(), c.y() + s * 0.45));
        painter.drawLine(QPointF(c.x() - s * 0.28, c.y() + s * 0.47),
                         QPointF(c.x() + s * 0.28, c.y() + s * 0.47));
        break;
    }
    case Glyph::text: {
        QFont emoji = font();
        emoji.setPixelSize(TheatreType().controlEmoji);
        painter.setFont(emoji);
        painter.setPen(ink);
        // A false result means the text could not be drawn whole yet, so another paint is asked
        // for.
        if (!_text.draw(EmojiScope::of(this), painter, disc))
            paintAgainLater(this);
        break;
    }
    }
    painter.restore();
}

// The fixed width of 340 leaves 216 pixels for the track, after 62 on each side for the times.
TimeLine::TimeLine(QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(340);
    setMinimumHeight(28);
    setCursor(Qt::PointingHandCursor);
}

// Compares the slider's span rather than the raw position, so a step too small to move the span
// costs no repaint. Without a known length the position is compared itself, as it is then the text
// on show.
void TimeLine::present(std::optional<Millis> length, Millis position, bool enabled)
{
    const SliderSpan span = sliderSpan(length, position);
    // Worked out from the argument, because the fields still describe the former film here.
    const bool known = length && length->count() > 0;
    // A paused film ticks the same place every second: nothing to paint then.
    if (length == _length && span.top == _span.top && span.value == _span.value
        && enabled == _enabled && (known || position == _position))
        return;
    _length = length;
    _span = span;
    _position = position;
    _enabled = enabled;
    // A drag cannot outlive the length it is measured against, nor the right to seek; the release
    // that follows then finds no drag and sends nothing.
    if (!_enabled || !knowsLength())
        _drag.reset();
    // Has to come after the fields are set, as both texts are made from them.
    setAccessibleName(knowsLength() ? positionText() + QStringLiteral(" of ") + lengthText()
                                    : positionText());
    update();
}

QString TimeLine::positionText() const
{
    return clockText(knowsLength() ? Millis(shown()) : std::max(_position, Millis(0)));
}

QString TimeLine::lengthText() const
{
    return knowsLength() ? clockText(*_length) : QString();
}

// Each side keeps 62 pixels: the 56 wide box that paintEvent gives a time, and a gap of 6. In a
// very narrow widget the width stops at 0 instead of going negative.
QRectF TimeLine::track() const
{
    return QRectF(62, height() / 2.0 - 2, std::max(0, width() - 124), 4);
}

// Turns a place in the widget into milliseconds, held to the ends of the track. For a width of 340
// and a top of 7200000, x = 170 is (170 − 62) / 216 = 0.5 and gives 3600000. A track without width
// gives 0 rather than dividing by zero.
qint64 TimeLine::valueAt(double x) const
{
    const QRectF line = track();
    if (line.width() <= 0)
        return 0;
    const double share = std::clamp((x - line.left()) / line.width(), 0.0, 1.0);
    // In long double, so a length of 2^53 ms keeps its last steps.
    return qint64(std::llround((long double)(share) * (long double)(_span.top)));
}

// Pressing or moving only changes the place held in the drag; the room is asked to seek once, when
// the button is let go.
void TimeLine::mousePressEvent(QMouseEvent *event)
{
    if (!_enabled || !knowsLength())
        return;
    _drag = valueAt(event->position().x());
    update();
}

void TimeLine::mouseMoveEvent(QMouseEvent *event)
{
    if (!_enabled || !_drag)
        return;
    _drag = valueAt(event->position().x());
    setAccessibleName(positionText() + QStringLiteral(" of ") + lengthText());
    update();
}

void TimeLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_enabled || !_drag)
        return;
    const qint64 value = valueAt(event->position().x());
    // Cleared before the signal, so whoever answers it finds the line no longer held by a drag.
    _drag.reset();
    update();
    Q_EMIT released(Millis(value));
}

void TimeLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPixelSize(TheatreType().controlSmall);
    painter.setFont(small);
    painter.setPen(theatreColors().dimInk);
    painter.drawText(QRectF(0, 0, 56, height()), Qt::AlignVCenter | Qt::AlignRight, positionText());
    painter.drawText(
        QRectF(width() - 56, 0, 56, height()), Qt::AlignVCenter | Qt::AlignLeft, lengthText());
    const QRectF line = track();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theatreColors().light, 40));
    painter.drawRoundedRect(line, 2, 2);
    if (!knowsLength())
        return; // no place along it to show
    const double share = double(shown()) / double(_span.top);
    QRectF active = line;
    // Half the length fills 108 of the 216 pixels, and the knob sits at the end of the filled
    // part.
    active.setWidth(line.width() * std::clamp(share, 0.0, 1.0));
    painter.setBrush(theatreColors().peach);
    painter.drawRoundedRect(active, 2, 2);
    painter.setBrush(theatreColors().light);
    painter.drawEllipse(QPointF(active.right(), line.center().y()), 7, 7);
}

ReactionButton::ReactionButton(const QString &emoji, kit::FrameClock &frames, QWidget *parent)
    : QAbstractButton(parent)
    , _emoji(emoji)
    , _glyph(emoji)
    , _pop(
          frames, kPop, QEasingCurve::Linear, [this] { update(); }, 1)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Send ") + emoji);
    setAccessibleName(toolTip());
    // The pop plays even with the still flag: it answers the tap.
    _pop.setPlaysWhenReduced(true);
    connect(this, &QAbstractButton::clicked, this, [this] { replay(_pop); });
}

// Half a sine wave over the pop: size 1 at its start and end, 1.45 at the middle, so the glyph
// comes back to rest without a jump.
double ReactionButton::scale() const
{
    return 1 + 0.45 * std::sin(std::numbers::pi * _pop.valueNow());
}

void ReactionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theatreColors().light, 24));
        const int radius = TheatreShapes().reactionHover;
        painter.drawRoundedRect(rect(), radius, radius);
    }
    // The origin moves to the middle of the button, so the scale works from there and the 44 × 44
    // box below is given around zero.
    painter.translate(rect().center());
    painter.scale(scale(), scale());
    QFont emoji = font();
    emoji.setPixelSize(TheatreType().shareEmoji);
    painter.setFont(emoji);
    painter.setPen(theatreColors().lightInk);
    if (!_glyph.draw(EmojiScope::of(this), painter, QRectF(-22, -22, 44, 44)))
        paintAgainLater(this);
}

// Turns the own camera to the opposite of what the room reports, and says so if it was to come on
// but did not. The view and the room may both be gone when the wait ends, so they are watched by
// guarded pointers and checked before use. Turning the camera off never brings up the message.
QCoro::Task<> switchCamera(QWidget *view, WatchRoom &room)
{
    const QPointer<QWidget> shown(view);
    const QPointer<WatchRoom> guard(&room);
    const bool on = !room.avOf(room.me()).cam;
    QCoro::Task<> switching = room.setCam(on);
    co_await std::move(switching);
    if (on && guard && !guard->avOf(guard->me()).cam && shown && shown->isVisible())
        say(shown, kNoCamera, kNoCameraShown);
}

Controls::Controls(WatchRoom &room, WatchCenter &center, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _center(center)
    , _frames(frames)
    , _play(new RoundButton(true, this))
    , _back(new RoundButton(false, this))
    , _forward(new RoundButton(false, this))
    , _line(new TimeLine(this))
    , _mic(new RoundButton(false, this))
    , _cam(new RoundButton(false, this))
    , _share(new RoundButton(false, this))
    , _float(nullptr)
{
    // One centred group that wraps where the window is narrower than the row: the playback and
    // its time line, the reactions, the own switches, each kept whole on its line.
    auto *row = new FlowLayout(this, 6);
    row->setCentred(true);
    row->setLineGap(4);
    row->setContentsMargins(20, 4, 20, 4);
    for (QWidget *each : { static_cast<QWidget *>(_play),
                           static_cast<QWidget *>(_back),
                           static_cast<QWidget *>(_forward),
                           static_cast<QWidget *>(_line) })
        row->addWidget(each);
    // A holder is one item to the wrapping row, so the buttons in it move to the next line
    // together. The argument is the empty space before the first of them.
    const auto group = [this, row](int apart) {
        auto *holder = new QWidget(this);
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(apart, 0, 0, 0);
        line->setSpacing(6);
        row->addWidget(holder);
        return line;
    };
    QHBoxLayout *reactions = group(0);
    for (const QString &emoji : kReactions) {
        auto *button = new ReactionButton(emoji, frames, this);
        WatchRoom *shared = &_room;
        connect(button, &QAbstractButton::clicked, this, [shared, emoji] { shared->react(emoji); });
        _reactions.append(button);
        reactions->addWidget(button);
    }
    // The own microphone, camera and screen stand a little apart from the reactions.
    QHBoxLayout *own = group(6);
    // Its look never changes, so it is presented once here; refresh only shows or hides it.
    auto *floater = new RoundButton(false, this);
    floater->present(QStringLiteral("Float the call over the film"),
                     RoundButton::Glyph::text,
                     true,
                     false,
                     QStringLiteral("🫧"));
    _float = floater;
    for (QWidget *each : { static_cast<QWidget *>(_mic),
                           static_cast<QWidget *>(_cam),
                           static_cast<QWidget *>(_share),
                           static_cast<QWidget *>(_float) })
        own->addWidget(each);

    WatchRoom *shared = &_room;
    WatchCenter *centre = &_center;
    connect(_play, &QAbstractButton::clicked, this, [shared] {
        detach(shared->togglePlay(), QStringLiteral("watch: play or pause"));
    });
    connect(_back, &QAbstractButton::clicked, this, [shared] {
        detach(shared->skip(Millis(-10000)), QStringLiteral("watch: back 10 seconds"));
    });
    connect(_forward, &QAbstractButton::clicked, this, [shared] {
        detach(shared->skip(Millis(10000)), QStringLiteral("watch: forward 10 seconds"));
    });
    connect(_line, &TimeLine::released, this, [shared](Millis position) {
        detach(shared->seek(position), QStringLiteral("watch: seek"));
    });
    connect(_mic, &QAbstractButton::clicked, this, [shared] {
        // Asked at the moment of the click, so the switch goes by the room's state and not by the
        // look of the button.
        const bool on = shared->avOf(shared->me()).mic;
        detach(shared->setMic(!on), QStringLiteral("watch: microphone"));
    });
    connect(_cam, &QAbstractButton::clicked, this, [this, shared] {
        detach(switchCamera(this, *shared), QStringLiteral("watch: camera"));
    });
    connect(_share, &QAbstractButton::clicked, this, [this, shared] {
        if (shared->avOf(shared->me()).screen)
            detach(shared->stopSharing(), QStringLiteral("watch: stop sharing"));
        else
            detach(pickScreenToShare(this, *shared), QStringLiteral("watch: share a screen"));
    });
    connect(_float, &QAbstractButton::clicked, this, [centre] {
        detach(centre->setFloating(true), QStringLiteral("watch: float the call"));
    });
    // A change may touch any button and presents them all again; a tick only moves the time on.
    connect(&_room, &RoomReads::changed, this, &Controls::refresh);
    connect(&_room, &RoomReads::ticked, this, &Controls::moveOn);
    // The first refresh comes before the buttons get their tweens, so they open in their right
    // look instead of changing into it.
    refresh();
    setStill(false);
}

// Searches the whole tree below, as the own switches sit inside a holder and are not direct
// children.
void Controls::setStill(bool still)
{
    for (RoundButton *button : findChildren<RoundButton *>())
        button->setMotion(&_frames, still);
}

// Playback needs a film, a player that is ready and no copy still needed. The play button, both
// skips and the time line go by this; the microphone, camera and screen switches do not.
bool Controls::playbackEnabled() const
{
    return _room.media() && _room.playerNow().ready && !_room.needsCopy();
}

void Controls::refresh()
{
    using Glyph = RoundButton::Glyph;
    const bool enabled = playbackEnabled();
    const bool playing = _room.playing();
    _play->present(playing ? QStringLiteral("Pause for everyone")
                           : QStringLiteral("Play for everyone"),
                   playing ? Glyph::pause : Glyph::play,
                   enabled,
                   false);
    _back->present(QStringLiteral("Back 10 seconds"), Glyph::back, enabled, false);
    _forward->present(QStringLiteral("Forward 10 seconds"), Glyph::forward, enabled, false);
    const RoomReads::Av own = _room.avOf(_room.me());
    _mic->present(own.mic ? QStringLiteral("Mute") : QStringLiteral("Unmute"),
                  own.mic ? Glyph::mic : Glyph::micOff,
                  true,
                  !own.mic);
    _cam->present(own.cam ? QStringLiteral("Turn camera off") : QStringLiteral("Turn camera on"),
                  own.cam ? Glyph::cam : Glyph::camOff,
                  true,
                  !own.cam);
    _share->present(own.screen ? QStringLiteral("Stop sharing your screen")
                               : QStringLiteral("Share your screen"),
                    Glyph::screen,
                    true,
                    false);
    _share->setVisible(_room.hasBrowser());
    // Floating is offered only when the centre can do it and the film is a stream; without a film
    // the button is hidden too.
    _float->setVisible(_center.canFloat() && _room.media() && _room.media()->isStream());
    moveOn();
}

void Controls::moveOn()
{
    _line->present(_room.duration(), _room.position(), playbackEnabled());
}

// The centre may be null, and its changes are then not followed. Mouse events pass through to the
// widgets below.
ReactionLayer::ReactionLayer(RoomReads &room,
                             const WatchCenter *center,
                             bool still,
                             kit::FrameClock &frames,
                             QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _center(center)
    , _still(still)
    , _frames(frames)
    , _ticker(frames, [this] { tick(); })
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_room, &RoomReads::changed, this, &ReactionLayer::refresh);
    if (_center)
        connect(_center, &WatchCenter::changed, this, &ReactionLayer::refresh);
    refresh();
}

// Lays the reactions out anew for the present people, waiting members and size. It runs on changes
// that have nothing to do with reactions, so one already rising keeps its start and drift by its
// id; a new id starts now, and ids no longer listed are dropped.
void ReactionLayer::refresh()
{
    const QStringList people = _room.people();
    const int waiting = int(waitingMembers(membersOf(_center, _room), people).size());
    _spots = risingSpots(_room.reactions(), people, waiting, QSizeF(size()));
    const Millis now = _frames.clock().elapsed();
    QMap<int, Rise> kept;
    for (const RisingSpot &spot : std::as_const(_spots))
        kept.insert(spot.id, _rises.value(spot.id, Rise { now, driftFor(spot.id) }));
    _rises = kept;
    // The ticker stops itself once nothing rises, so it has to be started again here. Started over
    // reactions that have all finished, it ends at its first tick.
    if (!_spots.isEmpty() && !_ticker.isRunning())
        _ticker.start();
    repaintRising();
}

// Works out where each reaction stands at this moment; painting and the repaint region both use
// it, so they agree on the places. A reaction whose time is up is left out even while the room
// still lists it.
QList<ReactionLayer::Shown> ReactionLayer::shownNow() const
{
    QList<Shown> shown;
    const Millis now = _frames.clock().elapsed();
    for (const RisingSpot &spot : std::as_const(_spots)) {
        const Rise rise = _rises.value(spot.id);
        const double t = double((now - rise.start).count()) / double(kRise.count());
        if (t >= 1)
            continue;
        const RisingFrame frame = risingFrame(t, rise.drift, spot.rise, _still);
        // Heights are counted up from the bottom edge. The scale is divided by 1.2 because the
        // kept picture is already drawn at the largest size: a frame scale of 1.2 shows it as it
        // is, 0.6 at half.
        shown.append({ spot.emoji,
                       QPointF(spot.centreX + frame.sway, height() - kBase - frame.lift - 20),
                       frame.scale / 1.2,
                       frame.opacity });
    }
    return shown;
}

QRegion ReactionLayer::risingNow() const
{
    QRegion region;
    for (const Shown &glyph : shownNow()) {
        // The glyph's 64 × 64 box as painted, with a pixel for the smoothed rim.
        const double half = 32 * glyph.scale + 1;
        const QPointF corner(half, half);
        region += QRectF(glyph.centre - corner, glyph.centre + corner).toAlignedRect();
    }
    return region;
}

void ReactionLayer::repaintRising()
{
    // Where the reactions were and where they are now; the rest of the theatre stays as it is.
    const QRegion now = risingNow();
    // The former places must be painted over as well, or a moving glyph would leave its last
    // picture behind.
    const QRegion dirty = now + _painted;
    _painted = now;
    if (!dirty.isEmpty())
        update(dirty);
}

void ReactionLayer::resizeEvent(QResizeEvent *)
{
    // The places were worked out for the old size.
    refresh();
}

void ReactionLayer::tick()
{
    const Millis now = _frames.clock().elapsed();
    bool moving = false;
    for (const Rise &rise : std::as_const(_rises))
        moving = moving || now - rise.start < kRise;
    // The repaint after the stop is still needed: it clears the glyphs of the last frame.
    if (!moving)
        _ticker.stop();
    repaintRising();
}

// Gives the picture of an emoji, made on first use. The result refers either to the kept map or to
// the one spare picture, which the next unfinished emoji overwrites, so it is for use at once.
const QPixmap &ReactionLayer::glyph(const QString &emoji)
{
    auto found = _glyphs.find(emoji);
    if (found != _glyphs.end())
        return *found;
    // Drawn once at the largest scale: colour glyphs are slow to lay out every frame.
    const double ratio = devicePixelRatioF();
    // On a screen with a ratio of 2 this holds 128 × 128 real pixels but still counts as 64 × 64
    // when drawn, which keeps it sharp.
    QPixmap pixmap(QSize(64, 64) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = this->font();
    font.setPixelSize(TheatreType().risingReaction);
    painter.setFont(font);
    // Light, for a font without colour emoji that draws them in the pen's colour.
    painter.setPen(theatreColors().lightInk);
    const bool whole = drawEmojiText(
        EmojiScope::of(this), painter, QRectF(0, 0, 64, 64), Qt::AlignCenter, emoji);
    // The painter has to let go of the picture before it is copied or kept.
    painter.end();
    if (!whole) {
        // Its picture is made on a later turn: this frame shows the mark, the next the emoji.
        _unkept = pixmap;
        return _unkept;
    }
    return *_glyphs.insert(emoji, pixmap);
}

void ReactionLayer::paintEvent(QPaintEvent *)
{
    if (_spots.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Shown &shown : shownNow()) {
        painter.save();
        painter.setOpacity(shown.opacity);
        painter.translate(shown.centre);
        painter.scale(shown.scale, shown.scale);
        // The box lies around the origin, so the glyph scales about its own centre; the empty
        // source rectangle means the whole picture.
        painter.drawPixmap(QRectF(-32, -32, 64, 64), glyph(shown.emoji), QRectF());
        painter.restore();
    }
}

} // namespace df::theatre
