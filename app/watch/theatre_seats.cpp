/*
 * Shows one seat for each person in the room and one waiting place for each party member who is
 * not there yet. A change in the room, the watch centre or the app's state runs Seats::refresh,
 * which deletes seats whose ids have gone, makes the missing ones, hands each person's seat its
 * newest reaction and lays out the row. Between refreshes a Seat moves by itself: its bob and its
 * arrival both call place(), which sets the character's geometry and pose. SeatPoseEffect then
 * draws the character turned and scaled, from a picture it keeps until the character's look
 * changes.
 */
#include "watch/theatre_seats.h"

#include "avatars/character_view.h"
#include "state/app_state.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/theatre_decor.h"
#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/laid_out_label.h"
#include "widgets/plain_label.h"
#include "widgets/theme_theatre.h"

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <df_motion/character/animated_avatar.h>
#include <df_motion/character/drawn_character.h>
#include <numbers>
#include <variant>

namespace df::theatre {

namespace {

constexpr double kCharacterSize = 64; // its box, 1.4 × 1.5 of it, fits 92 × 96
// The character's box and the empty place both end this far above kHeight, before the bob is
// added.
constexpr int kCharacterFoot = 30;

// What one view inside a seated person paints from: its place, everything it is told to show and
// the moment of its motion it shows. Equal looks paint equal pixels.
struct SeatViewLook
{
    QRect place;
    QRect contents;
    QFont font;
    std::variant<motion::DrawnCharacterState, motion::AnimatedAvatarState> state;
    double time = 0;
    double phase = 0;
    // The shown image's cache key, which changes with the image; it stays 0 for a drawn character.
    qint64 picture = 0;

    bool operator==(const SeatViewLook &) const = default;
};

// The looks of every view the person shows now, or none when one of them is of a kind whose
// picture cannot be told from outside (then the person is drawn afresh each time).
std::optional<QList<SeatViewLook>> seatPersonLook(const QWidget &person)
{
    QList<SeatViewLook> looks;
    const QList<QWidget *> views = person.findChildren<QWidget *>();
    for (const QWidget *view : views) {
        // Asked relative to the person, so the answer does not depend on whether the seat itself
        // is on screen.
        if (!view->isVisibleTo(&person))
            continue;
        SeatViewLook look;
        look.place = QRect(view->mapTo(&person, QPoint()), view->size());
        look.contents = view->contentsRect();
        look.font = view->font();
        if (const auto *drawn = qobject_cast<const motion::DrawnCharacter *>(view)) {
            look.state = drawn->state();
            look.time = drawn->timeValue();
            look.phase = drawn->phaseOffset();
        } else if (const auto *picture = qobject_cast<const motion::AnimatedAvatar *>(view)) {
            look.state = picture->state();
            look.time = picture->timeValue();
            look.phase = picture->phaseOffset();
            look.picture = picture->shownImage().cacheKey();
        } else {
            // One unknown view is enough to give up: its picture could change without any field
            // here changing, and a stale picture would be reused.
            return std::nullopt;
        }
        looks.append(std::move(look));
    }
    return looks;
}

// The person in a seat is drawn by the character's own painters; a widget cannot turn or grow,
// so this draws what they painted turned about its middle and scaled from its feet. What they
// painted is kept while the person looks the same: the bob moves the seat at the display rate,
// while a resting character changes a few times a second.
class SeatPoseEffect final : public QGraphicsEffect
{
public:
    explicit SeatPoseEffect(QWidget *person)
        : QGraphicsEffect(person)
        , _person(person)
    { }

    int freshPictures() const { return _fresh; }

