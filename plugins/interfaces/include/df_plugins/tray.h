#pragma once
// The program's icon in the desktop's tray (a StatusNotifierItem host, else the older embedded
// tray), with its tooltip and its menu of items, separators and submenus, each item known by its
// key. The tray plugin publishes it.

#include <QList>
#include <QString>
#include <functional>

namespace df {

struct TrayMenuEntry
{
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    QString key; // items only
    QString label; // items and submenus, as shown (no mnemonics)
    QList<TrayMenuEntry> entries; // submenus only
    bool operator==(const TrayMenuEntry &) const = default;
};

struct TrayEvent
{
    enum class Kind { leftClick, rightClick, itemClicked };
    Kind kind;
    QString key; // the clicked item's
};

class TrayIcon
{
public:
    static constexpr const char *kServiceKey = "df.tray";

    virtual ~TrayIcon() = default;

    // Shows the icon from the picture file with the tooltip. False when no tray can show it,
    // with the reason in `whyNot`.
    virtual bool show(const QString &iconFile, const QString &tooltip, QString *whyNot) = 0;
    // The menu a right click opens.
    virtual void setMenu(const QList<TrayMenuEntry> &menu) = 0;
    virtual void setEventHandler(std::function<void(const TrayEvent &)> handler) = 0;
    // Takes the icon away.
    virtual void remove() = 0;
};

} // namespace df
