#pragma once
// The settings screen's page table: one line per page, in display order, saying its label, its
// icon, its one-line subtitle and how the page is made. A new settings page is its files and its
// line in the table.

#include "frame/nav.h"
#include "widgets/glyphs.h"

#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace df {

class AppState;
class Clock;
class DevicePrefs;
class E2ee;
class Updater;
class UrlOpener;
namespace fennet {
class FennetStore;
}

// What the settings screen and its pages are made from. Everything referred to outlives them.
struct SettingsParts
{
    AppState &state;
    Updater &updates;
    Nav &nav; // the screen opens the page it names
    Clock &clock;
    E2ee *e2ee = nullptr; // none: the account page shows nothing of encryption
    UrlOpener *urls = nullptr; // none: links open nowhere
    // Shows the intro tour again over the window of the view given; empty: nothing shows.
    std::function<QCoro::Task<>(QWidget *)> showIntro;
    DevicePrefs &device;
    fennet::FennetStore &fennet;
    // Turns starting at login on or off; answers whether that took. Empty: the switch does nothing.
    std::function<QCoro::Task<bool>(bool on)> launchAtLogin;
    bool captureExclusion = false; // windows can be kept out of screen captures
};

struct SettingsPage
{
    SettingsCategory category;
    QString label; // the title of its frame
    QString subtitle;
    Glyph icon;
    // A new page each time the page opens.
    std::function<QWidget *(const SettingsParts &parts, QWidget *parent)> make;
};

// Every page that shows, in display order; every page shows on both form factors.
const QList<SettingsPage> &settingsPages();
// The table's line of `category`; null when no page shows it.
const SettingsPage *settingsPage(SettingsCategory category);

// The page's name: the title of its frame.
QString settingsLabel(SettingsCategory category);
// The page's name where the user picks it (the side list and the chips): a tablet calls its own
// settings "This iPad".
QString settingsChoiceLabel(SettingsCategory category, bool tablet);
QString settingsSubtitle(SettingsCategory category);
Glyph settingsIcon(SettingsCategory category);

// A new list of the pages to show, in display order.
QList<SettingsCategory> visibleSettings();

} // namespace df
