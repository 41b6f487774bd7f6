/*
 * Decides, from the user's settings and profile, whether an arrival or a reminder makes a sound,
 * shows a notification, or both. For an arrival, handle() awaits the pop and then the
 * notification, so they come in that order; for a reminder both are started and left to run.
 */
#include "alerts.h"

#include <df_core/async.h>

namespace df {

AudioSounds::AudioSounds(std::shared_ptr<SoundPlayer> player, QString popFile, LogLine log)
    : _player(std::move(player))
    , _popFile(std::move(popFile))
    , _log(std::move(log))
{ }

QCoro::Task<> AudioSounds::pop()
{
    QString failure;
    try {
        // A missing player is thrown as an error so that it takes the same path to the log as a
        // failed playback.
        if (!_player)
            throw SoundError("this build has no sound module");
        _player->stop();
        QCoro::Task<> playing = _player->play(_popFile);
        co_await std::move(playing);
    } catch (const std::exception &problem) {
        failure = QString::fromUtf8(problem.what());
    }
    if (!failure.isEmpty() && _log)
        _log(QStringLiteral("Could not play the message sound: ") + failure);
}

ArrivalAlerts::ArrivalAlerts(MessageSound &sound, Notifier &notifier, Sources sources)
    : _sound(sound)
    , _notifier(notifier)
    , _sources(std::move(sources))
{ }

QCoro::Task<> ArrivalAlerts::handle(api::Moment moment, api::Profile sender)
{
    // Read once: a setting changed during the pop does not change this arrival's alert.
    const std::optional<api::Profile> me = _sources.me();
    const DeviceSettings settings = _sources.settings();
    if (settings.workMode())
        co_return;
    if (me && me->status() == QLatin1String("dnd"))
        co_return;
    if (settings.sound()) {
        QCoro::Task<> popping = _sound.pop();
        co_await std::move(popping);
    }
    // Unlike the settings, this is asked after the pop has been awaited, so a program brought to
    // the front meanwhile shows no notification.
    if (!settings.notifications() || _sources.inFront())
        co_return;
    QString body;
    // Privacy is tested before the text, so the words of a moment never reach the notification
    // when the preview is private.
    if (me && me->privatePreview())
        body = kPrivateBody;
    else if (!moment.text().isEmpty())
        body = moment.text();
    else
        body = kGreetingBody;
    QCoro::Task<> showing = _notifier.show(_sources.displayName(sender), body);
    co_await std::move(showing);
}

void alertReminderDue(const DeviceSettings &settings,
                      MessageSound &sound,
                      Notifier &notifier,
                      const QString &text)
{
    if (settings.sound() && !settings.workMode())
        detach(sound.pop(), QStringLiteral("Reminder sound"));
    if (settings.notifications())
        detach(notifier.show(QStringLiteral("⏰ Reminder"), text),
               QStringLiteral("Reminder notification"));
}

} // namespace df
