/*
 * Shows a tray icon with a menu and reports clicks on either through a single handler. show()
 * creates the icon and menu on first use and only updates the icon and tooltip afterwards;
 * setMenu() refills the existing menu, and remove() drops both so that a later show() starts
 * afresh. Icon activations and menu clicks meet in tell(), which passes them to the current
 * handler.
 */
#include "df_tray/tray_plugin.h"

#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <df_engine/plugin_registry.h>
#include <memory>

namespace df::plugins {
namespace {

// An ampersand in a menu text marks a mnemonic; a name's own ampersand is doubled to stay one.
QString asMenuText(QString label)
{
    // "Tom & Jerry" becomes "Tom && Jerry", which Qt draws with a single ampersand again.
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void fillTrayMenu(QMenu &menu,
                  const QList<TrayMenuEntry> &entries,
                  const std::function<void(const QString &key)> &clicked)
{
    for (const TrayMenuEntry &entry : entries) {
        switch (entry.kind) {
        case TrayMenuEntry::Kind::separator:
            menu.addSeparator();
            break;
        case TrayMenuEntry::Kind::submenu:
            // Submenus are filled by the same function, so they nest to any depth and share one
            // click callback.
            fillTrayMenu(*menu.addMenu(asMenuText(entry.label)), entry.entries, clicked);
            break;
        case TrayMenuEntry::Kind::item: {
            QAction *action = menu.addAction(asMenuText(entry.label));
            const QString key = entry.key;
            // The callback and key are captured by value because a click comes long after the
            // caller's entries and function may be gone.
            QObject::connect(action, &QAction::triggered, &menu, [clicked, key] { clicked(key); });
            break;
        }
        }
    }
}

namespace {

class SystemTrayIcon final : public QObject, public TrayIcon
{
public:
    // The reason is written only on refusal, and a null whyNot is allowed. A refused call leaves
    // an icon already shown as it was.
    bool show(const QString &iconFile, const QString &tooltip, QString *whyNot) override
    {
        const auto refuse = [whyNot](const QString &reason) {
            if (whyNot)
                *whyNot = reason;
            return false;
        };
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return refuse(QStringLiteral("no system tray on this desktop"));
        if (!QFileInfo(iconFile).isFile())
            return refuse(QStringLiteral("the icon file is missing: ") + iconFile);
        const QIcon icon(iconFile);
        // A QIcon made from an unreadable file need not be null, so the list of sizes is checked
        // as well.
        if (icon.isNull() || icon.availableSizes().isEmpty())
            return refuse(QStringLiteral("the icon file cannot be read: ") + iconFile);
        if (!_icon) {
            _icon = std::make_unique<QSystemTrayIcon>();
            _menu = std::make_unique<QMenu>();
            _icon->setContextMenu(_menu.get());
            connect(_icon.get(),
                    &QSystemTrayIcon::activated,
                    this,
                    [this](QSystemTrayIcon::ActivationReason reason) {
                        if (reason == QSystemTrayIcon::Trigger)
                            tell({ TrayEvent::Kind::leftClick, {} });
                        else if (reason == QSystemTrayIcon::Context)
                            tell({ TrayEvent::Kind::rightClick, {} });
                    });
        }
        _icon->setIcon(icon);
        _icon->setToolTip(tooltip);
        _icon->show();
        return true;
    }

    void setMenu(const QList<TrayMenuEntry> &menu) override
    {
        // Without a shown icon there is no menu to fill and the entries are not kept, so set the
        // menu after show(), and again after remove() and a new show().
        if (!_menu)
            return;
        _menu->clear();
        fillTrayMenu(*_menu, menu, [this](const QString &key) {
            tell({ TrayEvent::Kind::itemClicked, key });
        });
    }

    void setEventHandler(std::function<void(const TrayEvent &)> handler) override
    {
        _handler = std::move(handler);
    }

    void remove() override
    {
        if (_icon)
            _icon->hide();
        // The icon holds the menu without owning it, so the icon goes first.
        _icon.reset();
        _menu.reset();
    }

private:
    void tell(const TrayEvent &event)
    {
        if (_handler)
            _handler(event);
    }

    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    std::function<void(const TrayEvent &)> _handler;
};

} // namespace

std::shared_ptr<TrayIcon> makeTrayIcon()
{
    return std::make_shared<SystemTrayIcon>();
}

void registerTray(engine::PluginRegistrar &registrar)
{
    registrar.publish<TrayIcon>(makeTrayIcon());
}

} // namespace df::plugins
