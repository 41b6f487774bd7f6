#include "dovel_fennet_app.h"

#include "account/account_screen.h"
#include "companion/companion_controller.h"
#include "shell/home_placeholder.h"
#include "shell/layer_host.h"
#include "shell/message_area.h"
#include "starting_view.h"
#include "state/app_state.h"
#include "updates/updater.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace df {

DovelFennetApp::DovelFennetApp(Parts parts, QImage fox, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , _parts(parts)
    , _fox(std::move(fox))
    , _layers(new LayerHost(this))
    , _pages(new QWidget)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_layers);
    auto *pages = new QStackedLayout(_pages);
    pages->setContentsMargins(0, 0, 0, 0);
    _layers->setView(Layer::app, _pages);

    _messages = new MessageArea(this, clock);
    setMessenger(_messages);

    connect(&_parts.state, &AppState::changed, this, &DovelFennetApp::refresh);
    connect(&_parts.controller, &CompanionController::changed, this, &DovelFennetApp::refresh);
    connect(&_parts.updater, &Updater::changed, this, &DovelFennetApp::refresh);
    refresh();
}

DovelFennetApp::~DovelFennetApp() = default;

LayerFacts DovelFennetApp::facts() const
{
    LayerFacts f;
    f.phase = _parts.state.phase();
    f.floating = _parts.controller.mode() == CompanionMode::floating;
    f.panelOpen = _parts.controller.panelOpen();
    f.showQueued = _parts.state.showing().has_value();
    f.tablet = false;
    f.updateAnnounced = _parts.updater.announced();
    f.needsName = _parts.state.needsName();
    return f;
}

void DovelFennetApp::refresh()
{
    showPhase(_parts.state.phase());
    _layers->showLayers(layersFor(facts()));
    if (_messages->isVisible())
        _messages->raise();
}

void DovelFennetApp::showPhase(Phase phase)
{
    if (_page && phase == _pagePhase)
        return;
    QWidget *next = nullptr;
    switch (phase) {
    case Phase::starting:
        next = new StartingView;
        break;
    case Phase::signedOut:
        next = new AccountScreen(_parts.state, _fox);
        break;
    case Phase::ready:
        next = new HomePlaceholder(_parts.state);
        break;
    }
    auto *pages = static_cast<QStackedLayout *>(_pages->layout());
    pages->addWidget(next);
    pages->setCurrentWidget(next);
    // A page belongs to its phase: coming back to the phase starts it afresh. It may be in the
    // middle of handling the very change that replaces it, so it goes from the event loop.
    if (QWidget *old = _page) {
        pages->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    _page = next;
    _pagePhase = phase;
}

} // namespace df
