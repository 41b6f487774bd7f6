/*
 * Shows one view at a time in a stacked layout. refresh() picks it at construction and again
 * whenever the state or the device preferences change. Its order decides who wins: a selected
 * circle comes before a selected person, then the first steps if there are no friends, else the
 * hint. Chat views are dropped and their pointers cleared when something else shows, while the
 * first steps and the hint are made once and kept.
 */
#include "chats_view.h"

#include "chat/chat_pane.h"
#include "desktop/device_prefs.h"
#include "friends/friend_views.h"
#include "home/getting_started.h"
#include "state/app_state.h"

#include <QStackedLayout>

namespace df {

ChatsView::ChatsView(Parts parts, QWidget *parent)
    : QWidget(parent)
    , _parts(std::move(parts))
    , _stack(new QStackedLayout(this))
{
    _stack->setContentsMargins(0, 0, 0, 0);
    connect(&_parts.state, &AppState::changed, this, &ChatsView::refresh);
    connect(&_parts.device, &DevicePrefs::changed, this, &ChatsView::refresh);
    refresh();
}

ChatsView::~ChatsView() = default;

QWidget *ChatsView::current() const
{
    return _stack->currentWidget();
}

void ChatsView::show(QWidget *view)
{
    if (_stack->indexOf(view) < 0)
        _stack->addWidget(view);
    if (_stack->currentWidget() != view)
        _stack->setCurrentWidget(view);
}

void ChatsView::drop(QWidget *view)
{
    if (!view)
        return;
    // Hidden and taken out of the stack at once, because deleteLater() leaves it alive until the
    // event loop runs.
    view->hide();
    _stack->removeWidget(view);
    view->deleteLater();
}

void ChatsView::refresh()
{
    AppState &state = _parts.state;
    if (const std::optional<api::FriendCircle> circle = state.selectedCircle()) {
        drop(_pane);
        _pane = nullptr;
        if (!_circle)
            _circle = new CircleChat(state, *circle, this);
        else if (_circle->circle() != *circle)
            _circle->setCircle(*circle);
        show(_circle);
        return;
    }
    drop(_circle);
    _circle = nullptr;

    const bool reduceMotion = _parts.device.settings().reducesMotion();
    if (const std::optional<api::Profile> person = state.selected()) {
        if (!_pane) {
            _pane = new ChatPane(state, *person, reduceMotion, _parts.chat, this);
        } else {
            // Refreshes also come from unrelated changes, so the pane gets a friend only when the
            // id differs.
            if (_pane->person().id() != person->id())
                _pane->setFriend(*person);
            _pane->setReduceMotion(reduceMotion);
        }
        show(_pane);
        return;
    }
    drop(_pane);
    _pane = nullptr;

    if (state.friends().isEmpty()) {
        if (!_start) {
            _start = new GettingStarted({ .state = state,
                                          .avatars = _parts.avatars,
                                          .openStudio = _parts.openStudio,
                                          .openFennet = _parts.openFennet },
                                        this);
        }
        show(_start);
        return;
    }
    if (!_empty)
        _empty = new EmptyHint(this);
    show(_empty);
}

} // namespace df
