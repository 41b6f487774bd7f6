#pragma once
// The program's icon in the desktop's tray, with its menu. No tray module exists on this
// platform yet, so start() answers that no icon could be shown: closing the window then quits.

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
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

class SystemTray
{
public:
    // Whether the icon is shown.
    QCoro::Task<bool> start(TrayActions actions)
    {
        _actions = std::move(actions);
        co_return false;
    }
    // Rebuilds the menu when what it lists changed.
    void refresh() { }
    // Takes the icon away at the end of the run.
    QCoro::Task<> remove() { co_return; }

private:
    TrayActions _actions;
};

} // namespace df
