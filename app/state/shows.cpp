// The spark shows and the missed moments of the central state: the queue of shows the player
// plays one after another, a preview of a spark, and the replay of the moments that came while
// the app was closed.

#include "app_state.h"

namespace df {
namespace {

// A moment still locked when it was missed may have opened since: the latest copy is replayed.
api::Moment latestCopyOf(const api::Moment &moment, const api::Snapshot &snapshot)
{
    for (const api::Moment &copy : snapshot.moments) {
        if (copy.id() == moment.id())
            return copy;
    }
    return moment;
}

} // namespace

std::optional<SparkShow> AppState::showing() const
{
    if (_shows.isEmpty())
        return std::nullopt;
    return _shows.first();
}

std::optional<FreshMoment> AppState::freshWith(const QString &personId) const
{
    const auto found = _fresh.constFind(personId.toUpper());
    if (found == _fresh.constEnd())
        return std::nullopt;
    return *found;
}

void AppState::markFresh(const api::Moment &moment)
{
    const QString me = _snapshot ? _snapshot->profile.id() : QString();
    const QString other = sameId(moment.sender(), me) ? moment.recipient() : moment.sender();
    if (other.isEmpty())
        return;
    _fresh.insert(other.toUpper(), { moment, ++_lastFreshMark });
}

QList<api::Moment> AppState::missedFrom(const QString &senderId) const
{
    const QString key = senderId.toUpper();
    for (const auto &[sender, moments] : _memory.missed) {
        if (sender == key)
            return moments;
    }
    return {};
}

void AppState::queueShow(SparkShow show)
{
    show.id = ++_lastShowId;
    _shows.append(std::move(show));
}

void AppState::finishShow()
{
    if (_shows.isEmpty())
        return;
    _shows.removeFirst();
    notify();
}

QCoro::Task<> AppState::playMissed(QString senderId)
{
    const QString key = senderId.toUpper();
    QList<api::Moment> moments;
    for (qsizetype i = 0; i < _memory.missed.size(); ++i) {
        if (_memory.missed[i].first == key) {
            moments = _memory.missed.takeAt(i).second;
            break;
        }
    }
    if (moments.isEmpty())
        co_return;
    notify();
    if (!_snapshot)
        co_return;
    const std::optional<api::Profile> sender = lastPersonWithId(*_snapshot, senderId);
    if (!sender)
        co_return;

    const Turns::Turn here = _turns.now();
    for (qsizetype i = 0; i < moments.size(); ++i) {
        if (i > 0) {
            co_await _sleep.sleep(kReplayGap);
            if (!here.current())
                co_return;
        }
        const api::Moment moment = _snapshot ? latestCopyOf(moments[i], *_snapshot) : moments[i];
        Q_EMIT onArrival(moment, *sender);
        // A replayed moment is new again: the open chat acts it out.
        markFresh(moment);
        if (std::optional<SparkShow> show = showFor(moment, *sender, _catalogue, sparksAllowed))
            queueShow(std::move(*show));
        notify();
    }
}

void AppState::preview(Spark spark, api::Profile sender, QString text)
{
    if (!sparksAllowed || sparksAllowed()) {
        const bool partner = isPartner(sender);
        queueShow({ std::move(spark), std::move(text), std::move(sender), partner });
    } else {
        _error = QStringLiteral("Turn off Work mode or allow sparks in Settings to preview one.");
    }
    notify();
}

} // namespace df
