#include "watch/watch_layer.h"

#include "desktop/device_prefs.h"
#include "state/app_state.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/watch_invite_card.h"
#include "watch/watch_mini.h"
#include "watch/watch_screen.h"
#include "widgets/laid_out_label.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <df_motion/kit/tween.h>

namespace df {

namespace {

// Holds the theatre: Tab and Shift+Tab go round inside it instead of leaving for the app below.
class TheatreFrame : public QWidget
{
public:
    explicit TheatreFrame(QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    bool focusNextPrevChild(bool next) override
    {
        QList<QWidget *> chain;
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled()
                && (w->focusPolicy() & Qt::TabFocus))
                chain << w;
        }
        if (chain.isEmpty())
            return true;
        const int at = chain.indexOf(QApplication::focusWidget());
        const int to = at < 0 ? (next ? 0 : int(chain.size()) - 1)
                              : (at + (next ? 1 : int(chain.size()) - 1)) % int(chain.size());
        chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
};

// Takes a view away: hidden at once, deleted later, for the change may come from its own signal.
template<typename View> void retireWatchView(QPointer<View> &view)
{
    if (!view)
        return;
    view->hide();
    view->deleteLater();
    view.clear();
}

} // namespace

WatchLayer::WatchLayer(WatchCenter &center,
                       AppState &state,
                       kit::FrameClock &frames,
                       QWidget *parent)
    : QWidget(parent)
    , _center(center)
    , _state(state)
    , _frames(frames)
    , _still(DeviceSettings().reducesMotion())
    , _fadeIn(std::make_unique<kit::Tween>(
          frames, Millis(_style.fadeMs), QEasingCurve::Linear, [this] { fadeStep(); }, 1))
{
    _toast = new LaidOutLabel(QString(), this);
    _toast->setObjectName(QStringLiteral("watchToast"));
    _toast->setCursor(Qt::PointingHandCursor);
    _toast->hide();
    _toast->installEventFilter(this);
    _toastTimer = _center.clock().createTimer();
    connect(_toastTimer.get(), &Timer::timeout, this, [this] { _center.clearError(); });
    connect(&_center, &WatchCenter::changed, this, &WatchLayer::refresh);
    connect(&_state, &AppState::changed, this, [this] {
        if (_card)
            _card->refresh();
    });
    refresh();
}

WatchLayer::~WatchLayer() = default;

QWidget *WatchLayer::theatre() const
{
    return _theatre && !_theatre->isHidden() ? _theatre.data() : nullptr;
}

WatchScreen *WatchLayer::screen() const
{
    return theatre() ? _screen.data() : nullptr;
}

WatchMini *WatchLayer::mini() const
{
    return _mini && !_mini->isHidden() ? _mini.data() : nullptr;
}

WatchInviteCard *WatchLayer::card() const
{
    return _card && !_card->isHidden() ? _card.data() : nullptr;
}

QLabel *WatchLayer::toast() const
{
    return _toast->isHidden() ? nullptr : _toast;
}

void WatchLayer::fadeStep()
{
    auto *fade
        = _theatre ? qobject_cast<QGraphicsOpacityEffect *>(_theatre->graphicsEffect()) : nullptr;
    if (!fade) { // the theatre went while it came in
        _fadeIn->jump(1);
        return;
    }
    fade->setOpacity(_fadeIn->value());
    // The effect goes once the theatre stands: it would slow every repaint of the film.
    if (!_fadeIn->isRunning()) {
        _theatre->setGraphicsEffect(nullptr);
        for (QWidget *part : std::as_const(_opaqueParts))
            if (part)
                part->setAttribute(Qt::WA_OpaquePaintEvent);
        _opaqueParts.clear();
        place();
    } else {
        seeThroughTheatre(); // a part that came in meanwhile, a film's picture say
    }
}

void WatchLayer::seeThroughTheatre()
{
    // Qt counts an opaque widget as covering what lies below even inside a frame with an effect:
    // the app beneath would go unpainted there and the fade would blend over stale pixels (black,
    // or the last frame's blend). The parts paint all their pixels anyway; only Qt's shortcut goes.
    const QList<QWidget *> parts = _theatre->findChildren<QWidget *>();
    for (QWidget *part : parts) {
        if (part->testAttribute(Qt::WA_OpaquePaintEvent)) {
            part->setAttribute(Qt::WA_OpaquePaintEvent, false);
            _opaqueParts << part;
        }
    }
}

bool WatchLayer::showsAnything() const
{
    return theatre() || mini() || card() || toast();
}

void WatchLayer::refresh()
{
    WatchRoom *room = _center.room();
    const bool floating = room && _center.floating();

    // A new room starts a fresh theatre; a closed one takes it away at once.
    if (room != _room) {
        retireWatchView(_theatre);
        _screen.clear();
        retireWatchView(_mini);
        _room = room;
    }
    if (room && !floating && !_theatre) {
        auto *frame = new TheatreFrame(this);
        _screen = new WatchScreen(_center, _state, *room, _still, _frames);
        frame->layout()->addWidget(_screen);
        frame->setGeometry(rect());
        frame->show();
        _theatre = frame;
        if (!_still) {
            auto *fade = new QGraphicsOpacityEffect(frame);
            fade->setOpacity(0.0);
            frame->setGraphicsEffect(fade);
            _opaqueParts.clear();
            seeThroughTheatre();
            _fadeIn->jump(0);
            _fadeIn->aim(1);
        }
    }
    if (_theatre)
        _theatre->setVisible(room && !floating);
    if (floating && !_mini) {
        _mini = new WatchMini(_center, _state, *room, _frames, this);
        _mini->setGeometry(rect());
    }
    if (_mini)
        _mini->setVisible(floating);

    // The newest invitation, only while no room is open; a different party comes in anew.
    const QList<api::WatchParty> invites = room ? QList<api::WatchParty>() : _center.invites();
    if (_card && (invites.isEmpty() || invites.first().id != _card->party().id))
        retireWatchView(_card);
    if (!invites.isEmpty() && !_card) {
        _card = new WatchInviteCard(_center, _state, invites.first(), _still, _frames, this);
        connect(_card, &WatchInviteCard::entranceMoved, this, &WatchLayer::place);
        _card->show();
    }
    if (_card)
        _card->refresh();

    // An error, else a word about the room that opened all the same.
    const std::optional<QString> &error = _center.error() ? _center.error() : _center.notice();
    _toast->setVisible(error.has_value());
    if (error)
        _toast->setText(QStringLiteral("🍿 ") + *error);
    // A toast says its piece and goes, as a tap would take it; a newer word gets its own time.
    if (error != _toastText) {
        _toastText = error;
        if (error)
            _toastTimer->start(kToastShown);
        else
            _toastTimer->stop();
    }
    place();
}

void WatchLayer::place()
{
    if (_theatre)
        _theatre->setGeometry(rect());
    if (_mini)
        _mini->setGeometry(rect());
    QRegion takes;
    if (_card) {
        // The buttons wrap: the card is as tall as its width needs.
        const int cardWidth = _card->width();
        const int cardHeight = _card->hasHeightForWidth() ? _card->heightForWidth(cardWidth)
                                                          : _card->sizeHint().height();
        _card->resize(cardWidth, std::max(cardHeight, _card->minimumSizeHint().height()));
        const QSize size = _card->size();
        _card->move(_style.cardLeft, height() - _style.cardBottom - size.height() + _card->drop());
        takes += QRect(_card->pos(), size);
    }
    if (!_toast->isHidden()) {
        _toast->setFixedWidth(std::min(_style.toastWidth, std::max(0, width() - 32)));
        _toast->adjustSize();
        _toast->move((width() - _toast->width()) / 2, _style.toastTop);
        _toast->raise();
        takes += _toast->geometry();
    }
    const bool full = theatre() || mini();
    // A standing theatre hides the app below it. Said so, a repaint inside the theatre (a light,
    // a seat, a film frame) stops at the layer instead of repainting the app's screen beneath;
    // while it fades in, the app still shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, theatre() && !_theatre->graphicsEffect());
    setAttribute(Qt::WA_TransparentForMouseEvents, !full && takes.isEmpty());
    if (full || takes.isEmpty())
        clearMask();
    else
        setMask(takes);
}

void WatchLayer::resizeEvent(QResizeEvent *)
{
    place();
}

bool WatchLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _toast && event->type() == QEvent::MouseButtonRelease) {
        _center.clearError();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace df
