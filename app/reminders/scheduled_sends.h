#pragma once
// Sparks the signed-in user planned to send later: the interface the chat pane works against, and
// the store that keeps each account's plan on this computer and sends what falls due.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class AppState;
class Preferences;

// One spark planned for later.
struct ScheduledSend
{
    QString id;
    QString friendId; // the friend's id as their profile gives it
    QString sparkId;
    QString text; // trimmed; may be empty
    QDateTime at; // local time it goes out

    bool operator==(const ScheduledSend &) const = default;
};

// The sparks the signed-in user planned to send later, as the chat pane sees them.
class ScheduledSends : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Plans `sparkId` with `text` for `person` at `at`: nothing on success, else the message
    // that says why nothing was planned.
    virtual QCoro::Task<std::optional<QString>>
    add(api::Profile person, QString sparkId, QString text, QDateTime at) = 0;
    // The friend's planned sends (ids compared exactly), earliest first.
    virtual QList<ScheduledSend> forFriend(const QString &friendId) const = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
    // The latest report about a planned send that could not go out, or nothing.
    virtual std::optional<QString> notice() const = 0;
    virtual void clearNotice() = 0;

Q_SIGNALS:
    // After every change of the plan or the notice.
    void changed();
};

// The plan of the account signed in on the state, kept in the preferences under a key of that
// account, sent as a wave with the spark attached when it falls due while the program runs and
// is signed in.
class ScheduledSendStore final : public ScheduledSends
{
    Q_OBJECT
public:
    static constexpr Millis kTick { 20'000 };
    static constexpr qint64 kNearestAheadMs = 60'000; // "not more than a minute" is refused
    static constexpr qint64 kFarthestAheadMs = 31'622'400'000; // 366 days
    static constexpr qint64 kLatestSendMs = 86'400'000; // later than a day: dropped
    static constexpr int kMostPlanned = 20;

    // Loads the signed-in account's plan, follows the state's account from now on and ticks
    // every kTick on `clock`. Everything given must outlive the store.
    ScheduledSendStore(Preferences &prefs,
                       AppState &state,
                       Clock &clock,
                       QObject *parent = nullptr);
    ~ScheduledSendStore() override;

    QCoro::Task<std::optional<QString>>
    add(api::Profile person, QString sparkId, QString text, QDateTime at) override;
    QList<ScheduledSend> forFriend(const QString &friendId) const override;
    QCoro::Task<> remove(QString id) override;
    std::optional<QString> notice() const override { return _notice; }
    void clearNotice() override;

    // Sends what is due, earliest first; a failed send holds itself and every later one.
    QCoro::Task<> tick();

    const QList<ScheduledSend> &planned() const { return _planned; }
    const std::optional<QString> &userId() const { return _userId; }
    bool running() const { return _running; }

    // The preferences key of an account's plan; none for an id that does not fit in a key.
    static std::optional<QString> storageKey(const QString &userId);

private:
    void load();
    void save();
    void drop(const QString &id);

    Preferences &_prefs;
    AppState &_state;
    Clock &_clock;
    QList<ScheduledSend> _planned;
    std::optional<QString> _userId;
    std::optional<QString> _notice;
    bool _running = false;
    int _counter = 0;
    std::unique_ptr<Timer> _tick;
};

} // namespace df
