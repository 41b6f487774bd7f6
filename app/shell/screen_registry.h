#pragma once
// Where every view of the app comes from: one table from the place a view shows in (a phase of
// the app, a section of the home screen, a layer over the page) to the function that makes it.
// A view is made the first time its place shows, never before, and it keeps itself current by
// listening to what it shows, so a change never makes it anew. The app's table is
// appScreens() (shell/screens.h).

#include "frame/place.h"

#include <QImage>
#include <QString>
#include <df_core/clock.h>
#include <functional>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

class QWidget;

namespace df {

namespace kit {
class EmojiPictures;
class FrameClock;
} // namespace kit

class AppState;
class AvatarStore;
class CompanionController;
class CompanionFeed;
class DevicePrefs;
class E2ee;
namespace fennet {
class FennetStore;
}
using fennet::FennetStore;
class ReminderCenter;
class Preferences;
class ScheduledSends;
class ScreenRegistry;
class Updater;
class UrlOpener;
class WatchCenter;

// What the views are made from: each line of the screen table hands its view the few it needs,
// as that view's own inputs, so no view takes the whole. Everything referred to outlives the
// views. Built by name (designated initialisers): the fields are many and several share a type.
struct ScreenParts
{
    ReminderCenter &reminders;
    WatchCenter *watch = nullptr; // none: the views show nothing of watching together
    QString avatarSpec; // the avatar specification asset, for the studio
    QString appData; // the app-data folder; the studio keeps its picture library there
    AppState &state;
    FennetStore &fennet;
    Updater &updates;
    DevicePrefs &device;
    Nav &nav;
    AvatarStore &avatars;
    CompanionController &controller;
    CompanionFeed &feed;
    const ScreenRegistry &screens; // for views that hold views of other places
    kit::FrameClock &frames; // every animation ticks on it
    kit::EmojiPictures &emoji; // every text's emoji are drawn from them
    QImage fox; // the account screen's picture
    Clock &clock; // the views' timers
    E2ee *e2ee = nullptr; // none: the views show nothing of encryption
    ScheduledSends *scheduledSends = nullptr; // none: nothing can be sent later
    UrlOpener *urls = nullptr; // none: links open nowhere
    // Shows the intro tour again over the window of the view given; empty: nothing shows.
    std::function<QCoro::Task<>(QWidget *)> showIntro;
    Preferences *prefs = nullptr; // none: the intro tour does not show
    bool captureExclusion = false; // windows can be kept out of screen captures
    // Ends the program in order; empty: nothing to end (views offer no quit).
    std::function<QCoro::Task<>()> quit;
    // Registers the program to start at login or not; answers whether that worked. Empty: the
    // desktop page cannot change it.
    std::function<QCoro::Task<bool>(bool on)> launchAtLogin;
};

class ScreenRegistry
{
public:
    // Makes a view without a parent; its holder adopts it.
    using Factory = std::function<QWidget *(const ScreenParts &parts)>;
    struct Entry
    {
        Place place;
        Factory make;
    };

    // A place listed twice is a mistake in the table and throws std::invalid_argument.
    ScreenRegistry(std::vector<Entry> entries);

    const std::vector<Entry> &entries() const { return _entries; }
    bool has(const Place &place) const;
    // A new view for `place`, or null when the table has no entry for it.
    QWidget *make(const Place &place, const ScreenParts &parts) const;

private:
    std::vector<Entry> _entries;
};

// The views of `parts.screens`, made from `parts`.
ViewMaker viewsOf(const ScreenParts &parts);

} // namespace df
