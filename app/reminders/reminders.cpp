/*
 * Keeps the user's own and friends' reminders, moves each to the due list when its time comes, and
 * answers typed reminder commands. start() loads the stored state and sets the timers going; from
 * then on changes to the waiting lists end in schedule(), which arms one timer for the earliest
 * reminder. Own reminders live in the preferences; friends' are fetched and filtered by the ids
 * already handled. Listeners learn of changes through the changed signal.
 */
#include "reminders/reminders.h"

#include "frame/preferences.h"
#include "state/app_state.h"

#include <algorithm>
#include <cmath>
#include <df_core/async.h>
#include <df_core/json_limits.h>
#include <df_core/log.h>
#include <df_core/reminder_parse.h>
#include <df_motion/character/motion_budget.h>
#include <map>

namespace df {
namespace {

// Stored lists are small; anything larger was not written by us.
constexpr JsonLimits kStoredLimits { .maxBytes = 1024 * 1024, .maxDepth = 4 };
// Whole milliseconds beyond this are not a time (and not exact in a double).
constexpr double kLargestExact = 9007199254740992.0;

// A stored value in its text form, whatever its JSON type.
QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Reads milliseconds since the epoch, dropping a fraction: 1500.7 gives 1500. None for a value
// that is not a number, not finite or out of range, which load() treats as a damaged entry.
std::optional<QDateTime> storedTime(const Json &value)
{
    if (!value.is_number())
        return std::nullopt;
    const double ms = std::trunc(value.get<double>());
    if (!std::isfinite(ms) || std::abs(ms) > kLargestExact)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(ms));
}

// None when nothing is stored under the key, which is no error; a stored value that is not a list
// throws, and load() logs it.
std::optional<Json> storedList(Preferences &prefs, const QString &key)
{
    const std::optional<QString> stored = prefs.string(key);
    if (!stored)
        return std::nullopt;
    Json list = parseJson(stored->toUtf8(), kStoredLimits);
    if (!list.is_array())
        throw JsonError(JsonError::Kind::malformed, "not a list");
    return list;
}

// Counts the moments that belong to no circle, 0 without a snapshot; onState() compares this count
// to notice new ones.
int directMomentsIn(const AppState &state)
{
    const std::optional<api::Snapshot> &snapshot = state.snapshot();
    if (!snapshot)
        return 0;
    return int(std::count_if(snapshot->moments.begin(),
                             snapshot->moments.end(),
                             [](const api::Moment &m) { return !m.circleId(); }));
}

} // namespace

