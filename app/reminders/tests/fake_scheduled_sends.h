#pragma once
// Sending later for tests: a plan kept in memory that refuses what the real store refuses (a time
// not more than a minute ahead or more than 366 days ahead, more than 20 planned) and answers
// after `answerDelay` on the test's clock.

#include "reminders/reminders.h"

#include <algorithm>
#include <df_core/clock.h>

namespace df::testing {

class FakeScheduledSends final : public ScheduledSends
{
public:
    explicit FakeScheduledSends(Clock &clock)
        : _clock(clock)
    { }

    QCoro::Task<std::optional<QString>>
    add(api::Profile person, QString sparkId, QString text, QDateTime at) override
    {
        adds << at;
        if (answerDelay.count() > 0)
            co_await sleepFor(_clock, answerDelay);
        const qint64 ahead = _clock.now().msecsTo(at);
        if (ahead <= 60'000)
            co_return QStringLiteral("Choose a time in the future.");
        if (ahead > 31'622'400'000LL)
            co_return QStringLiteral("Choose a time within a year.");
        if (planned.size() >= 20)
            co_return QStringLiteral("You can plan up to 20 sparks. Remove one first.");
        planned.append({ QStringLiteral("plan-%1").arg(++_counter),
                         person.id(),
                         sparkId,
                         text.trimmed(),
                         at });
        std::stable_sort(planned.begin(), planned.end(), [](const auto &a, const auto &b) {
            return a.at < b.at;
        });
        Q_EMIT changed();
        co_return std::nullopt;
    }

    QList<ScheduledSend> forFriend(const QString &friendId) const override
    {
        QList<ScheduledSend> found;
        for (const ScheduledSend &send : planned)
            if (send.friendId == friendId)
                found << send;
        return found;
    }

    QCoro::Task<> remove(QString id) override
    {
        planned.removeIf([&](const ScheduledSend &send) { return send.id == id; });
        Q_EMIT changed();
        co_return;
    }

    std::optional<QString> notice() const override { return currentNotice; }

    void clearNotice() override
    {
        currentNotice.reset();
        Q_EMIT changed();
    }

    // Sets the notice as the store does when it drops a send.
    void report(const QString &text)
    {
        currentNotice = text;
        Q_EMIT changed();
    }

    QList<ScheduledSend> planned;
    std::optional<QString> currentNotice;
    QList<QDateTime> adds; // every time asked for, in order
    Millis answerDelay { 0 };

private:
    Clock &_clock;
    int _counter = 0;
};

} // namespace df::testing
