/*
 * Builds the tray menu from a snapshot of the friends and switches, and turns clicks on it back
 * into calls on the callbacks given to start. The item keys join the two halves: trayMenu writes
 * them, and handleKey compares with the same strings, so a key changed in one place must change in
 * the other. After a successful start, refresh reads the callbacks again and hands the tray a new
 * menu only when the signature differs from the last one. Before start succeeds, and again after
 * remove, refresh does nothing.
 */
#include "system_tray.h"

namespace df {
namespace {

TrayMenuEntry trayItem(const QString &key, const QString &label)
{
    return { TrayMenuEntry::Kind::item, key, label, {} };
}

TrayMenuEntry traySeparator()
{
    return { TrayMenuEntry::Kind::separator, {}, {}, {} };
}

// Each key is the gesture, a colon and the person's id: "wave" for B1 gives "wave:B1". handleKey
// splits at the first colon, so an id may hold a colon but a gesture may not.
TrayMenuEntry peopleSubmenu(const QString &label, const QString &gesture, const TrayPeople &people)
{
    TrayMenuEntry submenu { TrayMenuEntry::Kind::submenu, {}, label, {} };
    for (const auto &[id, name] : people)
        submenu.entries << trayItem(gesture + QLatin1Char(':') + id, name);
    return submenu;
}

} // namespace

QList<TrayMenuEntry>
trayMenu(const TrayPeople &people, bool fennetOn, bool workMode, bool canSend, bool canToggleFennet)
{
    const TrayPeople first = people.mid(0, kTrayPeople);
    QList<TrayMenuEntry> menu;
    menu << trayItem(QStringLiteral("open"), QStringLiteral("Open Dovel Fennet"));
    if (fennetOn)
        menu << trayItem(QStringLiteral("fennet"), QStringLiteral("Chat with Fennet"));
    if (canToggleFennet) {
        menu << trayItem(QStringLiteral("fennet-toggle"),
                         fennetOn ? QStringLiteral("Turn Fennet off")
                                  : QStringLiteral("Turn Fennet on"));
    }
    // The separator belongs to the condition, so leaving the friends out does not put two
    // separators in a row.
    if (!first.isEmpty() && canSend) {
        menu << traySeparator();
        menu << peopleSubmenu(QStringLiteral("Wave hello to\u2026"), QStringLiteral("wave"), first);
        menu << peopleSubmenu(QStringLiteral("Send a hug to\u2026"), QStringLiteral("hug"), first);
    }
    menu << traySeparator();
    menu << trayItem(QStringLiteral("work"),
                     workMode ? QStringLiteral("Turn off Work mode")
                              : QStringLiteral("Work mode (hide avatars and sounds)"));
    menu << traySeparator();
    menu << trayItem(QStringLiteral("quit"), QStringLiteral("Quit Dovel Fennet"));
    return menu;
}

// Cut to the same twelve as the menu, so a change to a thirteenth friend causes no rebuild.
// Example: false|true|B1=Bea,C1=Cyd. Anything new that varies in the menu must be added here too,
// or refresh will miss it.
QString traySignature(bool workMode, bool fennetOn, const TrayPeople &people)
{
    QStringList written;
    for (const auto &[id, name] : people.mid(0, kTrayPeople))
        written << id + QLatin1Char('=') + name;
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return flag(workMode) + QLatin1Char('|') + flag(fennetOn) + QLatin1Char('|')
        + written.join(QLatin1Char(','));
}

SystemTray::SystemTray(std::shared_ptr<TrayIcon> icon, QString iconFile, Log log)
    : _icon(std::move(icon))
    , _iconFile(std::move(iconFile))
    , _log(std::move(log))
{ }

SystemTray::~SystemTray()
{
    // The handler captures this, and the icon is shared and may outlive the tray object.
    if (_icon)
        _icon->setEventHandler({});
}

QCoro::Task<bool> SystemTray::start(TrayActions actions)
{
    _actions = std::move(actions);
    // Stays the reason when there is no icon, because show is then not called.
    QString whyNot = QStringLiteral("no tray module");
    if (!_icon || !_icon->show(_iconFile, QStringLiteral("Dovel Fennet"), &whyNot)) {
        if (_log)
            _log(QStringLiteral("The menu-bar icon could not be shown: ") + whyNot);
        co_return false;
    }
    // Set before refresh, which returns at once while this is false.
    _shown = true;
    _icon->setEventHandler([this](const TrayEvent &event) { handle(event); });
    refresh();
    co_return true;
}

void SystemTray::refresh()
{
    if (!_shown)
        return;
    const TrayPeople people = _actions.people ? _actions.people() : TrayPeople();
    const bool fennetOn = _actions.fennetEnabled && _actions.fennetEnabled();
    const bool workMode = _actions.workMode && _actions.workMode();
    const QString signature = traySignature(workMode, fennetOn, people);
    // An unset signature equals no string, so the first refresh hands over a menu.
    if (_signature == signature)
        return;
    _signature = signature;
    _menu = trayMenu(people, fennetOn, workMode, bool(_actions.send), bool(_actions.toggleFennet));
    _icon->setMenu(*_menu);
}

QCoro::Task<> SystemTray::remove()
{
    if (_icon && _shown)
        _icon->remove();
    _shown = false;
    co_return;
}

void SystemTray::handle(const TrayEvent &event)
{
    switch (event.kind) {
    case TrayEvent::Kind::leftClick:
        if (_actions.open)
            _actions.open();
        return;
    case TrayEvent::Kind::rightClick:
        return; // the tray opens the menu itself
    case TrayEvent::Kind::itemClicked:
        handleKey(event.key);
        return;
    }
}

void SystemTray::handleKey(const QString &key)
{
    // Calling an empty std::function throws, so an action that was not given is skipped.
    const auto run = [](const std::function<void()> &action) {
        if (action)
            action();
    };
    if (key == QLatin1String("open"))
        run(_actions.open);
    else if (key == QLatin1String("fennet"))
        run(_actions.fennet);
    else if (key == QLatin1String("fennet-toggle"))
        run(_actions.toggleFennet);
    else if (key == QLatin1String("work"))
        run(_actions.toggleWorkMode);
    else if (key == QLatin1String("quit"))
        run(_actions.quit);
    else {
        // No colon gives -1 and an empty gesture gives 0; both are ignored. For "hug:C1" the colon
        // is at 3, so send receives "C1" and then "hug".
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        if (colon <= 0 || !_actions.send)
            return;
        _actions.send(key.mid(colon + 1), key.left(colon));
    }
}

} // namespace df
