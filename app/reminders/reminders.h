#pragma once
// Every reminder this device knows: the user's own, kept in the preferences, and the ones friends
// set for the user, fetched from the relay. Each falls due at its time into `due`, which the
// pop-up cards show, and through the `onDue` hook. Typed reminder lines from the chat inputs are
// carried out here, with a short result line that stays for a few seconds.

#include "reminders/scheduled_sends.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class AppState;
class Preferences;

struct Reminder
{
    QString id;
    QString text;
    QDateTime at; // when it is due
    // The user id of the friend who set it; none for the user's own reminders and every snoozed
    // copy.
    std::optional<QString> from;

    bool operator==(const Reminder &) const = default;
};

class ReminderCenter : public QObject
{
    Q_OBJECT
public:
    static constexpr Millis kRefreshEvery { 120'000 };
    // The due timer wakes at least this often, so a reminder far ahead survives a clock change.
    static constexpr Millis kLongestWait { 300'000 };
    static constexpr Millis kDueSlack { 50 };
    static constexpr Millis kNoticeStays { 4'000 };
    static constexpr Millis kSnoozeFor { 600'000 };
    // How many handled ids are kept on disk.
    static constexpr int kStoredHandled = 200;

    static inline const QString kStoredKey = QStringLiteral("df.reminders");
    static inline const QString kHandledKey = QStringLiteral("df.remindersDone");

    // `prefs`, `state` and `clock` must outlive the centre. Nothing runs until start().
    ReminderCenter(Preferences &prefs,
                   AppState &state,
                   Clock &clock = Clock::system(),
                   QObject *parent = nullptr);
    ~ReminderCenter() override;

    // Runs once for each reminder as it falls due.
    std::function<void(const Reminder &)> onDue;

    // Loads the stored reminders, listens to the state, fetches the friends' reminders and
    // starts the timers.
    void start();
    // Fetches the friends' reminders (only while signed in) and replaces the earlier fetch.
    QCoro::Task<> refresh();
    // Keeps a reminder of the user's own.
    void add(Reminder reminder);
    // Takes a due reminder off and sets it again, as the user's own, kSnoozeFor from now. Taken
    // by value: the caller may hand in an element of due().
    void snooze(Reminder reminder);
    // Takes a due reminder off for good.
    void done(Reminder reminder);
    // Carries out a typed reminder line: false at once, doing nothing, for a line that is no
    // reminder command; otherwise true once its result line shows, whatever the result.
    QCoro::Task<bool> command(QString line);

    // The user's own reminders not yet due, in the order added.
    const QList<Reminder> &mine() const { return _mine; }
    // The friends' reminders not yet due nor handled, as last fetched.
    const QList<Reminder> &fromFriends() const { return _fromFriends; }
    // Both, earliest first.
    QList<Reminder> upcoming() const;
    // Fallen due and waiting for the user, in the order they fell due.
    const QList<Reminder> &due() const { return _due; }
    // The result line of the last typed command, for kNoticeStays.
    const std::optional<QString> &notice() const { return _notice; }

Q_SIGNALS:
    // After every change, and after every run of the due check.
    void changed();

private:
    void load();
    void save();
    void schedule();
    void say(const QString &text);
    void onState();
    // At a sign-out: the friends' reminders of the user who left go.
    void forgetFriends();
    // Remembers that a friend's reminder was answered and tells the relay.
    void handle(const Reminder &reminder);
    bool takeFromDue(const Reminder &reminder);

    Preferences &_prefs;
    AppState &_state;
    Clock &_clock;
    std::unique_ptr<Timer> _dueTimer;
    std::unique_ptr<Timer> _refreshTimer;
    std::unique_ptr<Timer> _noticeTimer;
    QList<Reminder> _mine;
    QList<Reminder> _fromFriends;
    QList<Reminder> _due;
    // Ids of friends' reminders answered here, in the order answered.
    QStringList _handledOrder;
    QSet<QString> _handled;
    std::optional<QString> _notice;
    int _directMoments = 0;
    // Between the state's announced sign-in and its sign-out.
    bool _signedIn = false;
    bool _started = false;
};

} // namespace df
