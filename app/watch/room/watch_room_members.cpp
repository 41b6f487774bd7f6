// Who is in the room and what each shares: seats from the link, the party's list, and the
// call's meeting and missing of each member.

#include "watch/room/watch_room.h"

#include <algorithm>

namespace df {

QStringList WatchRoom::people() const
{
    QList<std::pair<qint64, QString>> others;
    for (auto it = _present.constBegin(); it != _present.constEnd(); ++it) {
        if (it.key() != _me)
            others.append({ it.value(), it.key() });
    }
    std::stable_sort(others.begin(), others.end(), [](const auto &a, const auto &b) {
        return a.first < b.first;
    });
    QStringList ids { _me };
    for (const auto &[since, id] : std::as_const(others))
        ids.append(id);
    return ids;
}

std::optional<QString> WatchRoom::sharer() const
{
    const QStringList ids = people();
    for (const QString &id : ids) {
        if (id != _me && _av.value(id).screen)
            return id;
    }
    return std::nullopt;
}

WatchRoom::Av WatchRoom::avOf(const QString &id) const
{
    if (id == _me)
        return { _call->hasCam(), _call->micOn() && _call->hasMic(), _call->hasScreen() };
    return _av.value(id, Av {});
}

void WatchRoom::shareAv()
{
    const Av own = avOf(_me);
    _sync->shareAv(own.cam, own.mic, own.screen);
}

void WatchRoom::partyListed(const api::WatchParty &newest)
{
    if (newest.id != _party.id)
        return;
    QSet<QString> listed;
    for (const api::WatchMember &member : newest.members)
        listed.insert(member.id.toUpper());
    QSet<QString> departed = _departed;
    for (const QString &id : std::as_const(_listed)) {
        if (!listed.contains(id))
            departed.insert(id);
    }
    departed.subtract(listed);
    _listed = listed;
    if (departed == _departed)
        return;
    _departed = departed;
    // Seats the link has handed over already are taken again without those who left.
    if (!isLeft() && !_heard.isEmpty())
        onPresence(_heard);
}

void WatchRoom::onPresence(const QMap<QString, qint64> &heard)
{
    _heard = heard;
    QMap<QString, qint64> present = heard;
    for (auto it = present.begin(); it != present.end();) {
        if (it.key() != _me && _departed.contains(it.key().toUpper()))
            it = present.erase(it);
        else
            ++it;
    }
    const QMap<QString, qint64> old = _present;
    QMap<QString, qint64> next = present;
    next[_me] = present.value(_me, old.value(_me, _clock.now()));
    _present = next;
    _sync->setPresent(next);
    for (auto it = present.constBegin(); it != present.constEnd(); ++it) {
        if (it.key() != _me && !old.contains(it.key()))
            _arrived.insert(it.key());
    }
    if (!_arrived.isEmpty())
        answerSoon();
    // A member who left the party is gone for good; a seat the service dropped may be back in a
    // moment, its call still whole.
    for (auto it = old.constBegin(); it != old.constEnd(); ++it) {
        if (!next.contains(it.key()))
            unseat(it.key(), _departed.contains(it.key().toUpper()));
    }
    notify();
}

void WatchRoom::unseat(const QString &id, bool forGood)
{
    _arrived.remove(id);
    // No sound is due from a seat that went; told while the call still holds the link.
    _call->setPeerMic(id, false);
    if (forGood) {
        _call->forget(id);
        _av.remove(id);
    } else {
        _call->miss(id);
    }
}

void WatchRoom::answerSoon()
{
    if (isLeft())
        return;
    if (!_answer) {
        _answer = _time.createTimer();
        _answer->setRepeating(false);
        connect(_answer.get(), &Timer::timeout, this, &WatchRoom::answerArrivals);
    }
    if (!_answer->isActive())
        _answer->start(kArrivalsGap);
}

void WatchRoom::answerArrivals()
{
    if (isLeft())
        return;
    bool share = std::exchange(_switchesAsked, false);
    QStringList arrived = std::exchange(_arrived, {}).values();
    arrived.sort();
    for (const QString &id : std::as_const(arrived)) {
        if (!_present.contains(id))
            continue;
        _call->meet(id);
        // What they shared before their seat went, until they say otherwise.
        if (const auto av = _av.constFind(id); av != _av.constEnd() && !_linkFault)
            _call->setPeerMic(id, av->mic);
        share = true;
    }
    if (share)
        shareAv();
    notify();
}

// While the own link is out, no one's switches can reach this side: whether a microphone is on is
// unknown then, and no sound is due from anyone. Once back, each seat's last known switches hold
// again, judged from now, until their answer to the room's asking says otherwise.
void WatchRoom::soundDue(bool known)
{
    for (auto it = _present.constBegin(); it != _present.constEnd(); ++it) {
        if (it.key() != _me)
            _call->setPeerMic(it.key(), known && _av.value(it.key()).mic);
    }
}

// While the link was out the others may have seen this seat go and come back. A connection still
// up kept its sound and pictures meanwhile and stays; one that is not is made again where this
// side calls (the others offer afresh where they call).
void WatchRoom::callAgain()
{
    for (auto it = _present.constBegin(); it != _present.constEnd(); ++it) {
        if (it.key() != _me && watch::shouldCall(_me, it.key())
            && _call->linkTo(it.key()) != watch::CallLink::connected)
            _call->redial(it.key());
    }
}

void WatchRoom::redial(const QString &id)
{
    if (isLeft() || id == _me || !_present.contains(id))
        return;
    _call->redial(id);
}

} // namespace df
