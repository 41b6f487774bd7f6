#pragma once
// The root view, shown once by main: the page of the phase (the spinner, the account screen or
// the home screen), the layers that lie over it, and the message area at the bottom. It keeps no
// state of its own: every change of the central state, the companion or the updater decides the
// page and the layers anew.

#include "shell/layer_stack.h"
#include "shell/phase.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <df_core/clock.h>

namespace df {

class AppState;
class AvatarStore;
class CompanionController;
class CompanionFeed;
class DevicePrefs;
class FennetStore;
class LayerHost;
class MessageArea;
class Nav;
class ReminderCenter;
class Updater;
class WatchCenter;

class DovelFennetApp : public QWidget
{
    Q_OBJECT
public:
    struct Parts
    {
        ReminderCenter &reminders;
        WatchCenter &watch;
        QString avatarSpec; // the avatar specification asset, for the studio
        AppState &state;
        FennetStore &fennet;
        Updater &updater;
        DevicePrefs &device;
        Nav &nav;
        AvatarStore &avatars;
        CompanionController &controller;
        CompanionFeed &feed;
    };

    // `fox` is the account screen's picture; the message area's timing runs on `clock`. The
    // message area becomes the process-wide messenger.
    DovelFennetApp(Parts parts, QImage fox, Clock &clock, QWidget *parent = nullptr);
    ~DovelFennetApp() override;

    // The page showing now (for the phase it was made for).
    QWidget *page() const { return _page; }
    Phase pagePhase() const { return _pagePhase; }
    const LayerHost &layers() const { return *_layers; }
    MessageArea *messageArea() const { return _messages; }

private:
    void refresh();
    void showPhase(Phase phase);
    LayerFacts facts() const;

    Parts _parts;
    QImage _fox;
    LayerHost *_layers;
    QWidget *_pages;
    QPointer<QWidget> _page;
    Phase _pagePhase = Phase::starting;
    MessageArea *_messages;
};

} // namespace df
