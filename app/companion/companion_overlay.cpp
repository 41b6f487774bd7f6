#include "companion_overlay.h"

#include "avatars/character_view.h"
#include "companion/hug_backs.h"
#include "companion/mini_chat.h"
#include "companion/overlay_pieces.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/desktop_decision.h"
#include "desktop/device_prefs.h"
#include "reminders/reminder_popups.h"
#include "reminders/reminders.h"
#include "state/app_state.h"
#include "widgets/emoji_scope.h"

#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTimer>
#include <df_core/async.h>
#include <df_fennet/fennet_store.h>
#include <df_motion/kit/tween.h>

namespace df {
namespace {

constexpr double kPeekSlide = 0.44;

// A view of one character, turned by quarter turns so its feet point at its edge: the character
// view sits in a small scene that can turn it. It takes no mouse input; the overlay does.
class TurnedCharacter : public QGraphicsView
{
public:
    TurnedCharacter(CharacterView *view, int *paints, QWidget *parent)
        : QGraphicsView(parent)
        , _paints(paints)
    {
        setScene(new QGraphicsScene(this));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setProperty("variant", QStringLiteral("turnedCharacter"));
        viewport()->setAutoFillBackground(false);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::SmoothPixmapTransform);
        view->setAttribute(Qt::WA_TranslucentBackground);
        view->setProperty("variant", QStringLiteral("overlayCharacter"));
        _proxy = scene()->addWidget(view);
        // Drawn upright into the item's cache and turned as a picture: a widget does not draw
        // itself into a turned painter.
        _proxy->setCacheMode(QGraphicsItem::ItemCoordinateCache);
        viewport()->installEventFilter(this);
    }

    // The upright character box's size, the quarter turns and the slide out over the edge (a
    // fraction of its height, before turning).
    void set(QSizeF upright, int turns, double slide)
    {
        if (upright == _upright && turns == _turns && slide == _slide)
            return;
        _upright = upright;
        _turns = turns;
        _slide = slide;
        auto *view = static_cast<CharacterView *>(_proxy->widget());
        const QMargins room = CharacterView::roomFor(view->state().size);
        const QSizeF whole(upright.width() + room.left() + room.right(),
                           upright.height() + room.top() + room.bottom());
        _proxy->resize(whole);
        // The character stands upright in the scene, slid out by `slide`; the view turns the
        // scene so its feet point at the edge.
        _proxy->setPos(-room.left(), -room.top() + slide * upright.height());
        resetTransform();
        rotate(90.0 * turns);
        scene()->setSceneRect(QRectF(QPointF(0, 0), upright));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == viewport() && event->type() == QEvent::Paint)
            ++*_paints;
        return QGraphicsView::eventFilter(watched, event);
    }

protected:
    // The character lives in the scene, not among this view's children: it shows (and
    // animates) only while the view does.
    void showEvent(QShowEvent *event) override
    {
        QGraphicsView::showEvent(event);
        _proxy->setVisible(true);
        // Views find what the app provides through their parents, and this view stands in for
        // the character's parent; the character hears nothing when the overlay moves or shows.
        QEvent moved(QEvent::ParentChange);
        QCoreApplication::sendEvent(_proxy->widget(), &moved);
    }
    void hideEvent(QHideEvent *event) override
    {
        QGraphicsView::hideEvent(event);
        _proxy->setVisible(false);
    }

private:
    QGraphicsProxyWidget *_proxy;
    int *_paints;
    QSizeF _upright;
    int _turns = -1;
    double _slide = -1;
};

// The bubble text of a shown person, or empty for none.
QString overlayBubbleText(const CompanionEvent &event, bool mine, bool privatePreview)
{
    if (!mine && privatePreview)
        return QStringLiteral("A little moment for you");
    return event.text.isEmpty() ? event.gesture.message : event.text;
}

QPointF lerpPoint(QPointF a, QPointF b, double f)
{
    return a + (b - a) * f;
}

} // namespace

struct CompanionOverlay::Slot
{
    QString id;
    CharacterView *view = nullptr;
    TurnedCharacter *holder = nullptr;
    OverlayCharacter target;
    QRectF shown;
    QRectF from;
    // From `from` (0) to the target box (1) over kGlideMs.
    std::unique_ptr<kit::Tween> glide;
    // How far the character has slid towards its peek, over kSlideMs.
    std::unique_ptr<kit::Tween> slide;
};

