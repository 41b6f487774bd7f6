#pragma once
// The program's icon in the desktop's tray, with its menu: open the app, the assistant and its
// switch, a wave or a hug for each of the first twelve friends, work mode, quit. Whether it
// could be shown decides whether closing the window floats the companion or quits.

#include <QList>
#include <QPair>
#include <QString>
#include <df_plugins/tray.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

struct TrayActions
{
    std::function<QList<QPair<QString, QString>>()> people; // (id, name), in menu order
    std::function<void()> open;
    std::function<void()> fennet;
    std::function<void()> quit;
    std::function<void(const QString &personId, const QString &gestureId)> send;
    std::function<void()> toggleFennet;
    std::function<void()> toggleWorkMode;
    std::function<bool()> fennetEnabled;
    std::function<bool()> workMode;
};

using TrayPeople = QList<QPair<QString, QString>>;

inline constexpr int kTrayPeople = 12;

// The menu for the first twelve `people`; the friend submenus only with a way to send, the
// assistant's switch only with a way to toggle it.
QList<TrayMenuEntry> trayMenu(
    const TrayPeople &people, bool fennetOn, bool workMode, bool canSend, bool canToggleFennet);

// What the menu shows, in one line: it is rebuilt only when this changes.
QString traySignature(bool workMode, bool fennetOn, const TrayPeople &people);

class SystemTray
{
public:
    using Log = std::function<void(const QString &)>;

    // `icon` is none without a tray module; `iconFile` is the picture the icon shows.
    SystemTray(std::shared_ptr<TrayIcon> icon, QString iconFile, Log log);
    ~SystemTray();

    // Whether the icon is shown.
    QCoro::Task<bool> start(TrayActions actions);
    // Rebuilds the menu when what it lists changed.
    void refresh();
    // Takes the icon away at the end of the run.
    QCoro::Task<> remove();

    // The menu handed to the tray last; none before the first.
    const std::optional<QList<TrayMenuEntry>> &menu() const { return _menu; }

private:
    void handle(const TrayEvent &event);
    void handleKey(const QString &key);

    std::shared_ptr<TrayIcon> _icon;
    QString _iconFile;
    Log _log;
    TrayActions _actions;
    std::optional<QString> _signature;
    std::optional<QList<TrayMenuEntry>> _menu;
    bool _shown = false;
};

} // namespace df
