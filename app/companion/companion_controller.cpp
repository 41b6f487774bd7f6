/*
 * Keeps the companion's mode and whether its panel is open, and announces changes to them with
 * changed(). Opening the app leads to the floating panel or to the normal window, depending on the
 * friends setting and the tray. State is set before the signal goes out, because listeners such as
 * AppHost read it back at once.
 */
#include "companion_controller.h"

#include "companion/window_host.h"

namespace df {

CompanionController::CompanionController(WindowHost &host, QObject *parent)
    : QObject(parent)
    , _host(host)
{ }

QCoro::Task<> CompanionController::init()
{
    _host.init();
    co_return;
}

QCoro::Task<> CompanionController::openApp()
{
    _fennetOpen = false;
    if (keepFriendsWithApp && trayAvailable) {
        _mode = CompanionMode::floating;
        _panelOpen = true;
        log(QStringLiteral("panel: open"));
        Q_EMIT changed();
        _host.focus();
        co_return;
    }
    _mode = CompanionMode::normal;
    _panelOpen = false;
    Q_EMIT changed();
    _host.showNormal();
}

// With a tray, the app goes to floating with its panel closed, which AppHost shows as away.
// Without one, nothing changes and the answer is false.
QCoro::Task<bool> CompanionController::closeRequested()
{
    if (!trayAvailable)
        co_return false;
    _mode = CompanionMode::floating;
    _panelOpen = false;
    Q_EMIT changed();
    co_return true;
}

void CompanionController::closePanel()
{
    if (!_panelOpen)
        return;
    _panelOpen = false;
    log(QStringLiteral("panel: put away"));
    Q_EMIT changed();
}

void CompanionController::setFennetOpen(bool open)
{
    if (_fennetOpen == open)
        return;
    _fennetOpen = open;
    Q_EMIT changed();
}

QCoro::Task<bool> CompanionController::pointerOffWorkArea()
{
    co_return true;
}

void CompanionController::log(const QString &line) const
{
    if (logger)
        logger(line);
}

} // namespace df
