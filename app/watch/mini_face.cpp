/*
 * Draws one person of a call as a small framed face and offers a round icon button. MiniFace keeps
 * three layers: the gradient rim it paints itself, an inner box holding either the camera view or
 * the character, and a marks widget on top. refresh() pulls the room, call and profile state and
 * chooses between video and character; nothing here subscribes to changes, so the owner calls it
 * when something may have changed. A new reaction also starts a tween, whose value the marks read
 * as they paint. MiniButton is independent of the face and gets its look and action through set().
 */
#include "watch/mini_face.h"

#include "state/app_state.h"
#include "watch/person_box.h"
#include "watch/room/watch_room.h"
#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/laid_out_label.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_theatre.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <df_motion/kit/tween.h>

namespace df {

namespace {

// The marks over a face (muted microphone, reaction), painted above its picture.
class FaceMarks : public QWidget
{
public:
    FaceMarks(std::function<void(QPainter &)> paint, QWidget *parent)
        : QWidget(parent)
        , _paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // A parent paints before its children, so marks drawn in the face's own paintEvent would
    // disappear under the inner box. This sibling widget paints after it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _paint(painter);
    }

private:
    std::function<void(QPainter &)> _paint;
};

// All parts are fractions of the box's width, so the icon scales with it: at 16 pixels the pen is
// about 1.8 wide.
void paintMicOff(QPainter &painter, const QRectF &box)
{
    QPen pen(theatreColors().facePeach, box.width() / 9, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double w = box.width();
    const QRectF capsule(box.left() + w * 0.35, box.top() + w * 0.08, w * 0.3, w * 0.5);
    painter.drawRoundedRect(capsule, w * 0.15, w * 0.15);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: 200° to 340°
    // passes the bottom and makes the cradle under the capsule.
    painter.drawArc(
        QRectF(box.left() + w * 0.22, box.top() + w * 0.25, w * 0.56, w * 0.5), 200 * 16, 140 * 16);
    painter.drawLine(QPointF(box.center().x(), box.top() + w * 0.75),
                     QPointF(box.center().x(), box.bottom() - w * 0.05));
    painter.drawLine(QPointF(box.left() + w * 0.12, box.top() + w * 0.1),
                     QPointF(box.right() - w * 0.12, box.bottom() - w * 0.1));
}

} // namespace

MiniFace::MiniFace(WatchRoom &room,
                   AppState &state,
                   QString id,
                   kit::FrameClock &frames,
                   QWidget *parent,
                   MiniFaceStyle style)
    : QWidget(parent)
    , _room(room)
    , _state(state)
    , _id(std::move(id))
    , _style(style)
{
    const int box = _style.box;
    // The widget is larger than the box to make room for the reaction on the right and the name
    // below: 102 by 110 with the default style.
    setFixedSize(box + _style.reactionRight, box + _style.nameBelow);
    _inner = new QWidget(this);
    // Rounded up to whole pixels so the inner box never covers part of the rim: 2.5 gives 3, and a
    // 96 box leaves 90 by 90 inside.
    const int rim = int(std::ceil(_style.rim));
    _inner->setGeometry(rim, rim, box - 2 * rim, box - 2 * rim);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(_inner->rect()), _style.innerRadius, _style.innerRadius);
    // The mask clips whatever is placed in the inner box too, so a square camera picture gets the
    // same rounded corners.
    _inner->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    _inner->setAutoFillBackground(true);
    QPalette dark = _inner->palette();
    dark.setColor(QPalette::Window, theatreColors().faceNight);
    _inner->setPalette(dark);
    _person = new PersonBox(
        _inner->size(), _style.characterSize, std::nullopt, _inner, _style.characterTop);
    _person->move(0, 0);

    _name = new LaidOutLabel(QString(), this, false);
    _name->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    _name->setProperty("variant", QStringLiteral("miniName"));
    _name->setGeometry(0, box, box, _style.nameBelow);

    auto *marks = new FaceMarks(
        [this](QPainter &painter) {
            const int b = _style.box;
            // Drawn before the reaction, which moves and scales the painter and would carry the
            // microphone along.
            if (_micOff)
                paintMicOff(
                    painter,
                    QRectF(
                        b - _style.micOffPixels - 6, 6, _style.micOffPixels, _style.micOffPixels));
            if (_reaction) {
                const double s = _style.reactionPixels;
                const QRectF spot(b + _style.reactionRight - s, b + _style.reactionBelow - s, s, s);
                // With the origin at the spot's centre the pop grows from the middle instead of
                // from a corner.
                painter.translate(spot.center());
                painter.scale(reactionScale(), reactionScale());
                QFont font = this->font();
                font.setPixelSize(int(s * 0.85));
                painter.setFont(font);
                if (!drawEmojiText(EmojiScope::of(this),
                                   painter,
                                   QRectF(-s / 2, -s / 2, s, s),
                                   Qt::AlignCenter,
                                   *_reaction))
                    paintAgainLater(this);
            }
        },
        this);
    marks->setGeometry(rect());
    marks->raise();

