#pragma once
// The pop and the system notification of what arrives and of reminders that fall due. Who hears
// and sees what is decided here from the user's own settings; the sound goes through the
// sound-effects module and the notification through the system's notification service.

#include "desktop/device_prefs.h"

#include <QString>
#include <df_api/relay_models.h>
#include <df_plugins/sound_effects.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

// Where failures are written; the program passes the log.
using LogLine = std::function<void(const QString &)>;

// The short sound of a message. pop() never fails to its caller.
class MessageSound
{
public:
    virtual ~MessageSound() = default;
    virtual QCoro::Task<> pop() = 0;
};

// System notifications. show() never fails to its caller.
class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual QCoro::Task<> show(QString title, QString body) = 0;
};

// The pop over one sound player, made once and reused, so a new pop cuts the one before.
class AudioSounds final : public MessageSound
{
public:
    // The pop's place in the assets folder.
    static constexpr const char *kPopAsset = "sounds/pop.wav";

    // `player` may be null (no sound module): every pop then fails and says so. `popFile` is the
    // full path of the pop.
    AudioSounds(std::shared_ptr<SoundPlayer> player, QString popFile, LogLine log);

    // Stops what plays and plays the pop from its start; a failure is logged as "Could not play
    // the message sound: " and the reason.
    QCoro::Task<> pop() override;

private:
    std::shared_ptr<SoundPlayer> _player;
    QString _popFile;
    LogLine _log;
};

// The sound and the notification of a moment that arrived.
class ArrivalAlerts
{
public:
    struct Sources
    {
        std::function<DeviceSettings()> settings;
        std::function<std::optional<api::Profile>()> me; // the user's own profile, if known
        std::function<bool()> inFront; // the program is in the foreground
        std::function<QString(const api::Profile &)> displayName;
    };

    static inline const QString kPrivateBody = QStringLiteral("A little moment for you");
    static inline const QString kGreetingBody = QStringLiteral("Sent you a greeting");

    // `sound` and `notifier` must outlive the alerts.
    ArrivalAlerts(MessageSound &sound, Notifier &notifier, Sources sources);

    // Work mode and "do not disturb" silence everything; otherwise the pop when sound is on,
    // then, while the program is not in front, a notification titled with the sender's name.
    QCoro::Task<> handle(api::Moment moment, api::Profile sender);

private:
    MessageSound &_sound;
    Notifier &_notifier;
    Sources _sources;
};

// A reminder fell due: the pop unless sound is off or work mode on, and a notification whenever
// notifications are on, also with the program in front. Neither is awaited.
void alertReminderDue(const DeviceSettings &settings,
                      MessageSound &sound,
                      Notifier &notifier,
                      const QString &text);

} // namespace df
