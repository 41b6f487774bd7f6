#include "companion_feed.h"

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
    entry->event = CompanionEvent { key, gesture, text, ++_serial };
    entry->timer = _clock.createTimer();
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
    if (!_entries.contains(key))
        _order << key;
    _entries.insert(key, std::move(entry)); // the earlier event and its timer go
    Q_EMIT changed();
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

} // namespace df