ReminderCenter::ReminderCenter(Preferences &prefs, AppState &state, Clock &clock, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
    , _state(state)
    , _clock(clock)
    , _dueTimer(clock.createTimer(this))
    , _refreshTimer(clock.createTimer(this))
    , _noticeTimer(clock.createTimer(this))
{
    _refreshTimer->setRepeating(true);
    connect(_dueTimer.get(), &Timer::timeout, this, &ReminderCenter::schedule);
    connect(_refreshTimer.get(), &Timer::timeout, this, [this] {
        detach(refresh(), QStringLiteral("Reminders: refresh"));
    });
    connect(_noticeTimer.get(), &Timer::timeout, this, [this] {
        _notice.reset();
        Q_EMIT changed();
    });
}

ReminderCenter::~ReminderCenter() = default;

// Must come before add(): a save before load() would overwrite the stored list with what is in
// memory. A second call does nothing. The moment count is taken before onState() is connected, so
// moments already there are not taken for new.
void ReminderCenter::start()
{
    if (_started)
        return;
    _started = true;
    load();
    _signedIn = _state.phase() == Phase::ready;
    _directMoments = directMomentsIn(_state);
    connect(&_state, &AppState::changed, this, &ReminderCenter::onState);
    connect(&_state, &AppState::onSignedIn, this, [this] {
        // The user who came sees their friends' reminders now, not at the next refresh; the
        // moments already there are no news.
        _signedIn = true;
        _directMoments = directMomentsIn(_state);
        _refreshTimer->start(kRefreshEvery);
        detach(refresh(), QStringLiteral("Reminders: refresh"));
    });
    connect(&_state, &AppState::onSignedOut, this, &ReminderCenter::forgetFriends);
    _refreshTimer->start(kRefreshEvery);
    detach(refresh(), QStringLiteral("Reminders: refresh"));
    schedule();
}

void ReminderCenter::load()
{
    _mine.clear();
    try {
        if (const std::optional<Json> list = storedList(_prefs, kStoredKey)) {
            for (const Json &entry : *list) {
                const std::optional<QDateTime> at = entry.is_object() && entry.contains("at")
                    ? storedTime(entry["at"])
                    : std::nullopt;
                // One damaged entry costs only itself: the next save would otherwise write the
                // list without every other reminder.
                if (!at) {
                    logLine(QStringLiteral("A stored reminder without a time was skipped"));
                    continue;
                }
                _mine.append({ textOf(entry.value("id", Json())),
                               textOf(entry.value("text", Json())),
                               *at,
                               std::nullopt });
            }
        }
        // The set answers lookups and the list keeps the order of handling, by which save() leaves
        // out the oldest.
        if (const std::optional<Json> list = storedList(_prefs, kHandledKey)) {
            for (const Json &id : *list) {
                const QString text = textOf(id);
                if (!_handled.contains(text)) {
                    _handled.insert(text);
                    _handledOrder.append(text);
                }
            }
        }
    } catch (const std::exception &problem) {
        logLine(QStringLiteral("The stored reminders could not be read: ")
                + QString::fromUtf8(problem.what()));
    }
}

void ReminderCenter::save()
{
    Json stored = Json::array();
    for (const Reminder &reminder : _mine)
        stored.push_back({ { "id", reminder.id.toStdString() },
                           { "at", reminder.at.toMSecsSinceEpoch() },
                           { "text", reminder.text.toStdString() } });
    _prefs.setString(kStoredKey, QString::fromStdString(stored.dump()));

    Json handled = Json::array();
    // Writes the newest kStoredHandled ids. With three more than that, first is 3 and the oldest
    // three are left out; with fewer, the difference is negative and max makes it 0.
    const qsizetype first = std::max<qsizetype>(0, _handledOrder.size() - kStoredHandled);
    for (qsizetype i = first; i < _handledOrder.size(); ++i)
        handled.push_back(_handledOrder[i].toStdString());
    _prefs.setString(kHandledKey, QString::fromStdString(handled.dump()));
}

// The sort is stable, so at equal times own reminders come before friends' and each group keeps
// its order.
QList<Reminder> ReminderCenter::upcoming() const
{
    QList<Reminder> all = _mine + _fromFriends;
    std::stable_sort(
        all.begin(), all.end(), [](const Reminder &a, const Reminder &b) { return a.at < b.at; });
    return all;
}

// Moves everything whose time has come to the due list, then sets the timer for the earliest one
// left. It has to follow a change to the waiting lists, because the timer is worked out from them
// here alone.
void ReminderCenter::schedule()
{
    _dueTimer->stop();
    const QDateTime now = _clock.now();

    QList<Reminder> fallen;
    for (const Reminder &reminder : upcoming())
        if (reminder.at <= now)
            fallen.append(reminder);
    for (const Reminder &reminder : fallen) {
        if (!_mine.removeOne(reminder))
            _fromFriends.removeOne(reminder);
        _due.append(reminder);
    }
    if (!fallen.isEmpty()) {
        motion::MotionBudget::instance().wake();
        save();
        for (const Reminder &reminder : fallen)
            if (onDue)
                onDue(reminder);
    }

    const QList<Reminder> ahead = upcoming();
    if (!ahead.isEmpty()) {
        // A wait longer than kLongestWait is cut short: if the timer then fires before anything is
        // due, schedule() simply waits again. kDueSlack comes on top of the cut wait.
        const qint64 until
            = std::clamp<qint64>(now.msecsTo(ahead.first().at), 0, kLongestWait.count());
        _dueTimer->start(Millis(until) + kDueSlack);
    }
    Q_EMIT changed();
}

// Replaces the friends' list with a freshly fetched one. The old list stays when no answer came or
// the sign-in changed during the wait, so it is cleared only after those checks.
QCoro::Task<> ReminderCenter::refresh()
{
    if (_state.phase() != Phase::ready)
        co_return;
    // The sign-in the fetch belongs to; held, so a later one can never share its address.
    const std::shared_ptr<api::RelayClient> signIn = _state.relay();
    const std::optional<QList<api::FriendReminder>> got
        = co_await whileAlive(this, [this] { return _state.friendReminders(); });
    if (!got)
        co_return;
    const QList<api::FriendReminder> &fetched = *got;
    // Answered after a sign-out or for another account: it says nothing about this one.
    if (_state.relay() != signIn)
        co_return;
    // A reminder already on a card must not be listed a second time, and a handled one may still
    // be in the answer because reminderDone() runs in the background.
    QSet<QString> waiting;
    for (const Reminder &reminder : _due)
        waiting.insert(reminder.id);
    _fromFriends.clear();
    for (const api::FriendReminder &item : fetched) {
        if (_handled.contains(item.id) || waiting.contains(item.id))
            continue;
        _fromFriends.append({ item.id, item.text, item.at, item.from });
    }
    schedule();
}

void ReminderCenter::add(Reminder reminder)
{
    _mine.append(std::move(reminder));
    save();
    schedule();
}

bool ReminderCenter::takeFromDue(const Reminder &reminder)
{
    return _due.removeOne(reminder);
}

// Records a friend's reminder as dealt with and reports it; own ones have no sender and need
// neither. The id is noted before the request starts, so a refresh meanwhile does not bring the
// reminder back. Nothing is saved here: snooze() does so through add(), done() by itself.
void ReminderCenter::handle(const Reminder &reminder)
{
    if (!reminder.from)
        return;
    if (!_handled.contains(reminder.id)) {
        _handled.insert(reminder.id);
        _handledOrder.append(reminder.id);
    }
    detach(_state.reminderDone(reminder.id), QStringLiteral("Reminders: done"));
}

// Puts a new own reminder in place of the due one, even for a friend's, so it is stored here and
// survives a sign-out. Id "a" snoozed at 5000 ms becomes "a-z5000".
void ReminderCenter::snooze(Reminder reminder)
{
    takeFromDue(reminder);
    handle(reminder);
    const QDateTime now = _clock.now();
    add({ reminder.id + QStringLiteral("-z") + QString::number(now.toMSecsSinceEpoch()),
          reminder.text,
          now.addMSecs(kSnoozeFor.count()),
          std::nullopt });
}

void ReminderCenter::done(Reminder reminder)
{
    takeFromDue(reminder);
    handle(reminder);
    save();
    Q_EMIT changed();
}

// False means the line is no reminder command; a command with a mistake still gives true, with the
// problem as the notice.
QCoro::Task<bool> ReminderCenter::command(QString line)
{
    if (!isReminderCommand(line))
        co_return false;
    const QDateTime now = _clock.now();

    // Display names first, then profile names: a profile name wins over another friend's equal
    // display name, and among equals the friend later in the list.
    std::map<QString, api::Profile> byName;
    QStringList names;
    const QList<api::Profile> friends = _state.friends();
    // A name met again replaces its person in the map but is not listed twice.
    const auto note = [&](const QString &name, const api::Profile &person) {
        if (byName.insert_or_assign(name, person).second)
            names.append(name);
    };
    for (const api::Profile &person : friends)
        note(_state.displayName(person), person);
    for (const api::Profile &person : friends)
        note(person.name(), person);

    const ReminderParse parsed = parseReminder(line, now, names);
    QString result;
    if (const auto *problem = std::get_if<ReminderProblem>(&parsed)) {
        result = problem->message;
    } else {
        const ReminderRequest request = std::get<ReminderRequest>(parsed);
        const QString when = reminderTime(request.at, now) + QStringLiteral(": ") + request.text;
        if (!request.friendName) {
            add({ QStringLiteral("me-") + QString::number(now.toMSecsSinceEpoch() * 1000),
                  request.text,
                  request.at,
                  std::nullopt });
            result = QStringLiteral("⏰ Reminder set for ") + when;
        } else {
            // at() throws for an unknown name, so the parser has to return one of the names it was
            // given.
            const api::Profile person = byName.at(*request.friendName);
            const QString told = QStringLiteral("⏰ I set a reminder for you at ") + when;
            // Two layers: the outer one is empty when the wait ended without an answer, the inner
            // one holds the text of a refusal and is empty on success.
            const std::optional<std::optional<QString>> answered
                = co_await whileAlive(this, [this, &person, &request, &told] {
                      return _state.remindFriend(person, request.at, request.text, told);
                  });
            if (!answered)
                co_return true;
            const std::optional<QString> &refused = *answered;
            result = refused ? *refused
                             : QStringLiteral("⏰ ") + _state.displayName(person)
                    + QStringLiteral(" will be reminded at ") + when;
        }
    }
    say(result);
    co_return true;
}

// Starting the timer again gives a new notice its full time, even when an older one is still
// showing.
void ReminderCenter::say(const QString &text)
{
    _notice = text;
    _noticeTimer->start(kNoticeStays);
    Q_EMIT changed();
}

void ReminderCenter::forgetFriends()
{
    // What friends set was for the user who left, the cards already due among it.
    _signedIn = false;
    _directMoments = 0;
    const bool listed = !_fromFriends.isEmpty();
    _fromFriends.clear();
    const qsizetype fallen
        = _due.removeIf([](const Reminder &reminder) { return reminder.from.has_value(); });
    // The timer may have been set for a friend's reminder, so it is worked out anew; own reminders
    // stay.
    if (listed || fallen > 0)
        schedule();
}

void ReminderCenter::onState()
{
    // A new direct moment may be the wave that comes with a friend's new reminder: fetch now
    // rather than at the next refresh.
    const int count = directMomentsIn(_state);
    if (!_signedIn || count == _directMoments)
        return;
    // Noted before the fetch, so the next change with the same count does not start another. A
    // count that went down also fetches.
    _directMoments = count;
    detach(refresh(), QStringLiteral("Reminders: refresh"));
}

} // namespace df