CompanionOverlay::CompanionOverlay(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _in(inputs)
    , _stage(new QWidget(this))
    , _hugs(new HugBacks(inputs.state, inputs.clock, {}, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    _stage->setAttribute(Qt::WA_TransparentForMouseEvents);
    _stage->installEventFilter(this);

    // The controller asks whether a point takes clicks; the layout's rectangles answer.
    _in.controller.setHitTest([this](QPointF at) {
        for (const QRectF &hit : std::as_const(_layout.hits))
            if (hit.contains(at))
                return true;
        return false;
    });

    connect(&_in.controller, &CompanionController::changed, this, &CompanionOverlay::rebuild);
    connect(
        &_in.controller, &CompanionController::workAreaChanged, this, &CompanionOverlay::rebuild);
    connect(&_in.controller, &CompanionController::viewChanged, this, &CompanionOverlay::rebuild);
    connect(&_in.state, &AppState::changed, this, &CompanionOverlay::rebuild);
    connect(&_in.prefs, &DevicePrefs::changed, this, &CompanionOverlay::rebuild);
    connect(&_in.feed, &CompanionFeed::changed, this, &CompanionOverlay::rebuild);
    connect(&_in.fennet, &fennet::FennetStore::changed, this, &CompanionOverlay::rebuild);
    connect(&_in.reminders, &ReminderCenter::changed, this, &CompanionOverlay::rebuild);
    connect(_hugs, &HugBacks::changed, this, &CompanionOverlay::rebuild);
    rebuild();
}

CompanionOverlay::~CompanionOverlay()
{
    _in.controller.setHitTest({});
    _in.controller.setInteracting(false);
    // Characters still waiting to settle are not saved.
    _settleTimers.clear();
}

CharacterView *CompanionOverlay::characterView(const QString &id) const
{
    for (const auto &slot : _slots)
        if (slot->id == id.toUpper())
            return slot->view;
    return nullptr;
}

QRect CompanionOverlay::characterGeometry(const QString &id) const
{
    for (const auto &slot : _slots)
        if (slot->id == id.toUpper())
            return slot->holder->geometry().translated(_stage->pos());
    return {};
}

MiniChat *CompanionOverlay::chat() const
{
    return _chat;
}

QWidget *CompanionOverlay::shownMenu() const
{
    return _shownMenu;
}

SpeechBubble *CompanionOverlay::bubble(const QString &id) const
{
    return _bubbles.value(id.toUpper());
}

MissedBadge *CompanionOverlay::badge(const QString &id) const
{
    return _badges.value(id.toUpper());
}

bool CompanionOverlay::moving() const
{
    return std::any_of(_slots.begin(), _slots.end(), [](const auto &slot) {
        return slot->glide->isRunning() || slot->slide->isRunning();
    });
}

std::optional<api::Profile> CompanionOverlay::profileOf(const QString &id) const
{
    for (const api::Profile &person : _people)
        if (person.id().toUpper() == id)
            return person;
    return std::nullopt;
}

OverlayInput CompanionOverlay::input() const
{
    const DeviceSettings settings = _in.prefs.settings();
    const CompanionController &controller = _in.controller;
    OverlayInput in;
    in.overlay = controller.overlaySize().value_or(QSizeF(size()));
    in.workArea = controller.workArea();
    in.taskbarEdge = controller.taskbarEdge();
    in.scale = settings.avatarScale();
    in.peekWhenIdle = settings.peekWhenIdle();
    in.fennetShown = controller.fennetOpen() && _in.fennet.enabled();
    in.dragId = _dragId;
    in.dragPos = _dragPos;
    in.dropped = _dropped;
    in.chatWith = _chatWith;
    in.dueReminders = int(_in.reminders.due().size());
    in.reminderNotice = _in.reminders.notice().has_value();
    if (_popups)
        in.popupsSize = QSizeF(_popups->sizeHint());
    in.menuOpen = _menuOpen;
    in.panelOpen = controller.panelOpen();

    const std::optional<api::Snapshot> &snapshot = _in.state.snapshot();
    const bool privatePreview = snapshot && snapshot->profile.privatePreview();
    const bool canHug = _in.state.catalogue().gesture(QStringLiteral("hug")).has_value();
    for (const api::Profile &person : _people) {
        OverlayPerson p;
        p.id = person.id().toUpper();
        p.mine = snapshot && p.id == snapshot->profile.id().toUpper();
        p.online = person.online();
        p.spot = settings.spotOf(p.id);
        if (!p.mine)
            p.missed = int(_in.state.missedFrom(p.id).size());
        if (const std::optional<CompanionEvent> event = _in.feed.eventFor(p.id)) {
            p.hasEvent = true;
            p.bubble = overlayBubbleText(*event, p.mine, privatePreview);
            p.offersHug = !p.mine && canHug;
        }
        in.people << p;
    }
    return in;
}

void CompanionOverlay::rebuild()
{
    const DeviceSettings settings = _in.prefs.settings();
    _people = shownOnDesktop(_in.feed, _in.state, settings);
    _still = settings.reducesMotion();

    const QPointF origin = _in.controller.view() ? _in.controller.view()->topLeft() : QPointF();
    const bool originMoved = origin != _origin;
    _origin = origin;
    // The pop-ups are laid out at the size they show: made before the layout, and laid out
    // again when their cards or notice change.
    if ((!_in.reminders.due().isEmpty() || _in.reminders.notice()) && !_popups) {
        _popups = new ReminderPopups(_in.reminders, _in.state, EmojiScope::of(this), this);
        connect(_popups, &ReminderPopups::contentChanged, this, &CompanionOverlay::rebuild);
        _popups->show();
        _popups->raise();
    }
    // Every step below changes a widget only when its value changed, so a change that moves
    // nothing paints nothing.
    applyLayout(layOutOverlay(input()), originMoved);
}

void CompanionOverlay::applyLayout(const OverlayLayout &layout, bool originMoved)
{
    const bool first = _layout.characters.isEmpty() && _slots.empty();
    _layout = layout;
    const QPointF shift = -_origin;
    const QRectF wa = layout.workArea;
    _stage->setGeometry(wa.translated(shift).toAlignedRect());

    // Characters: kept by id, made for a newcomer, dropped for one who left.
    std::vector<std::unique_ptr<Slot>> kept;
    for (const OverlayCharacter &c : layout.characters) {
        std::unique_ptr<Slot> slot;
        for (auto &old : _slots)
            if (old && old->id == c.id)
                slot = std::move(old);
        const std::optional<api::Profile> person = profileOf(c.id);
        if (!person)
            continue;
        const std::optional<CompanionEvent> event = _in.feed.eventFor(c.id);
        const bool mine
            = _in.state.snapshot() && _in.state.snapshot()->profile.id().toUpper() == c.id;
        CharacterView::State state;
        state.gesture = event ? std::optional<Gesture>(event->gesture) : std::nullopt;
        state.size = layout.size;
        state.still = _still;
        state.mirror = mine;
        state.peeking = c.peeking;
        state.asleep = c.asleep;
        const bool fresh = !slot;
        if (fresh) {
            slot = std::make_unique<Slot>();
            slot->id = c.id;
            slot->view = new CharacterView(*person, state, nullptr, _in.characters);
            slot->holder = new TurnedCharacter(slot->view, &_paints, _stage);
            slot->holder->show();
            Slot *moved = slot.get();
            slot->glide = std::make_unique<kit::Tween>(
                _in.frames,
                Millis(kGlideMs),
                QEasingCurve::InOutCubic,
                [this, moved] { glideStep(*moved); },
                1);
            slot->slide = std::make_unique<kit::Tween>(_in.frames,
                                                       Millis(kSlideMs),
                                                       QEasingCurve::OutBack,
                                                       [this, moved] { placeSlot(*moved, true); });
        } else {
            if (slot->view->profile().json() != person->json())
                slot->view->setProfile(*person);
            slot->view->setState(state);
        }
        const bool boxMoved = slot->target.box != c.box;
        slot->target = c;
        const double slideTarget = c.peeking ? kPeekSlide : 0;
        const bool carried = _dragId == c.id;
        if (fresh || first || _still || carried) {
            slot->shown = c.box;
            slot->glide->jump(1);
            slot->slide->jump(slideTarget);
        } else {
            if (boxMoved) {
                slot->from = slot->shown;
                slot->glide->jump(0);
                slot->glide->aim(1);
            }
            slot->slide->aim(slideTarget);
        }
        // A screen reader (and the desktop tests) find each character by the person's name.
        const QString name = _in.state.displayName(*person);
        if (slot->holder->accessibleName() != name)
            slot->holder->setAccessibleName(name);
        placeSlot(*slot, false);
        kept.push_back(std::move(slot));
    }
    for (auto &gone : _slots)
        if (gone)
            delete gone->holder;
    _slots = std::move(kept);

    // Badges, over the characters and outside their turning.
    QHash<QString, int> missedOf;
    for (const OverlayPerson &p : input().people)
        missedOf.insert(p.id, p.missed);
    QSet<QString> badged;
    for (const OverlayCharacter &c : layout.characters) {
        const int missed = missedOf.value(c.id);
        MissedBadge *badge = _badges.value(c.id);
        if (!badge && missed > 0) {
            badge = new MissedBadge(this);
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            _badges.insert(c.id, badge);
            badge->raise();
        }
        if (!badge)
            continue;
        badged << c.id;
        badge->setCount(missed);
        // On the part of the character that shows: a peeking one is partly off its edge, and
        // only what shows takes the pointer (for the tooltip and the tap that replays).
        const QRectF box = c.hit.translated(shift);
        badge->move(int(box.right()) - MissedBadge::kInset - MissedBadge::kSide,
                    int(box.top()) + MissedBadge::kInset);
    }
    for (auto it = _badges.begin(); it != _badges.end();) {
        if (!badged.contains(it.key())) {
            delete it.value();
            it = _badges.erase(it);
        } else {
            ++it;
        }
    }

    // Bubbles.
    QSet<QString> bubbled;
    for (const OverlayBubble &b : layout.bubbles) {
        SpeechBubble *bubble = _bubbles.value(b.id);
        if (!bubble) {
            bubble = new SpeechBubble(_in.frames, this);
            const QString id = b.id;
            bubble->onHugBack = [this, id] {
                if (const std::optional<api::Profile> person = profileOf(id))
                    detach(_hugs->press(*person), QStringLiteral("Overlay: hug back"));
            };
            _bubbles.insert(b.id, bubble);
            bubble->show();
            bubble->raise();
        }
        bubbled << b.id;
        bubble->set(
            b.text, int(b.width), b.hugBox ? std::optional<bool>(_hugs->sent(b.id)) : std::nullopt);
        const double top = b.bottom ? *b.bottom - bubble->height() : b.top;
        bubble->move(QPointF(b.left, top).toPoint() + shift.toPoint());
    }
    for (auto it = _bubbles.begin(); it != _bubbles.end();) {
        if (!bubbled.contains(it.key())) {
            delete it.value();
            it = _bubbles.erase(it);
        } else {
            ++it;
        }
    }

    // The mini chat, one per friend: another friend gets a new one with an empty line.
    if (layout.chat && _chatWith) {
        if (!_chat || _chatId != *_chatWith) {
            delete _chat;
            const QString id = *_chatWith;
            _chat = new MiniChat(
                _in.state,
                *profileOf(id),
                &_in.reminders,
                [this] {
                    _chatWith.reset();
                    rebuild();
                },
                [this, id] {
                    _chatWith.reset();
                    _in.state.select(id);
                    detach(_in.controller.openApp(), QStringLiteral("Overlay: chat in the app"));
                    rebuild();
                },
                this);
            _chat->setObjectName(QStringLiteral("chat-") + id);
            _chatId = id;
            _chat->show();
            _chat->raise();
        }
        _chat->move(layout.chat->topLeft().toPoint() + shift.toPoint());
    } else if (_chat) {
        _chat->deleteLater();
        _chat = nullptr;
        _chatId.clear();
    }

    // The reminder pop-ups, at the bottom centre of their rectangle.
    if (layout.popups && _popups) {
        const QSize hint = _popups->sizeHint();
        const QRectF r = layout.popups->translated(shift);
        _popups->setGeometry(int(r.center().x() - hint.width() / 2.0),
                             int(r.bottom() - hint.height()),
                             hint.width(),
                             hint.height());
    } else if (_popups) {
        _popups->deleteLater();
        _popups = nullptr;
    }

    // The assistant's card.
    if (layout.fennet) {
        if (!_fennetPanel) {
            _fennetPanel = new FennetPanel(
                _in.fennet,
                _in.state,
                _in.frames,
                &_in.reminders,
                [this] { _in.controller.setFennetOpen(false); },
                this);
            _fennetPanel->show();
            _fennetPanel->raise();
        }
        _fennetPanel->setGeometry(layout.fennet->translated(shift).toAlignedRect());
    } else if (_fennetPanel) {
        _fennetPanel->deleteLater();
        _fennetPanel = nullptr;
    }

    Q_UNUSED(originMoved);
    handOverView();
}

void CompanionOverlay::placeSlot(Slot &slot, bool)
{
    const QRectF inStage = slot.shown.translated(-_layout.workArea.topLeft());
    const QSizeF upright(1.4 * _layout.size, 1.5 * _layout.size);
    slot.holder->set(upright, slot.target.quarterTurns, slot.slide->value());
    const QRect place = inStage.toAlignedRect();
    if (slot.holder->geometry() != place)
        slot.holder->setGeometry(place);
}

void CompanionOverlay::glideStep(Slot &slot)
{
    const QRectF to = slot.target.box;
    if (!slot.glide->isRunning()) {
        slot.shown = to;
    } else {
        const double e = slot.glide->value();
        slot.shown = QRectF(lerpPoint(slot.from.topLeft(), to.topLeft(), e),
                            QSizeF(slot.from.width() + (to.width() - slot.from.width()) * e,
                                   slot.from.height() + (to.height() - slot.from.height()) * e));
    }
    placeSlot(slot, true);
}

void CompanionOverlay::handOverView()
{
    // After this frame, and only while the overlay still shows.
    if (_viewQueued)
        return;
    _viewQueued = true;
    QTimer::singleShot(0, this, [this] {
        _viewQueued = false;
        if (isVisible())
            _in.controller.setView(_layout.view);
    });
}

} // namespace df
