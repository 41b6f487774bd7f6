/*
 * Draws one or two characters on a gradient ground and has one of them act out a gesture for a
 * fixed time. Every change runs through setInputs, which stores the new inputs, decides from the
 * friend's id and the fresh moment's mark whether a play starts or stops, and then calls apply.
 * The timer ends a play the same way, by clearing it and calling apply. startPlay and stopPlay
 * only change the stored play, so nothing shows on the views until apply has run after them.
 */
#include "gesture_stage.h"

#include "avatars/character_view.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

namespace df {

bool onlineNow(const api::Profile &person)
{
    return person.online();
}

GestureStage::GestureStage(
    StageInputs inputs, const Catalogue &catalogue, Clock &clock, QWidget *parent, ChatStyle style)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _catalogue(catalogue)
    , _style(style)
    , _timer(clock.createTimer(this))
    , _friendView(new CharacterView(_inputs.friendProfile, {}, this))
    , _row(new QHBoxLayout(this))
{
    // Taking the mark here without a play means a later setInputs with the same mark stays quiet.
    if (_inputs.fresh)
        _lastMark = _inputs.fresh->mark;
    setFixedHeight(_style.stageHeight);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(_style.stageGap);
    _row->addStretch(1);
    _row->addItem(_friendView->boxItem(Qt::AlignBottom));
    _row->addStretch(1);
    connect(_timer.get(), &Timer::timeout, this, [this] {
        stopPlay();
        apply();
    });
    apply();
}

GestureStage::~GestureStage() = default;

void GestureStage::setInputs(StageInputs inputs)
{
    // Compared before the move, which overwrites the id it is compared with.
    const bool sameFriend = inputs.friendProfile.id() == _inputs.friendProfile.id();
    _inputs = std::move(inputs);
    if (!sameFriend) {
        stopPlay();
        // The other friend's fresh moment is taken as seen; without one the mark returns to 0, as
        // in a new stage.
        _lastMark = _inputs.fresh ? _inputs.fresh->mark : 0;
    } else if (_inputs.fresh && _inputs.fresh->mark != _lastMark) {
        _lastMark = _inputs.fresh->mark;
        const api::Moment &moment = _inputs.fresh->moment;
        // An unknown gesture is taken as seen; whatever plays goes on to its own end.
        if (const auto gesture = _catalogue.gesture(moment.gesture()))
            startPlay(moment.sender().toUpper(), *gesture);
    }
    apply();
}

void GestureStage::startPlay(const QString &sender, const Gesture &gesture)
{
    _playingSender = sender;
    _playingGesture = gesture;
    // Restarting gives a gesture that interrupts another its whole time.
    _timer->stop();
    _timer->start(kPlay);
}

void GestureStage::stopPlay()
{
    _timer->stop();
    _playingSender.reset();
    _playingGesture.reset();
}

void GestureStage::apply()
{
    const auto stateOf = [this](const api::Profile &person, bool user) {
        CharacterView::State state;
        // The stored sender is upper-cased, so the id must be too or the two could miss each other
        // by case.
        if (_playingSender && person.id().toUpper() == *_playingSender)
            state.gesture = _playingGesture;
        state.size = _style.stageCharacter;
        state.still = _inputs.still;
        state.mirror = user;
        state.asleep = !user && !onlineNow(person);
        return state;
    };
    // A new profile makes the view look its pictures up again: only when something changed.
    if (_friendView->profile() != _inputs.friendProfile)
        _friendView->setProfile(_inputs.friendProfile);
    _friendView->setState(stateOf(_inputs.friendProfile, false));
    if (_inputs.own && !_userView) {
        _userView = new CharacterView(*_inputs.own, stateOf(*_inputs.own, true), this);
        // The row holds a stretch at 0, the friend at 1 and a stretch at 2, so inserting at 2 puts
        // the user between the friend and the last stretch.
        _row->insertItem(2, _userView->boxItem(Qt::AlignBottom));
    }
    if (_userView) {
        // Once made, the view is kept and only hidden while the own profile is missing.
        _userView->setVisible(_inputs.own.has_value());
        if (_inputs.own) {
            if (_userView->profile() != *_inputs.own)
                _userView->setProfile(*_inputs.own);
            _userView->setState(stateOf(*_inputs.own, true));
        }
    }
}

void GestureStage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor top = _style.colors.lavender;
    top.setAlphaF(_style.stageTopOpacity);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, _style.colors.cream);
    painter.fillRect(rect(), fill);
}

} // namespace df
