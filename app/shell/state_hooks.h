#pragma once
// What the central state's hooks and listeners do in this program: encryption and avatars follow
// the sign-in, arrivals and sends reach the companion feed, the last-moment mark lives in the
// preferences, a new set of friends refreshes the avatars, and a new user without friends gets
// one welcome hug.

#include <QObject>
#include <QString>
#include <df_core/clock.h>
#include <memory>

namespace df {

class AppState;
class ArrivalAlerts;
class AvatarStore;
class CompanionFeed;
class DevicePrefs;
class E2ee;
class Preferences;

class StateHooks : public QObject
{
    Q_OBJECT
public:
    static constexpr Millis kWelcomeDelay { 10000 };
    static constexpr Millis kWelcomeStay { 14000 };

    struct Targets
    {
        AppState &state;
        Preferences &prefs;
        CompanionFeed &feed;
        DevicePrefs &device;
        AvatarStore &avatars;
        ArrivalAlerts &alerts;
        E2ee &e2ee;
    };

    // Sets the hooks on the state and listens to it. Everything in `targets` and `clock` must
    // outlive this object.
    StateHooks(Targets targets, Clock &clock, QObject *parent = nullptr);
    ~StateHooks() override;

    static QString lastMomentKey(const QString &userId);

private:
    void watchFriendSet();
    void welcomeHug();
    void giveWelcomeHug();

    Targets _t;
    Clock &_clock;
    QString _friendSetKey;
    std::unique_ptr<Timer> _welcomeTimer;
};

// The message shown when a friend's published keys changed, for the message area.
QString keyChangeNotice(const AppState &state, const QString &userId);

} // namespace df
