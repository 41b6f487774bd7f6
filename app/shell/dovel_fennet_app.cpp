/*
 * Gathers the facts of the moment, turns them into a list of layers with layersFor() and hands
 * that to the layer host. Changes of the state, the controller and the updater all end in
 * refresh(), which works the whole list out again instead of patching it. The watch centre signals
 * too, but leads to a refresh only when a room has opened or closed since the last one.
 */
#include "dovel_fennet_app.h"

#include "assistant/fennet_store.h"
#include "avatars/avatar_store.h"
#include "desktop/companion_controller.h"
#include "desktop/companion_driver.h"
#include "frame/screen_stack.h"
#include "home/home_screen.h"
#include "shell/layer_host.h"
#include "state/app_state.h"
#include "watch/room/watch_center.h"
#include "widgets/emoji_scope.h"
#include "widgets/message_area.h"

#include <QVBoxLayout>
#include <df_updater/updater.h>

namespace df {
namespace {

// Null passes through the cast, so this also answers null while the app layer has no view yet.
QWidget *currentOf(QWidget *stack)
{
    auto *screens = qobject_cast<ScreenStack *>(stack);
    return screens ? screens->current() : nullptr;
}

} // namespace

// The later initialisers read _parts, not the moved-from parameter; this holds because _parts is
// declared first in the class and so is filled first. The two scopes must be provided before the
// closing refresh(), which makes the first views.
DovelFennetApp::DovelFennetApp(ScreenParts parts, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , _parts(std::move(parts))
    , _layers(new LayerHost(viewsOf(_parts), this))
    , _messages(new MessageArea(this, clock))
    , _driver(new CompanionDriver({ _parts.reminders,
                                    _parts.controller,
                                    _parts.state,
                                    _parts.device,
                                    _parts.feed,
                                    [fennet = &_parts.fennet] { return fennet->enabled(); },
                                    [watch = _parts.watch] { return watch && watch->floating(); } },
                                  this))
{
    if (_parts.watch) {
        connect(_parts.watch, &WatchCenter::changed, _driver, &CompanionDriver::apply);
        // A room opening or closing covers or uncovers the app.
        connect(_parts.watch, &WatchCenter::changed, this, [this] {
            // Compares with the value the last refresh() stored, so other news from the watch
            // centre does not lay the layers out again.
            if (facts().watching != _watching)
                refresh();
        });
    }
    // Every view of the app finds the avatar store and the emoji pictures here; views are made
    // only when first shown.
    AvatarScope::provide(this, &_parts.avatars);
    EmojiScope::provide(this, &_parts.emoji);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_layers);

    connect(&_parts.state, &AppState::changed, this, &DovelFennetApp::refresh);
    connect(&_parts.controller, &CompanionController::changed, this, &DovelFennetApp::refresh);
    connect(&_parts.updates, &Updater::changed, this, &DovelFennetApp::refresh);
    // No signal has come yet, so the first layers are shown by hand.
    refresh();
}

DovelFennetApp::~DovelFennetApp() = default;

QWidget *DovelFennetApp::page() const
{
    return currentOf(_layers->view(Layer::app));
}

QWidget *DovelFennetApp::sectionView() const
{
    // A page other than the home screen fails the cast and gives null.
    auto *home = qobject_cast<HomeScreen *>(page());
    return home ? home->sections()->current() : nullptr;
}

LayerFacts DovelFennetApp::facts() const
{
    LayerFacts f;
    f.phase = _parts.state.phase();
    f.floating = _parts.controller.mode() == CompanionMode::floating;
    f.panelOpen = _parts.controller.panelOpen();
    f.showQueued = _parts.state.showing().has_value();
    f.tablet = _parts.state.tablet();
    f.updateAnnounced = _parts.updates.prompt().has_value();
    f.needsName = _parts.state.needsName();
    // Without a watch centre this stays false and no room ever covers the app.
    f.watching = _parts.watch && _parts.watch->room();
    return f;
}

void DovelFennetApp::refresh()
{
    const LayerFacts now = facts();
    _watching = now.watching;
    _layers->showLayers(layersFor(now));
    // The message area is a sibling of the layer host; raising it keeps a message on top of the
    // layers.
    if (_messages->isVisible())
        _messages->raise();
}

} // namespace df