    void setPose(double turn, double scale)
    {
        // Seat::place sets the pose on each tick of its motion, so an unchanged pose must not ask
        // for a repaint.
        if (turn == _turn && scale == _scale)
            return;
        _turn = turn;
        _scale = scale;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        // At rest the character paints straight to the target, with no pixmap in between to be
        // resampled.
        if (_turn == 0 && _scale == 1) {
            drawSource(painter);
            return;
        }
        const QPixmap &picture = pictureNow(painter);
        // Read only after pictureNow, which is what fills _kept.
        const QPoint offset = _kept->offset;
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF feet(box.center().x(), box.bottom());
        // These steps act on the picture from last to first: it is turned about the middle of its
        // box, then scaled about the middle of the bottom edge. So the feet stay put while it
        // grows; a box 96 high at scale 0.5 keeps its bottom and has its top 48 lower.
        painter->translate(feet);
        painter->scale(_scale, _scale);
        painter->translate(box.center() - feet);
        painter->rotate(qRadiansToDegrees(_turn));
        painter->translate(-box.center());
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    struct Kept
    {
        std::optional<QList<SeatViewLook>> looks; // none: never reused
        QSize size;
        qreal ratio;
        QPixmap picture;
        QPoint offset;
    };

    const QPixmap &pictureNow(const QPainter *painter)
    {
        std::optional<QList<SeatViewLook>> looks = seatPersonLook(*_person);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // Looks that could not be told never count as the same. The first test is needed because
        // two empty optionals compare equal. The pixel ratio is part of the match, since a picture
        // made for one screen would be blurred or oversized on another.
        const bool same = looks && _kept && _kept->looks == looks && _kept->size == _person->size()
            && _kept->ratio == ratio;
        if (!same) {
            Kept fresh { std::move(looks), _person->size(), ratio, {}, {} };
            // Also fills the offset at which the picture has to be drawn, so the two are always
            // kept together.
            fresh.picture = sourcePixmap(Qt::LogicalCoordinates, &fresh.offset);
            _kept = std::move(fresh);
            ++_fresh;
        }
        return _kept->picture;
    }

    QWidget *_person;
    double _turn = 0;
    double _scale = 1;
    std::optional<Kept> _kept;
    int _fresh = 0;
};

QPainterPath seatBackPath(QRectF box)
{
    // Rounded 22 at the top and 8 at the bottom.
    QPainterPath path;
    const double t = 22;
    const double b = 8;
    path.moveTo(box.left(), box.top() + t);
    path.quadTo(box.topLeft(), QPointF(box.left() + t, box.top()));
    path.lineTo(box.right() - t, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + t));
    path.lineTo(box.right(), box.bottom() - b);
    path.quadTo(box.bottomRight(), QPointF(box.right() - b, box.bottom()));
    path.lineTo(box.left() + b, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - b));
    path.closeSubpath();
    return path;
}

void paintSeatBack(QPainter &painter, double width, double opacity)
{
    // Inset 10 on each side and 54 high, ending at kHeight: a seat 150 wide gets a back of 130.
    // The width stops at zero for seats narrower than 20.
    const QRectF back(10, Seat::kHeight - 54, std::max(0.0, width - 20), 54);
    QLinearGradient velvet(0, back.top(), 0, back.bottom());
    velvet.setColorAt(0, theatreColors().velvet);
    velvet.setColorAt(1, theatreColors().deepWine);
    painter.save();
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theatreColors().dark, 50));
    painter.drawPath(seatBackPath(back.translated(0, 2)));
    painter.setBrush(velvet);
    painter.drawPath(seatBackPath(back));
    painter.restore();
}

QLabel *seatName(QWidget *parent, const QString &variant)
{
    // A friend's name, which may hold emoji.
    QLabel *name = new LaidOutLabel(QString(), parent, false);
    name->setAlignment(Qt::AlignHCenter);
    name->setProperty("variant", variant);
    // Its font before its first elided text.
    name->ensurePolished();
    return name;
}

// The label shows the shortened text while its accessible name holds the full one. That name is
// also the store the resize handlers read to shorten again for a new width, so it must never be
// set to the elided text.
void elideSeatName(QLabel *label, const QString &text, int width)
{
    label->setText(elidedEmojiText(EmojiScope::of(label), text, label->font(), std::max(0, width)));
    label->setAccessibleName(text);
    label->setToolTip(QString());
}

