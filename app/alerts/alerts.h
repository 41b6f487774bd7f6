#pragma once
// Sounds and system notifications for what arrives. For now they make no sound and show no
// notification: the sound player, the desktop notification service and the arrival rules (who is
// in front, work mode, the notification text) come with the alerts.

#include "companion/device_prefs.h"

#include <QString>
#include <df_api/relay_models.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class SoundPlayer
{
};

// The app's short sound effects over the sound player.
class AudioSounds
{
public:
    explicit AudioSounds(SoundPlayer &player)
        : _player(player)
    { }
    // The arrival pop.
    QCoro::Task<> pop() { co_return; }

private:
    [[maybe_unused]] SoundPlayer &_player;
};

class SystemNotifier
{
public:
    // One notification, or nothing when the system offers none.
    void show(const QString &title, const QString &body)
    {
        Q_UNUSED(title);
        Q_UNUSED(body);
    }
};

// The sound and the notification of a moment that arrived.
class ArrivalAlerts
{
public:
    struct Sources
    {
        std::function<DeviceSettings()> settings;
        std::function<std::optional<api::Profile>()> me;
        std::function<bool()> inFront;
        std::function<QString(const api::Profile &)> displayName;
    };

    ArrivalAlerts(AudioSounds &sounds, SystemNotifier &notifier, Sources sources)
        : _sounds(sounds)
        , _notifier(notifier)
        , _sources(std::move(sources))
    { }

    QCoro::Task<> handle(api::Moment moment, api::Profile sender)
    {
        Q_UNUSED(moment);
        Q_UNUSED(sender);
        co_return;
    }

private:
    [[maybe_unused]] AudioSounds &_sounds;
    [[maybe_unused]] SystemNotifier &_notifier;
    Sources _sources;
};

} // namespace df