    // The callback holds the marks widget, a child deleted by the QWidget destructor. The tween is
    // a member and goes earlier, so it cannot call back into a deleted widget.
    _pop = std::make_unique<kit::Tween>(
        frames, Millis(_style.popMs), QEasingCurve::OutElastic, [marks] { marks->update(); }, 1.0);
    // The pop answers a reaction, so it plays even with reduced motion.
    _pop->setPlaysWhenReduced(true);
    refresh(std::nullopt);
}

MiniFace::~MiniFace() = default;

double MiniFace::reactionScale() const
{
    return _pop->value();
}

QString MiniFace::name() const
{
    return _name->text();
}

bool MiniFace::showsCharacter() const
{
    // refresh() empties the character box while there is video, so at most one of showsVideo() and
    // showsCharacter() is true; both are false for someone without a profile.
    return !_video && _person->person();
}

void MiniFace::refresh(const std::optional<QString> &reaction)
{
    const bool me = _id == _room.me();
    const RoomReads::Av av = me ? _room.avOf(_room.me()) : _room.avOf(_id);
    // One's own face counts as connected, since its picture does not depend on a link to another
    // person.
    const watch::CallLink link = me ? watch::CallLink::connected : _room.linkTo(_id);
    // A picture still comes over a link that brings no sound.
    const bool linked = link == watch::CallLink::connected;
    std::optional<CallView> view;
    // A shared screen is left out here: while it is on, the face falls back to the character.
    if (av.cam && !av.screen && linked)
        view = _room.cameraOf(_id);

    // The video widget is rebuilt only when the view differs, so repeated refreshes leave a
    // running picture alone. A view without a renderer is remembered as well, but shows the
    // character.
    if (view != _shownView) {
        delete _video;
        _video = nullptr;
        _shownView = view;
        if (view && view->renderer) {
            _video = view->renderer->newView(view->fit, view->mirrored, _inner);
            _video->setGeometry(_inner->rect());
            _video->show();
        }
    }
    const std::optional<api::Profile> person = _state.personById(_id);
    // One's own profile can come from the snapshot when the lookup by id finds nobody. Others get
    // no such substitute: they appear as "A friend" with no character.
    const std::optional<api::Profile> shown = person
        ? person
        : (me && _state.snapshot() ? std::optional(_state.snapshot()->profile) : std::nullopt);
    _person->setPerson(_video ? std::nullopt : shown);

    QString name = QStringLiteral("You");
    if (!me)
        name = person ? _state.displayName(*person) : QStringLiteral("A friend");
    // Cut to the box's width, so name() returns the shortened text, not necessarily the full name.
    _name->setText(elidedEmojiText(EmojiScope::of(_name), name, _name->font(), _style.box));
    _name->setToolTip(QString());
    _micOff = !av.mic;

    // Only a change pops: the same emoji passed twice counts once, but emoji, none, emoji counts
    // two pops.
    if (reaction != _reaction) {
        _reaction = reaction;
        if (reaction) {
            ++_pops;
            // The jump must come before the aim: it sets the start at 0.2, from which the tween
            // springs back to 1.
            _pop->jump(_style.popFrom);
            _pop->aim(1.0);
        }
    }
    update();
    // The marks widget has no member of its own; this loop is how a changed microphone or reaction
    // gets repainted.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->update();
}

// Fills the whole rounded box; the inner box then covers the middle and leaves only the rim
// visible.
void MiniFace::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors colors;
    QLinearGradient rim(0, 0, _style.box, 0);
    rim.setColorAt(0, colors.lavender);
    rim.setColorAt(1, theatreColors().facePeach);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim);
    painter.drawRoundedRect(
        QRectF(0, 0, _style.box, _style.box), _style.outerRadius, _style.outerRadius);
}

void MiniFace::resizeEvent(QResizeEvent *) { }

MiniButton::MiniButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    // Connected once; the action is looked up at each click, so set() can replace it without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_action)
            _action();
    });
}

void MiniButton::set(const QString &icon,
                     const QString &tip,
                     std::function<void()> action,
                     bool off)
{
    _icon = icon;
    _shown.setText(icon);
    _off = off;
    _action = std::move(action);
    setEnabled(bool(_action));
    setToolTip(tip);
    // An icon alone still needs a name for screen readers, so it stands in when there is no tip.
    setAccessibleName(tip.isEmpty() ? icon : tip);
    update();
}

// The ground lightens under the pointer.
void MiniButton::enterEvent(QEnterEvent *)
{
    update();
}

void MiniButton::leaveEvent(QEvent *)
{
    update();
}

void MiniButton::paintEvent(QPaintEvent *)
{
    const ThemeColors colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = _off ? colors.rose : theatreColors().light;
    // Off wins over hovering: 0.7 whatever the pointer does. Otherwise 0.2 under the pointer and
    // 0.1 at rest or when disabled.
    ground.setAlphaF(_off ? 0.7 : (underMouse() && isEnabled() ? 0.2 : 0.1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawEllipse(QRectF(rect()));
    QFont font = this->font();
    font.setPixelSize(TheatreType().miniEmoji);
    painter.setFont(font);
    // Set after the circle is filled, so a disabled button dims its icon and not its ground a
    // second time.
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);
    painter.setPen(isEnabled() ? colors.cream : colors.muted);
    if (!_shown.draw(EmojiScope::of(this), painter, rect(), Qt::AlignCenter))
        paintAgainLater(this);
}

} // namespace df