class Cushion : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theatreColors().deepWine);
        const int radius = TheatreShapes().cushion;
        painter.drawRoundedRect(rect(), radius, radius);
    }
};

} // namespace

MutedBadge::MutedBadge(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(18, 18);
    setAccessibleName(QStringLiteral("Muted"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MutedBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theatreColors().recording);
    painter.drawEllipse(rect());
    const QPointF c = QRectF(rect()).center();
    painter.setPen(QPen(theatreColors().light, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(c.x() - 2, c.y() - 5, 4, 7), 2, 2);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from the right. Starting at 180
    // and spanning 180 draws the lower half, the holder under the microphone.
    painter.drawArc(QRectF(c.x() - 4, c.y() - 3, 8, 7), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 5));
}

// The index lengthens the bob, from 2200 ms for seat 0 to 3120 ms for seat 4, so that neighbours
// do not move in step.
Seat::Seat(RoomReads &room,
           AppState &state,
           const QString &id,
           int index,
           bool still,
           kit::FrameClock &frames,
           QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _state(state)
    , _id(id)
    , _still(still)
    , _bob(
          frames, Millis(2200 + 230 * index), [this] { place(); }, kSlowTick)
    , _arrival(
          frames, kArrival, QEasingCurve::Linear, [this] { place(); }, 1)
    , _badge(new MutedBadge(this))
    , _cushion(new Cushion(this))
    , _name(seatName(this, QStringLiteral("seatName")))
{
    showPerson(_state.personById(_id));
    // Taking the seat grows in even when still: it is the one sign someone sat down.
    _arrival.setPlaysWhenReduced(true);
    // Started again here because showPerson, which replays it for a known person, ran before the
    // line above let it play under reduced motion.
    replay(_arrival);
    // The stacking makes the person sit in the seat: the character behind the cushion, and the
    // badge over both.
    _cushion->raise();
    _badge->raise();
}

// Brings the character in line with the profile and may be called at any time. A missing profile
// starts the shrink, a known person who stays only has a changed profile passed on, and one who
// returns during the shrink or had no character grows in from nothing.
void Seat::showPerson(const std::optional<api::Profile> &person)
{
    if (!person) {
        // Their profile is gone (no longer a friend, no shared circle): the character shrinks
        // out and the empty place is left.
        if (_character && !_leaving) {
            // Marks the shrink as begun; without it each later refresh would start it over and the
            // character would never finish leaving.
            _leaving = true;
            replay(_arrival);
        }
        return;
    }
    if (_character && !_leaving) {
        if (_character->profile() != *person)
            _character->setProfile(*person);
        return;
    }
    if (_character) {
        // Back before the shrink ended, so the same view is used again.
        _character->setProfile(*person);
    } else {
        CharacterView::State look;
        look.size = kCharacterSize;
        look.still = _still;
        _character = new CharacterView(*person, look, this);
        _character->setAttribute(Qt::WA_TransparentForMouseEvents);
        _pose = new SeatPoseEffect(_character);
        // The widget takes ownership of its effect, so _pose dies with _character and must be
        // cleared along with it.
        _character->setGraphicsEffect(_pose);
        _character->stackUnder(_cushion);
        _character->show();
    }
    // A person who becomes known (a shared circle, a new friend) grows into the empty place.
    _leaving = false;
    replay(_arrival);
}

CharacterView *Seat::character() const
{
    // A character that is shrinking out already counts as gone, so place() puts the badge on the
    // empty place at once.
    return _leaving ? nullptr : _character;
}

QRect Seat::badgeRect() const
{
    return _badge->geometry();
}

QString Seat::label() const
{
    return _name->accessibleName();
}

bool Seat::showsMuted() const
{
    // Asks for the badge's own flag, which stays right while the seat itself is not on screen;
    // isVisible() would be false then.
    return !_badge->isHidden();
}

// Takes in all that a refresh can change: the microphone, the gesture, the profile and the name.
// No reaction clears the gesture.
void Seat::present(const std::optional<QString> &reaction)
{
    _badge->setVisible(!_room.avOf(_id).mic);
    _gesture = reaction ? std::optional(gestureFor(*reaction)) : std::nullopt;
    // Comes before the state is set, since it may create the character that is to act out the
    // gesture.
    showPerson(_state.personById(_id));
    if (_character) {
        CharacterView::State look = _character->state();
        look.gesture = _gesture ? _state.catalogue().gesture(*_gesture) : std::nullopt;
        _character->setState(look);
    }
    elideSeatName(_name, _id == _room.me() ? QStringLiteral("You") : nameOf(_state, _id), width());
    place();
}

double Seat::turn() const
{
    if (!_bob.isRunning())
        return 0;
    // In steps that move the character's far corners by under half a pixel: a turn between two
    // steps would repaint the seat for no visible change.
    constexpr double kStep = 1.0 / 160;
    // The turn peaks at 0.025 radians, which is four steps, so it takes just nine values from
    // -4/160 to 4/160. Between two of them setPose sees no new turn. The added 1 shifts the turn
    // against the bob, so the two do not peak together.
    return std::round(std::sin(2 * std::numbers::pi * _bob.phase() + 1) * 0.025 / kStep) * kStep;
}

int Seat::freshPictures() const
{
    return _pose ? static_cast<const SeatPoseEffect *>(_pose)->freshPictures() : 0;
}

double Seat::arrivalScale() const
{
    const double progress = _arrival.valueNow();
    // Leaving plays the same curve backwards: progress 0 gives scale 1 and progress 1 gives 0.
    // OutBack passes 1 near its end, so an arriving person swells a little before settling.
    return QEasingCurve(QEasingCurve::OutBack).valueForProgress(_leaving ? 1 - progress : progress);
}

double Seat::bobOffset() const
{
    if (!_bob.isRunning())
        return 0;
    // The bob is about twice as deep while the film plays.
    const double amplitude = _room.playing() ? 2.5 : 1.2;
    return std::sin(2 * std::numbers::pi * _bob.phase()) * amplitude;
}

// Runs on the ticks of both motions as well as after a refresh or a resize, so it has to be cheap
// and give the same result when nothing moved.
void Seat::place()
{
    const double w = width();
    // Rounded to whole pixels: with the film not playing, an amplitude of 1.2 gives only -1, 0 or
    // 1.
    const int dy = int(std::lround(bobOffset()));
    const QRect box(int((w - kCharacterSize * CharacterView::kBoxWidth) / 2),
                    kHeight - kCharacterFoot - kCharacterBox + dy,
                    int(kCharacterSize * CharacterView::kBoxWidth),
                    kCharacterBox);
    placeCharacter(box);
    // Without a character the badge sits on the empty place, which bobs the same way.
    const QRect place = character() ? box
                                    : QRect(int((w - kEmptyPlace.width()) / 2),
                                            kHeight - kCharacterFoot - kEmptyPlace.height() + dy,
                                            kEmptyPlace.width(),
                                            kEmptyPlace.height());
    // QRect::right() is one less than the true edge, hence the 1. For a place at 20 and 90 wide,
    // the 18 wide badge goes to 109 + 1 - 4 - 18 = 88 and ends 4 short of the edge at 110.
    _badge->move(place.right() + 1 - 4 - _badge->width(), place.top() + 6);
    // The cushion and the name get no bob, so the person moves behind a seat that stands still.
    // The name lies below kHeight, in the extra 24 that Seats::place allows for.
    _cushion->setGeometry(4, kHeight - 22, std::max(0, int(w) - 8), 22);
    _name->setGeometry(0, kHeight + 6, int(w), 18);
}

void Seat::placeCharacter(QRect box)
{
    if (!_character)
        return;
    // Only a finished shrink deletes the character. Clearing the pointers and the flag lets
    // showPerson build a new one should the profile come back.
    if (_leaving && !_arrival.isRunning()) {
        // Shrunk out: the empty place is all that is left.
        delete _character;
        _character = nullptr;
        _pose = nullptr;
        _leaving = false;
        return;
    }
    const QMargins room = CharacterView::roomFor(kCharacterSize);
    // The widget is larger than the box by the margins the view asks for, while the box itself
    // stays where place() put it.
    _character->setGeometry(box.marginsAdded(room));
    static_cast<SeatPoseEffect *>(_pose)->setPose(turn(), arrivalScale());
}

void Seat::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSeatBack(painter, width(), 1);
}

void Seat::resizeEvent(QResizeEvent *)
{
    // Shortened again from the full name, so a seat that grows wider gets back letters it had
    // lost.
    elideSeatName(_name, _name->accessibleName(), width());
    place();
}

void Seat::showEvent(QShowEvent *)
{
    // The bob runs only while the seat is shown and motion is on. Stopped, it makes turn() and
    // bobOffset() give 0, so the person sits level.
    _bob.setRunning(!_still);
}

void Seat::hideEvent(QHideEvent *)
{
    _bob.setRunning(false);
}

// A tick of the hop repaints the dots' rectangle alone, not the seat back and the name around it.
EmptySeat::EmptySeat(const QString &name, bool still, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _still(still)
    , _hop(
          frames, Millis(1400), [this] { update(dotsRect()); }, kLivelyTick)
    , _name(seatName(this, QStringLiteral("emptySeatName")))
{
    setName(name);
}

void EmptySeat::setName(const QString &name)
{
    const QString label = QStringLiteral("Waiting for %1…").arg(name);
    // Seats::refresh calls this on each change, so an unchanged name returns before the text is
    // measured again.
    if (label == _name->accessibleName())
        return;
    _name->setAccessibleName(label);
    elideSeatName(_name, label, width());
}

QString EmptySeat::label() const
{
    return _name->accessibleName();
}

namespace {

constexpr double kDotRaise = 6;
constexpr double kDotRadius = 4;

double dotsLeft(int width)
{
    // The group of dots counts as 42 wide: 36 from the first rim to the last, and 3 free on each
    // side.
    return width / 2.0 - 21;
}

} // namespace

QRect EmptySeat::dotsRect() const
{
    // The three dots at their lowest and highest, with a pixel for the antialiased rim.
    const double left = dotsLeft(width()) + 3;
    // The dots rest 10 above the seat back, whose top is at kHeight - 54. This rectangle must
    // follow any change to the dots in paintEvent, or a tick would leave parts of them unpainted.
    const double bottom = Seat::kHeight - 64;
    return QRectF(left,
                  bottom - 2 * kDotRadius - kDotRaise,
                  2 * 14 + 2 * kDotRadius,
                  2 * kDotRadius + kDotRaise)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

void EmptySeat::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSeatBack(painter, width(), 0.35);
    const double t = _hop.phase();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theatreColors().seatLilac);
    const double left = dotsLeft(width());
    for (int i = 0; i < 3; ++i) {
        // Each dot starts 0.18 of the loop, 252 ms, after the one before, and stays down while its
        // sine is negative. At phase 0.25 the first is at its full 6, the second at about 2.6 and
        // the third still down. The third lands at 0.86, so all are down when the loop starts
        // over.
        const double raise
            = kDotRaise * std::max(0.0, std::sin((t - 0.18 * i) * 2 * std::numbers::pi));
        const QPointF centre(left + 3 + kDotRadius + i * 14,
                             Seat::kHeight - 64 - kDotRadius - raise);
        painter.drawEllipse(centre, kDotRadius, kDotRadius);
    }
}

void EmptySeat::resizeEvent(QResizeEvent *)
{
    elideSeatName(_name, _name->accessibleName(), width());
    _name->setGeometry(0, Seat::kHeight + 6, width(), 18);
}

void EmptySeat::showEvent(QShowEvent *)
{
    _hop.setRunning(!_still);
}

void EmptySeat::hideEvent(QHideEvent *)
{
    _hop.setRunning(false);
}

// All three signals lead to the same refresh, which therefore has to cope with running when
// nothing about the seats has changed. The direct call at the end fills the row for the first
// time.
Seats::Seats(const House &house, QWidget *parent)
    : QWidget(parent)
    , _house(house)
{
    setFixedHeight(kBand);
    connect(&_house.room, &RoomReads::changed, this, &Seats::refresh);
    connect(&_house.center, &WatchCenter::changed, this, &Seats::refresh);
    // A person nobody knew becomes known (or stops being): their seat and name follow.
    connect(&_house.state, &AppState::changed, this, &Seats::refresh);
    refresh();
}

// Follows the order of _people, not the map's order by key. It relies on refresh having made a
// seat for each id; before that, value() would give null.
QList<Seat *> Seats::seats() const
{
    QList<Seat *> ordered;
    for (const QString &id : _people)
        ordered.append(_seats.value(id));
    return ordered;
}

QList<EmptySeat *> Seats::emptySeats() const
{
    QList<EmptySeat *> ordered;
    for (const QString &id : _waitingIds)
        ordered.append(_empty.value(id));
    return ordered;
}

void Seats::refresh()
{
    _people = _house.room.people();
    _waitingIds = waitingMembers(membersOf(&_house.center, _house.room), _people);
    const QMap<QString, QString> latest = latestReactions(_house.room.reactions());
    // Seats of people who left are deleted at once, without the shrink a missing profile gets.
    // erase() returns the next entry, so only the kept ones step forward.
    for (auto it = _seats.begin(); it != _seats.end();) {
        if (_people.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = _seats.erase(it);
        }
    }
    for (int i = 0; i < _people.size(); ++i) {
        const QString &id = _people[i];
        Seat *seat = _seats.value(id);
        if (!seat) {
            // The index counts only here: a seat keeps the bob length it was made with even if it
            // later moves along the row.
            seat = new Seat(_house.room, _house.state, id, i, _house.still, _house.frames, this);
            _seats.insert(id, seat);
            seat->show();
        }
        const auto reaction = latest.constFind(id);
        // Called for each seat, with or without a reaction, since this is also how a gesture ends
        // and how a changed microphone or name reaches the seat.
        seat->present(reaction == latest.constEnd() ? std::nullopt
                                                    : std::optional<QString>(*reaction));
    }
    // Someone who has just sat down is no longer in _waitingIds, so their waiting place goes here,
    // after the loop above made their seat.
    for (auto it = _empty.begin(); it != _empty.end();) {
        if (_waitingIds.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = _empty.erase(it);
        }
    }
    for (const QString &id : std::as_const(_waitingIds)) {
        const QString name = nameOf(_house.state, id);
        if (EmptySeat *waiting = _empty.value(id)) {
            waiting->setName(name);
        } else {
            auto *seat = new EmptySeat(name, _house.still, _house.frames, this);
            _empty.insert(id, seat);
            seat->show();
        }
    }
    // Comes last, because the width and left edge of each seat depend on how many there are in
    // all.
    place();
}

void Seats::place()
{
    const int n = int(_people.size() + _waitingIds.size());
    const double c = seatWidth(width(), n);
    const double left = rowLeft(width(), n);
    // The seats stand at the bottom of the band, with 6 and 18 below kHeight for the gap and the
    // name; the rest of the height stays free above them.
    const int top = height() - (Seat::kHeight + 6 + 18);
    // One counter runs through both loops, so waiting places follow the people. In a width of 624
    // with three people and two waiting, seats are 120 wide from 12, and the last place starts at
    // 12 + 4 × 120 = 492.
    int i = 0;
    for (QWidget *seat : seats())
        seat->setGeometry(int(left + i++ * c), top, int(c), height() - top);
    for (QWidget *seat : emptySeats())
        seat->setGeometry(int(left + i++ * c), top, int(c), height() - top);
}

void Seats::resizeEvent(QResizeEvent *)
{
    place();
}

} // namespace df::theatre
