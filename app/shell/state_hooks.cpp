/*
 * Ties the central state to the services around it. The constructor connects listeners to the
 * state's signals and also fills three function members, through which the state asks for a
 * setting or for a stored mark. Sign-in, alerts and avatar refreshes run as detached tasks, so a
 * signal's sender does not wait for them. The friend check and the welcome hug both hang on the
 * general `changed` signal, so each has its own guard against repeats: a remembered key for one, a
 * stored flag for the other.
 */
#include "state_hooks.h"

#include "alerts/alerts.h"
#include "avatars/avatar_store.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "encryption/e2ee.h"
#include "frame/preferences.h"
#include "state/app_state.h"
#include "state/snapshot_merge.h"

#include <QRegularExpression>
#include <df_core/async.h>

namespace df {
namespace {

const QString kWelcomeHugKey = QStringLiteral("df.welcomeHug");
const QString kWelcomeText = QStringLiteral("A welcome hug from Fennet ♡ Click me to chat");

// Ids from the relay go into preference keys only in this form.
bool fitsAKey(const QString &id)
{
    // At least one character is needed, so an empty id fails. "ab_1" fits, "ab.1" does not.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return form.match(id).hasMatch();
}

// A coroutine function, not a capturing lambda: the frame must not depend on a lambda object.
QCoro::Task<> signedIn(AppState &state, AvatarStore &avatars, E2ee &e2ee)
{
    // Avatars start before the test below, so they run even when there is no relay or snapshot and
    // encryption stays off.
    avatars.start();
    // This copy of the shared pointer lives in the coroutine's frame and keeps the relay alive
    // across the wait, even if the state lets go of it meanwhile.
    const std::shared_ptr<api::RelayClient> relay = state.relay();
    if (relay && state.snapshot())
        co_await e2ee.start(relay, state.snapshot()->profile.id());
}

} // namespace

StateHooks::StateHooks(Targets targets, Clock &clock, QObject *parent)
    : QObject(parent)
    , _t(targets)
    , _clock(clock)
{
    AppState &state = _t.state;
    AvatarStore &avatars = _t.avatars;
    E2ee &e2ee = _t.e2ee;

    connect(&state, &AppState::onSignedIn, this, [&state, &avatars, &e2ee] {
        detach(signedIn(state, avatars, e2ee), QStringLiteral("Sign-in hook"));
    });
    connect(&state, &AppState::onSignedOut, this, [&avatars, &e2ee] {
        // Stopped in the reverse of the order in which signedIn() starts them.
        e2ee.stop();
        avatars.stop();
    });
    // The setting is read at each question, so a change counts at once without setting the hook
    // again.
    state.sparksAllowed = [this] { return _t.device.settings().sparksAllowed(); };
    connect(&state,
            &AppState::onSent,
            this,
            [this](const api::Profile &, const Gesture &gesture, const QString &text) {
                // A sent gesture is shown under the user's own id, which only the snapshot knows;
                // without one the feed gets nothing.
                if (const auto &snapshot = _t.state.snapshot())
                    _t.feed.add(snapshot->profile.id(), gesture, text);
            });
    connect(&state,
            &AppState::onArrival,
            this,
            [this](const api::Moment &moment, const api::Profile &sender) {
                // The alert does not depend on the catalogue: a gesture unknown to it is only left
                // out of the feed below.
                detach(_t.alerts.handle(moment, sender), QStringLiteral("Arrival alert"));
                const std::optional<Gesture> gesture
                    = _t.state.catalogue().gesture(moment.gesture());
                if (gesture)
                    _t.feed.arrived(sender.id(), *gesture, moment.text(), _t.device.settings());
            });
    state.lastMomentOf = [this](const QString &userId) {
        // An id that cannot be a key reads as 0, the same as one without a mark. The setter below
        // drops such an id, so the two agree.
        if (!fitsAKey(userId))
            return 0.0;
        return _t.prefs.real(lastMomentKey(userId)).value_or(0.0);
    };
    state.setLastMoment = [this](const QString &userId, double seconds) {
        if (fitsAKey(userId))
            _t.prefs.setReal(lastMomentKey(userId), seconds);
    };

    connect(&state, &AppState::changed, this, &StateHooks::watchFriendSet);
    connect(&state, &AppState::changed, this, &StateHooks::welcomeHug);
}

StateHooks::~StateHooks()
{
    // The policies point here; the signals disconnect by themselves.
    _t.state.sparksAllowed = nullptr;
    _t.state.lastMomentOf = nullptr;
    _t.state.setLastMoment = nullptr;
}

QString StateHooks::lastMomentKey(const QString &userId)
{
    return QStringLiteral("df.lastMoment.") + userId;
}

void StateHooks::watchFriendSet()
{
    QStringList ids;
    if (const auto &snapshot = _t.state.snapshot())
        for (const api::Profile &friendProfile : snapshot->connections)
            ids << friendProfile.id();
    // Sorted so that only the set counts and not its order: friends "b", "a" and friends "a", "b"
    // both give the key "a,b".
    ids.sort(Qt::CaseSensitive);
    const QString key = ids.join(QLatin1Char(','));
    if (key == _friendSetKey)
        return;
    // Remembered in every phase, but only a change noticed in the ready phase refreshes the
    // avatars. Without a snapshot the key is empty.
    _friendSetKey = key;
    if (_t.state.phase() == Phase::ready)
        detach(_t.avatars.refresh(), QStringLiteral("Avatar refresh"));
}

void StateHooks::welcomeHug()
{
    if (_t.state.phase() != Phase::ready || !_t.state.snapshot() || !_t.state.friends().isEmpty()
        || _t.prefs.flag(kWelcomeHugKey))
        return;
    // Set before the wait, so the hug comes at most once per installation.
    _t.prefs.setFlag(kWelcomeHugKey, true);
    // The timer belongs to this object, so a hug still waiting is dropped when the object goes.
    _welcomeTimer = _clock.createTimer();
    connect(_welcomeTimer.get(), &Timer::timeout, this, &StateHooks::giveWelcomeHug);
    _welcomeTimer->start(kWelcomeDelay);
}

void StateHooks::giveWelcomeHug()
{
    // Everything is looked up again, because in the ten seconds of waiting the user may have
    // signed out or found a friend. The flag stays set then, so the hug is not tried a second
    // time.
    const std::optional<Gesture> hug = _t.state.catalogue().gesture(QStringLiteral("hug"));
    const auto &snapshot = _t.state.snapshot();
    if (!hug || !snapshot || !_t.state.friends().isEmpty())
        return;
    _t.feed.add(snapshot->profile.id(), *hug, kWelcomeText, kWelcomeStay);
}

QString keyChangeNotice(const AppState &state, const QString &userId)
{
    const std::optional<api::Profile> person = state.personById(userId);
    // An unknown person gives an empty text, which callers must take as no notice.
    if (!person)
        return {};
    return state.displayName(*person)
        + QStringLiteral("’s security code changed. Compare it in their chat if you want to be "
                         "sure.");
}

} // namespace df
