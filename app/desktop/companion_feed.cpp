/*
 * Keeps one timed event per person and decides from the active ids who appears. An arriving moment
 * gets its stay in arrived(), goes through add(), and leaves when its timer fires; both ends emit
 * changed(). _entries and _order must hold the same upper-cased ids, so whatever inserts or
 * removes in one has to do so in the other. The two free functions at the end hold no state and
 * filter by the settings they are given.
 */
#include "companion_feed.h"

#include <algorithm>

namespace df {

CompanionFeed::CompanionFeed(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

CompanionFeed::~CompanionFeed() = default;

void CompanionFeed::add(const QString &personId,
                        const Gesture &gesture,
                        const QString &text,
                        Millis stay)
{
    const QString key = personId.toUpper();
    auto entry = std::make_shared<Entry>();
    // Counting up first gives the first event serial 1, so 0 is left to a default-made
    // CompanionEvent.
    entry->event = CompanionEvent { key, gesture, text, ++_serial };
    entry->timer = _clock.createTimer();
    // A raw pointer, used just for comparing: a shared one in the lambda would make the entry own
    // its timer and the timer's connection own the entry, and neither would be freed.
    Entry *self = entry.get();
    connect(entry->timer.get(), &Timer::timeout, this, [this, key, self] {
        // A newer event for the person has its own timer; only this one's removal counts.
        const auto it = _entries.constFind(key);
        if (it == _entries.cend() || it->get() != self)
            return;
        // The timer is the sender: it goes once its signal has returned.
        const std::shared_ptr<Entry> ended = _entries.take(key);
        _order.removeOne(key);
        ended->timer.release()->deleteLater();
        Q_EMIT changed();
    });
    entry->timer->start(stay);
    // Asked before the insert below, after which the key would always be found and a new person
    // would never enter _order.
    if (!_entries.contains(key))
        _order << key;
    _entries.insert(key, std::move(entry)); // the earlier event and its timer go
    Q_EMIT changed();
}

void CompanionFeed::arrived(const QString &senderId,
                            const Gesture &gesture,
                            const QString &text,
                            const DeviceSettings &settings)
{
    Millis stay = kArrivalStay;
    // A popUpSeconds of 30 gives max(10000, 30000) = 30000 ms, one of 4 stays at 10000. The
    // product is taken in 64 bits so that a large setting cannot overflow an int.
    if (settings.visibility().display() == AvatarDisplay::always
        && !settings.visibility().isAlwaysOn(senderId))
        stay = std::max(stay, Millis(qint64(settings.popUpSeconds()) * 1000));
    add(senderId, gesture, text, stay);
}

std::optional<CompanionEvent> CompanionFeed::eventFor(const QString &personId) const
{
    const auto it = _entries.constFind(personId.toUpper());
    if (it == _entries.cend())
        return std::nullopt;
    return (*it)->event;
}

QSet<QString> CompanionFeed::activeIds() const
{
    QSet<QString> ids;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

QStringList CompanionFeed::orderedIds() const
{
    return _order;
}

QList<api::Profile> companionsToShow(const QSet<QString> &activeIds,
                                     const QList<api::Profile> &friends,
                                     const DeviceSettings &settings)
{
    QList<api::Profile> shown;
    const AvatarVisibility &visibility = settings.visibility();
    if (settings.workMode() || visibility.display() == AvatarDisplay::hidden)
        return shown;
    for (const api::Profile &person : friends) {
        // Counts the people chosen, not those looked at, so friends skipped below use up no place.
        if (shown.size() >= kMostShown)
            break;
        const QString id = person.id().toUpper();
        if (!visibility.isPersonVisible(id))
            continue;
        const bool active = activeIds.contains(id);
        const bool always
            = visibility.display() == AvatarDisplay::always && visibility.isAlwaysOn(id);
        if (always || active)
            shown.append(person);
    }
    return shown;
}

bool showMine(bool hasEvent, const DeviceSettings &settings)
{
    const AvatarVisibility &visibility = settings.visibility();
    if (settings.workMode() || visibility.display() == AvatarDisplay::hidden
        || !visibility.showOwn())
        return false;
    // The own character needs no event here, unlike a friend who is not always on.
    if (visibility.display() == AvatarDisplay::always)
        return true;
    return hasEvent;
}

} // namespace df
