#pragma once
// What each person on the desktop is doing right now: the gesture a friend just sent or the one
// the user just sent, for a short stay. At most one event per person; each removes itself when
// its stay is up.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <df_core/clock.h>
#include <df_core/device_settings.h>
#include <memory>
#include <optional>

namespace df {

struct CompanionEvent
{
    QString personId; // upper-cased
    Gesture gesture;
    QString text;
    quint64 serial = 0; // tells this event from a later one of the same person, text and gesture
};

class CompanionFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr Millis kDefaultStay { 6000 };
    // How long a friend's moment that arrived stays, at the least.
    static constexpr Millis kArrivalStay { 10000 };

    // Stays run on `clock`, which must outlive the feed.
    explicit CompanionFeed(Clock &clock, QObject *parent = nullptr);
    ~CompanionFeed() override;

    // Adds or replaces the person's event; it stays `stay` from now.
    void add(const QString &personId,
             const Gesture &gesture,
             const QString &text,
             Millis stay = kDefaultStay);
    // A friend's moment arrived: it stays kArrivalStay, or, for a friend shown only when they
    // send something while friends show always, as long as the user chose (never shorter).
    void arrived(const QString &senderId,
                 const Gesture &gesture,
                 const QString &text,
                 const DeviceSettings &settings);
    std::optional<CompanionEvent> eventFor(const QString &personId) const;
    QSet<QString> activeIds() const;
    // The ids with an event, in the order the persons entered; a replaced event keeps its place.
    QStringList orderedIds() const;

Q_SIGNALS:
    void changed();

private:
    struct Entry
    {
        CompanionEvent event;
        std::unique_ptr<Timer> timer;
    };

    Clock &_clock;
    QHash<QString, std::shared_ptr<Entry>> _entries;
    QStringList _order;
    quint64 _serial = 0;
};

// The friends whose characters the overlay shows, at most kMostShown, in the order of `friends`
// (pinned first, then by name): none in work mode or while hidden; with display always the
// visible friends who are always on screen or have an event in `activeIds`; with display
// onGreeting the visible friends with an event.
inline constexpr int kMostShown = 5;
QList<api::Profile> companionsToShow(const QSet<QString> &activeIds,
                                     const QList<api::Profile> &friends,
                                     const DeviceSettings &settings);

// Whether the user's own character shows; `hasEvent`: the feed holds one for the user.
bool showMine(bool hasEvent, const DeviceSettings &settings);

} // namespace df
