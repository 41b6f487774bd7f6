/*
 * Keeps the signed-in account's planned sparks in memory and in the preferences, and sends them
 * once their time comes. When the user changes, `load` replaces the plan in memory with the one
 * stored for the new user. `add` and `remove` change the list and end in `save`, which writes the
 * whole plan back and emits `changed`. A repeating timer runs `tick`, which takes the due sends
 * one by one and drops those that went out or no longer can. The list stays sorted by time, and
 * `forFriend` and `tick` take their order from it.
 */
#include "scheduled_sends.h"

#include "frame/preferences.h"
#include "state/app_state.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <df_core/async.h>
#include <df_core/json_limits.h>
#include <df_core/log.h>

namespace df {
namespace {

const QString kKeyPrefix = QStringLiteral("df.scheduled.");
constexpr double kLargestWholeMs = 9007199254740992.0; // 2^53

// The sort is stable, so sends planned for the same moment keep the order in which they were
// added, also after a reload.
void sortByTime(QList<ScheduledSend> &planned)
{
    std::stable_sort(
        planned.begin(), planned.end(), [](const auto &a, const auto &b) { return a.at < b.at; });
}

QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The stored plan; entries that are not whole sends are left out, anything unreadable is none.
QList<ScheduledSend> readPlan(const QString &stored)
{
    QList<ScheduledSend> planned;
    try {
        const Json list = parseJson(stored.toUtf8());
        if (!list.is_array())
            return {};
        for (const Json &entry : list) {
            if (!entry.is_object())
                continue;
            const auto id = entry.find("id");
            const auto friendId = entry.find("friend");
            const auto spark = entry.find("spark");
            const auto at = entry.find("at");
            if (id == entry.end() || !id->is_string() || friendId == entry.end()
                || !friendId->is_string() || spark == entry.end() || !spark->is_string()
                || at == entry.end() || !at->is_number())
                continue;
            // A time outside what a date can hold is no time at all.
            const double ms = at->get<double>();
            // Checked before the cast below, because turning NaN, infinity or a double beyond the
            // range of qint64 into qint64 is undefined. A fraction is cut off: 1900000000000.9
            // becomes 1900000000000.
            if (!std::isfinite(ms) || std::fabs(ms) > kLargestWholeMs)
                continue;
            const auto typed = entry.find("text");
            planned.append({ text(*id),
                             text(*friendId),
                             text(*spark),
                             typed != entry.end() && typed->is_string() ? text(*typed) : QString(),
                             QDateTime::fromMSecsSinceEpoch(qint64(ms)) });
        }
    } catch (const std::exception &) {
        return {};
    }
    sortByTime(planned);
    return planned;
}

QString writePlan(const QList<ScheduledSend> &planned)
{
    Json list = Json::array();
    for (const ScheduledSend &send : planned)
        list.push_back({ { "id", send.id.toStdString() },
                         { "friend", send.friendId.toStdString() },
                         { "spark", send.sparkId.toStdString() },
                         { "text", send.text.toStdString() },
                         { "at", send.at.toMSecsSinceEpoch() } });
    return QString::fromStdString(list.dump());
}

} // namespace

ScheduledSendStore::ScheduledSendStore(Preferences &prefs,
                                       AppState &state,
                                       Clock &clock,
                                       QObject *parent)
    : ScheduledSends(parent)
    , _prefs(prefs)
    , _state(state)
    , _clock(clock)
{
    load();
    connect(&_state, &AppState::changed, this, &ScheduledSendStore::load);
    _tick = _clock.createTimer();
    _tick->setRepeating(true);
    connect(_tick.get(), &Timer::timeout, this, [this] {
        detach(tick(), QStringLiteral("Planned sends"));
    });
    _tick->start(kTick);
}

ScheduledSendStore::~ScheduledSendStore() = default;

std::optional<QString> ScheduledSendStore::storageKey(const QString &userId)
{
    // At least one character is needed, and a slash or a space rules an id out: `U_2` gives
    // `df.scheduled.U_2`, `a/b` gives none.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!plain.match(userId).hasMatch())
        return std::nullopt;
    return kKeyPrefix + userId;
}

QCoro::Task<std::optional<QString>>
ScheduledSendStore::add(api::Profile person, QString sparkId, QString text, QDateTime at)
{
    if (!_userId)
        co_return QStringLiteral("Sign in first.");
    const QDateTime now = _clock.now();
    const qint64 ahead = now.msecsTo(at);
    // Exactly 60000 ms ahead is still refused; 60001 ms is accepted.
    if (!at.isValid() || ahead <= kNearestAheadMs)
        co_return QStringLiteral("Choose a time in the future.");
    if (ahead > kFarthestAheadMs)
        co_return QStringLiteral("Choose a time within a year.");
    if (_planned.size() >= kMostPlanned)
        co_return QStringLiteral("You can plan up to 20 sparks. Remove one first.");
    // The counter keeps two sends planned in the same instant apart.
    const QString id = QString::number(now.toMSecsSinceEpoch() * 1000) + QLatin1Char('-')
        + QString::number(_counter++);
    _planned.append({ id, person.id(), sparkId, text.trimmed(), at });
    sortByTime(_planned);
    save();
    co_return std::nullopt;
}

QList<ScheduledSend> ScheduledSendStore::forFriend(const QString &friendId) const
{
    QList<ScheduledSend> found;
    for (const ScheduledSend &send : _planned)
        if (send.friendId == friendId)
            found << send;
    return found;
}

QCoro::Task<> ScheduledSendStore::remove(QString id)
{
    drop(id);
    co_return;
}

void ScheduledSendStore::clearNotice()
{
    _notice.reset();
    Q_EMIT changed();
}

QCoro::Task<> ScheduledSendStore::tick()
{
    // While a send is awaited its entry is still in the plan, so without the `_running` check a
    // second tick from the timer would send it twice. A tick turned away here loses nothing: the
    // next one looks again.
    if (_running || !_userId || _state.phase() != Phase::ready || _state.busy())
        co_return;
    const QDateTime now = _clock.now();
    // A copy, because drop() changes `_planned` while the loop runs, and add() or load() may do so
    // during the wait.
    QList<ScheduledSend> due;
    for (const ScheduledSend &send : _planned)
        if (send.at <= now)
            due << send;
    if (due.isEmpty())
        co_return;

    const QPointer<ScheduledSendStore> self(this);
    const QString account = *_userId;
    // Clears the flag on every way out, exceptions included. It is built after the early returns,
    // so a tick turned away there leaves the flag of the running one alone. It holds a QPointer
    // because the store may be destroyed during the wait.
    struct Running
    {
        QPointer<ScheduledSendStore> store;
        ~Running()
        {
            if (store)
                store->_running = false;
        }
    } running { self };
    _running = true;

    for (const ScheduledSend &send : due) {
        std::optional<api::Profile> person;
        for (const api::Profile &candidate : _state.friends())
            if (candidate.id() == send.friendId) {
                person = candidate;
                break;
            }
        const std::optional<Spark> spark = _state.catalogue().spark(send.sparkId);
        const std::optional<Gesture> wave = _state.catalogue().gesture(QStringLiteral("wave"));
        // Without the friend, the spark or the wave there is nothing to send, so the entry goes
        // without a notice.
        if (!person || !spark || !wave) {
            drop(send.id);
            continue;
        }
        // Measured from the start of the tick: planned for Monday 10:00, a send still goes out at
        // Tuesday 10:00 sharp and is dropped a millisecond later. drop() emits `changed` for the
        // new notice as well.
        if (send.at.msecsTo(now) > kLatestSendMs) {
            _notice = QStringLiteral("A spark for ") + _state.displayName(*person)
                + QStringLiteral(" was planned for a time this computer was off, so it was not "
                                 "sent.");
            drop(send.id);
            continue;
        }
        QCoro::Task<bool> sending = _state.send(*person, *wave, spark, send.text);
        // `self` is tested first, as the members are gone if the store was destroyed meanwhile. A
        // failed send stays in the plan with those after it, and the next tick begins with it
        // again.
        const bool sent = co_await std::move(sending);
        // Another account's plan is not this tick's to send.
        if (!self || _userId != account || !sent)
            co_return;
        drop(send.id);
    }
}

void ScheduledSendStore::load()
{
    std::optional<QString> userId;
    if (const auto &snapshot = _state.snapshot())
        userId = snapshot->profile.id();
    // This runs on each change of the state. Without the return, a change that keeps the user
    // would reread the plan and lose one that has no key to be stored under.
    if (userId == _userId)
        return;
    _userId = userId;
    // Signing out empties the list in memory without saving, so the stored plan is still there at
    // the next sign-in.
    _planned.clear();
    if (_userId)
        if (const std::optional<QString> key = storageKey(*_userId))
            _planned = readPlan(_prefs.string(*key).value_or(QStringLiteral("[]")));
    Q_EMIT changed();
}

void ScheduledSendStore::save()
{
    if (!_userId)
        return;
    // An id that cannot name a key keeps its plan for this run only.
    if (const std::optional<QString> key = storageKey(*_userId))
        _prefs.setString(*key, writePlan(_planned));
    Q_EMIT changed();
}

void ScheduledSendStore::drop(const QString &id)
{
    _planned.removeIf([&](const ScheduledSend &send) { return send.id == id; });
    save();
}

} // namespace df
