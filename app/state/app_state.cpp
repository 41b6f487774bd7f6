// The central state's lifecycle: entering the ready phase, the sync loop, the merge of each
// snapshot, the show queue, the replay of missed moments, going offline and signing out.

#include "app_state.h"

#include "social_text.h"

#include <df_core/async.h>
#include <df_core/ids.h>
#include <df_core/log.h>
#include <df_core/text.h>

namespace df {
namespace {

// The relay's own sentence for a reply that cannot be read.
const QString kUnreadable = QStringLiteral(
    "The connection service returned an unreadable reply. Update the app and try again.");

QString describe(const std::exception &failure)
{
    if (const auto *problem = dynamic_cast<const api::DfFailure *>(&failure)) {
        const QString status
            = problem->status() ? QString::number(*problem->status()) : QStringLiteral("none");
        return problem->message() + QStringLiteral(" (status ") + status + QLatin1Char(')');
    }
    return QString::fromUtf8(failure.what());
}

// Whether a failed sync means the session is over: the relay refused the token, or the auth
// service refused to refresh it.
bool sessionOver(const api::DfFailure &failure)
{
    return failure.status() == 401 || dynamic_cast<const api::SessionRefused *>(&failure);
}

QCoro::Task<api::Snapshot> firstSnapshot(std::shared_ptr<api::RelayClient> relay, QString email)
{
    try {
        co_return co_await relay->sync();
    } catch (const api::DfFailure &failure) {
        // 404: the relay has no profile for this account yet.
        if (failure.status() != 404)
            throw;
    }
    co_return co_await relay->registerProfile(starterProfile(email));
}

QCoro::Task<> tellOffline(std::shared_ptr<api::RelayClient> relay, std::shared_ptr<AbortHook> abort)
{
    try {
        co_await relay->offline(std::move(abort));
    } catch (...) {
        // Going offline is a courtesy to friends; the app quits either way.
    }
}

} // namespace

AppState::AppState(api::AccountAuth &auth,
                   Catalogue catalogue,
                   RelayFactory relayFactory,
                   Clock &clock,
                   RandomSource &random,
                   QObject *parent)
    : AccountOperations(parent)
    , _auth(auth)
    , _catalogue(std::move(catalogue))
    , _relayFactory(std::move(relayFactory))
    , _clock(clock)
    , _random(random)
    , _sleep(clock)
{ }

AppState::~AppState()
{
    // Whatever still runs finds its turn over when it resumes; the sleeper ends every wait. The
    // calls still out (the sync among them) are stopped, so they end now instead of holding the
    // relay client, and its network thread, past the application.
    _syncing = false;
    _turns.next();
    dropRelay();
}

void AppState::dropRelay()
{
    if (const std::shared_ptr<api::RelayClient> relay = std::exchange(_relay, nullptr))
        relay->stop();
}

QString AppState::newId()
{
    return newUuidUpper(_random);
}

QString AppState::newLowerId()
{
    return newUuidLower(_random);
}

void AppState::notify()
{
    Q_EMIT changed();
}

double AppState::nowSeconds() const
{
    return double(_clock.now().toMSecsSinceEpoch()) / 1000.0;
}

QCoro::Task<> AppState::start()
{
    const std::optional<std::optional<api::AccountSession>> restored
        = co_await whileAlive(this, [this] { return _auth.restore(); });
    if (!restored)
        co_return;
    const std::optional<api::AccountSession> &session = *restored;
    if (!session) {
        _phase = Phase::signedOut;
        notify();
        co_return;
    }
    co_await _enter();
}

QCoro::Task<bool> AppState::_enter()
{
    // Every entry is a sign-in of its own: an earlier loop ends and its late replies are dropped.
    _turns.next();
    _syncing = false;
    _sleep.wakeAll();
    const Turns::Turn here = _turns.now();
    const std::optional<api::AccountSession> &session = _auth.session();
    const QString email = session && session->email ? *session->email : QString();

    QString failure;
    // The earlier sign-in's calls still out end here.
    dropRelay();
    try {
        std::shared_ptr<api::RelayClient> relay = _relayFactory(_auth.tokenGetter());
        _relay = relay;
        api::Snapshot first = co_await firstSnapshot(relay, email);
        if (!here.current())
            co_return false;
        applySnapshot(std::move(first), false);
        _phase = Phase::ready;
        _busy = false;
        notify();
        detach(_loop(here, relay), QStringLiteral("Sync loop"));
        Q_EMIT onSignedIn();
        co_return true;
    } catch (const api::DfFailure &problem) {
        failure = problem.message();
    } catch (const std::exception &problem) {
        logLine(QStringLiteral("Entering failed: ") + describe(problem));
        failure = kUnreadable;
    } catch (...) {
        logLine(QStringLiteral("Entering failed"));
        failure = kUnreadable;
    }
    if (!here.current())
        co_return false;
    dropRelay();
    _busy = false;
    _error = failure;
    _phase = Phase::signedOut;
    notify();
    co_return false;
}

QCoro::Task<> AppState::_loop(Turns::Turn here, std::shared_ptr<api::RelayClient> relay)
{
    if (_syncing)
        co_return;
    _syncing = true;
    // A current turn means the state is still there.
    const auto running = [this, &here] { return here.current() && _syncing; };
    Clock &clock = _clock;
    Millis wait = kSyncPause;
    while (running()) {
        const Millis started = clock.elapsed();
        enum class Outcome { synced, failed, sessionOver } outcome = Outcome::failed;
        try {
            const quint64 callsBefore = _snapshotsFromCalls;
            api::Snapshot reply = co_await relay->sync();
            if (!running())
                co_return;
            // A save answered while this sync was out, and this reply may have been read before
            // the save was made: laid over the save's world, it would take the change back.
            // Asked again at once, the relay answers with both.
            if (_snapshotsFromCalls != callsBefore)
                continue;
            // An unchanged world (a 304, or an equal reply) leaves the views alone.
            if (applySnapshot(std::move(reply), true))
                notify();
            outcome = Outcome::synced;
        } catch (const api::DfFailure &problem) {
            outcome = sessionOver(problem) ? Outcome::sessionOver : Outcome::failed;
            logLine(QStringLiteral("Sync failed: ") + describe(problem));
        } catch (const std::exception &problem) {
            logLine(QStringLiteral("Sync failed: ") + describe(problem));
        } catch (...) {
            logLine(QStringLiteral("Sync failed"));
        }
        if (!running())
            co_return;
        if (outcome == Outcome::sessionOver) {
            co_await signOut();
            co_return;
        }
        wait = outcome == Outcome::synced ? kSyncPause : std::min(wait * 2, kLongestBackOff);
        // Measured from the start of the cycle, so a slow reply adds no pause on top.
        const Millis elapsed = clock.elapsed() - started;
        if (elapsed < wait)
            co_await _sleep.sleep(wait - elapsed);
    }
}

bool AppState::applySnapshot(api::Snapshot snapshot, bool live)
{
    const bool sameReply = _snapshot && _snapshot->sameReply(snapshot);
    const QString me = snapshot.profile.id();
    const double stored = lastMomentOf ? lastMomentOf(me) : 0.0;
    MergeMemory memory = _memory;
    MergeOutcome outcome
        = mergeSnapshot(snapshot, live, stored, nowSeconds(), _catalogue, sparksAllowed, memory);
    _memory = std::move(memory);
    _snapshot = std::move(snapshot);
    ++_snapshotMark;
    for (SparkShow &show : outcome.shows)
        queueShow(std::move(show));
    for (const api::Moment &moment : outcome.fresh)
        markFresh(moment);
    if (outcome.mark && setLastMoment)
        setLastMoment(me, *outcome.mark);
    for (const Arrival &arrival : outcome.arrivals)
        Q_EMIT onArrival(arrival.moment, arrival.sender);
    Q_EMIT snapshotStored();
    return !sameReply || !outcome.shows.isEmpty() || !outcome.fresh.isEmpty();
}

void AppState::wake()
{
    _sleep.wake();
}

QCoro::Task<> AppState::goOffline()
{
    if (!_relay)
        co_return;
    _syncing = false;
    _sleep.wakeAll();
    // A relay that does not answer in time is not waited for: its request is aborted.
    auto abort = std::make_shared<AbortHook>();
    QCoro::Task<> told = tellOffline(_relay, abort);
    co_await waitAtMost(
        std::move(told), _clock, kOfflineLimit, QStringLiteral("Going offline"), abort);
}

QCoro::Task<> AppState::signOut()
{
    // The loop, a replay under way and every reply still out belong to the sign-in that ends here.
    _turns.next();
    _syncing = false;
    _sleep.wakeAll();
    const Turns::Turn here = _turns.now();
    if (beforeSignOut) {
        QCoro::Task<> ending = beforeSignOut();
        co_await waitAtMost(
            std::move(ending), _clock, kEndingLimit, QStringLiteral("Ending the sign-in's work"));
        if (!here.current())
            co_return;
    }
    try {
        co_await _auth.signOut();
    } catch (const std::exception &problem) {
        // The sign-out went through in memory and with the service; only the stored copy may
        // linger, and the state must be cleared all the same.
        logLine(QStringLiteral("Sign-out could not clear the stored session: ")
                + describe(problem));
    } catch (...) {
        logLine(QStringLiteral("Sign-out could not clear the stored session"));
    }
    if (!here.current())
        co_return;

    // Stopped once the listeners have let go of it (the encryption engine its calls first): the
    // calls the sign-in left out then end as overtaken.
    const std::shared_ptr<api::RelayClient> ended = std::exchange(_relay, nullptr);
    _snapshot.reset();
    _selectedId.reset();
    _selectedCircleId.reset();
    _nameSkipped = false;
    _memory = {};
    _fresh.clear();
    _shows.clear();
    _handle.reset();
    _error.clear();
    _notice.clear();
    _busy = false;
    _phase = Phase::signedOut;
    Q_EMIT onSignedOut();
    if (ended)
        ended->stop();
    notify();
}

} // namespace df
