// The social operations of the central state: moments, friends and requests, chat preferences,
// circles, reminders for friends, devices, people and the handle, and the reads views list from.

#include "app_state.h"
#include "social_text.h"

#include <algorithm>
#include <df_core/ids.h>
#include <df_core/text.h>

namespace df {
namespace {

const QString kNotSignedIn = QStringLiteral("You are not signed in.");

// Words the notice for a request that was just answered. The accept text names the request's
// sender, so it reads right for a request that came in. cancel leaves the switch by break and
// takes the last return, which also gives the function a value on every path.
QString requestNotice(const api::FriendRequest &request, api::RequestDecision decision)
{
    switch (decision) {
    case api::RequestDecision::accept:
        return QStringLiteral("You and ") + request.sender().name()
            + QStringLiteral(" are friends now ♡");
    case api::RequestDecision::decline:
        return QStringLiteral("Request declined.");
    case api::RequestDecision::cancel:
        break;
    }
    return QStringLiteral("Request cancelled.");
}

} // namespace

// Ends what begin() started. An operation makes one right after begin() returns true, so each way
// out, be it an early co_return, a failure or a foreign exception, clears busy. The destructor
// runs after the operation has written _notice or _error, so its single notify() publishes those
// together with the end of busy. That is why the operations holding a scope set these fields
// without notifying themselves.
class AppState::BusyScope
{
public:
    explicit BusyScope(Turn turn)
        : _turn(turn)
    { }
    ~BusyScope()
    {
        // A sign-out meanwhile has cleared busy already, and a new sign-in may own it now.
        if (_turn.current()) {
            _turn.state->_busy = false;
            _turn.state->notify();
        }
    }
    // A copy would end the same operation twice, and the second ending could clear a busy flag
    // that a later operation of the same turn had set.
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Turn _turn;
};

// Upper-case ids go to moments and new circles; reminders take newLowerId() instead.
QString AppState::newId()
{
    return newUuidUpper(_random);
}

QString AppState::newLowerId()
{
    return newUuidLower(_random);
}

// Claims the one slot that the busy operations share. On false nothing has changed, so the error
// and notice on screen stay. On true the caller must create a BusyScope, or busy stays set. There
// is no await between the test and the set, so two coroutines on the same thread cannot both get
// through.
bool AppState::begin(Clear clear)
{
    if (_busy || !_relay)
        return false;
    _busy = true;
    // Clear::none keeps both texts, Clear::error drops the error only, and Clear::errorAndNotice
    // drops both.
    if (clear != Clear::none)
        _error.clear();
    if (clear == Clear::errorAndNotice)
        _notice.clear();
    notify();
    return true;
}

// Moments

QCoro::Task<bool>
AppState::send(api::Profile recipient, Gesture gesture, std::optional<Spark> spark, QString text)
{
    if (!begin(Clear::errorAndNotice))
        co_return false;
    // Taken before the first await. After each await, current() tells whether this sign-in still
    // holds; if not, the state may belong to someone else and must not be written.
    const Turn here = turn();
    BusyScope busy(here);
    // A copy of the shared pointer, so the client outlives the request even if a sign-out resets
    // _relay while the reply is pending.
    const std::shared_ptr<api::RelayClient> relay = _relay;
    // The tone follows this user's own preference for the recipient in the snapshot, not anything
    // the caller passes in.
    const api::MomentTone tone
        = isPartner(recipient) ? api::MomentTone::partner : api::MomentTone::friendly;
    std::optional<QString> sparkId;
    if (spark)
        sparkId = spark->id;
    try {
        co_await relay->send(
            gesture.id, newId(), recipient.id(), momentMessage(text, gesture), tone, sparkId);
    } catch (const api::DfFailure &problem) {
        // The failure is told only to the sign-in that caused it. One that arrives after a
        // sign-out is dropped.
        if (here.current())
            _error = problem.message();
        co_return false;
    }
    if (!here.current())
        co_return false;
    _notice = QStringLiteral("Sent to ") + displayName(recipient) + QLatin1Char('.');
    // The signal goes out while busy is still set, since the scope ends later. A slot that
    // directly starts another busy operation is turned away by begin().
    Q_EMIT onSent(recipient, gesture, text.trimmed());
    co_return true;
}

QCoro::Task<bool> AppState::sendToCircle(api::FriendCircle circle, Gesture gesture, QString text)
{
    // Follows the same steps as send(), but a circle moment carries no tone and no spark, and
    // onSent is not emitted for it.
    if (!begin(Clear::errorAndNotice))
        co_return false;
    const Turn here = turn();
    BusyScope busy(here);
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        co_await relay->sendCircle(circle.id(), gesture.id, newId(), momentMessage(text, gesture));
    } catch (const api::DfFailure &problem) {
        if (here.current())
            _error = problem.message();
        co_return false;
    }
    if (!here.current())
        co_return false;
    _notice = QStringLiteral("Sent to ") + circle.name() + QLatin1Char('.');
    co_return true;
}

QCoro::Task<> AppState::sendPlain(QString personId, QString text)
{
    // Unlike send(), this neither claims busy nor touches _error or _notice: being signed out and
    // a failing request both reach the awaiting caller as an exception, which it must handle. With
    // no state written after the await, no turn is needed.
    if (!_relay)
        throw api::DfFailure(QStringLiteral("Sign in first."));
    const std::shared_ptr<api::RelayClient> relay = _relay;
    co_await relay->send(QStringLiteral("wave"),
                         newId(),
                         personId,
                         plainMessage(text),
                         api::MomentTone::friendly,
                         std::nullopt);
}

void AppState::preview(Spark spark, api::Profile sender, QString text)
{
    // An unset sparksAllowed hook counts as permission.
    if (!sparksAllowed || sparksAllowed()) {
        // Must be read before the append: the braces are evaluated from left to right, so sender
        // has already been moved from by the time the last element is reached.
        const bool partner = isPartner(sender);
        _shows.append({ std::move(spark), std::move(text), std::move(sender), partner });
    } else {
        _error = QStringLiteral("Turn off Work mode or allow sparks in Settings to preview one.");
    }
    notify();
}

// Friends, requests and chat preferences

QCoro::Task<> AppState::addFriend(QString typed)
{
    if (!begin(Clear::errorAndNotice))
        co_return;
    const Turn here = turn();
    BusyScope busy(here);
    const std::shared_ptr<api::RelayClient> relay = _relay;
    // Sorts the typed text into an e-mail address, an invitation code or a handle; the kind then
    // picks both the request and the wording of the notice.
    const FriendAddress address = readFriendAddress(typed, _auth.config().siteHost());
    try {
        // The chosen call gets a name before it is awaited. Whatever is neither e-mail nor code
        // goes out as a handle.
        QCoro::Task<api::Snapshot> call = address.kind == FriendAddress::Kind::email
            ? relay->connectEmail(address.value)
            : address.kind == FriendAddress::Kind::code ? relay->connectCode(address.value)
                                                        : relay->connectHandle(address.value);
        api::Snapshot reply = co_await std::move(call);
        if (!here.current())
            co_return;
        _snapshot = std::move(reply);
        _notice = address.kind == FriendAddress::Kind::code
            ? QStringLiteral("Invitation sent.")
            : QStringLiteral("Friend request sent.");
    } catch (const api::DfFailure &problem) {
        if (here.current())
            _error = problem.message();
    }
}

// Shared ending of the operations whose reply is a whole new snapshot. True means the snapshot was
// replaced and the turn still held. False means either a failure, with _error set, or an overtaken
// turn, with nothing touched; a caller that must tell them apart asks here.current(). It does not
// notify: that is left to the caller or its BusyScope.
QCoro::Task<bool> AppState::takeSnapshot(Turn here, QCoro::Task<api::Snapshot> call)
{
    try {
        api::Snapshot reply = co_await std::move(call);
        if (!here.current())
            co_return false;
        _snapshot = std::move(reply);
        co_return true;
    } catch (const api::DfFailure &problem) {
        if (here.current())
            _error = problem.message();
        co_return false;
    }
}

QCoro::Task<bool> AppState::answerRequest(api::FriendRequest request, api::RequestDecision decision)
{
    // Only the error is cleared at the start. An older notice stays until the answer succeeds and
    // requestNotice() replaces it.
    if (!begin(Clear::error))
        co_return false;
    const Turn here = turn();
    BusyScope busy(here);
    const std::shared_ptr<api::RelayClient> relay = _relay;
    if (!co_await takeSnapshot(here, relay->answerRequest(request.id(), decision)))
        co_return false;
    _notice = requestNotice(request, decision);
    co_return true;
}

QCoro::Task<bool> AppState::block(api::Profile person, std::optional<QString> reason)
{
    if (!begin(Clear::none))
        co_return false;
    const Turn here = turn();
    BusyScope busy(here);
    const std::shared_ptr<api::RelayClient> relay = _relay;
    // The presence of a reason makes it a report, so an empty string still counts as one and only
    // std::nullopt is a plain block.
    const bool reported = reason.has_value();
    try {
        co_await relay->block(person.id(), std::move(reason));
        if (!here.current())
            co_return false;
        // The block call's result is not used as a snapshot, so a sync fetches the new state. This
        // second await needs its own turn check before the snapshot is stored.
        api::Snapshot reply = co_await relay->sync();
        if (!here.current())
            co_return false;
        _snapshot = std::move(reply);
    } catch (const api::DfFailure &problem) {
        if (here.current())
            _error = problem.message();
        co_return false;
    }
    if (!here.current())
        co_return false;
    // Otherwise the selection would go on naming the person just blocked. The comparison comes
    // after the awaits, so a selection made in the meantime is respected.
    if (_selectedId && sameId(*_selectedId, person.id()))
        _selectedId.reset();
    // displayName() now reads the snapshot that has just arrived: a nickname appears only if it is
    // still in there, and otherwise the name from the passed profile is used.
    _notice = displayName(person)
        + (reported ? QStringLiteral(" is blocked and reported. Thank you for telling us.")
                    : QStringLiteral(" is blocked."));
    co_return true;
}

QCoro::Task<bool> AppState::unfriend(api::Profile person)
{
    if (!begin(Clear::none))
        co_return false;
    const Turn here = turn();
    BusyScope busy(here);
    const std::shared_ptr<api::RelayClient> relay = _relay;
    // The reply is already the snapshot after the parting, so unlike block() no separate sync is
    // needed.
    if (!co_await takeSnapshot(here, relay->disconnect(person.id())))
        co_return false;
    if (_selectedId && sameId(*_selectedId, person.id()))
        _selectedId.reset();
    _notice = QStringLiteral("You are no longer friends with ") + displayName(person)
        + QLatin1Char('.');
    co_return true;
}

QCoro::Task<bool> AppState::setNickname(api::Profile person, QString nickname)
{
    // Does not go through begin(), so it can run beside a busy operation and has to notify by
    // itself.
    if (!_relay)
        co_return false;
    // Friends see nicknames in their lists: refuse what would hide what the name says.
    if (const std::optional<QString> problem = nameProblem(nickname.trimmed())) {
        _error = *problem;
        notify();
        co_return false;
    }
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    const bool saved
        = co_await takeSnapshot(here, relay->setNickname(person.id(), nickname.trimmed()));
    // saved alone cannot tell a failure from an overtaken turn. Past this check the notify()
    // serves both results: the new nickname or the error text.
    if (!here.current())
        co_return false;
    notify();
    co_return saved;
}

QCoro::Task<> AppState::togglePin(api::Profile person)
{
    if (!_relay || !_snapshot)
        co_return;
    // The request carries both flags at once, so the one that is not being changed is read from
    // the snapshot and sent back as it is. With partner true and pinned false, toggling sends true
    // and true.
    const api::ChatPreference now = _snapshot->preference(person.id());
    co_await setPreference(std::move(person), now.partner, !now.pinned);
}

QCoro::Task<> AppState::setPartner(api::Profile person, bool partner)
{
    if (!_relay || !_snapshot)
        co_return;
    // The mirror of togglePin(): partner is the new value and pinned is carried over.
    const api::ChatPreference now = _snapshot->preference(person.id());
    co_await setPreference(std::move(person), partner, now.pinned);
}

QCoro::Task<> AppState::setPreference(api::Profile person, bool partner, bool pinned)
{
    // Relies on its callers for a signed-in state: togglePin() and setPartner() check _relay
    // before they get here, and it is dereferenced below without another test.
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    co_await takeSnapshot(here, relay->setChatPreference(partner, pinned, person.id()));
    if (here.current())
        notify();
}

QCoro::Task<bool> AppState::saveProfile(Json changes)
{
    // The snapshot is required as well as the client, because the current profile is sent along
    // with the changes.
    if (!_relay || !_snapshot)
        co_return false;
    // The name is checked only when the changes hold one as a string; changes to other fields pass
    // without this test.
    if (const auto name = changes.find("name"); name != changes.end() && name->is_string()) {
        const QString typed = QString::fromStdString(name->get<std::string>());
        if (const std::optional<QString> problem = nameProblem(typed)) {
            _error = *problem;
            notify();
            co_return false;
        }
    }
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    // Cleared without a notify, so the old error leaves the screen with the notify() after the
    // reply, unless something else notifies first.
    _error.clear();
    const bool saved
        = co_await takeSnapshot(here, relay->saveProfile(_snapshot->profile, std::move(changes)));
    if (!here.current())
        co_return false;
    notify();
    co_return saved;
}

// Circles

QCoro::Task<bool>
AppState::saveCircle(std::optional<QString> id, QStringList memberIds, QString name)
{
    if (!begin(Clear::error))
        co_return false;
    const Turn here = turn();
    BusyScope busy(here);
    // No id means a new circle. The id is settled here rather than read from the reply, so the
    // same value can select the circle once it is saved.
    const QString savedId = id.value_or(newId());
    // Started as an array on purpose: a default Json is null, and an empty member list would then
    // be sent as null instead of [].
    Json members = Json::array();
    for (const QString &member : memberIds)
        members.push_back(member.toStdString());
    // A list of pairs that each begin with a string becomes a JSON object, here with the keys id,
    // name and members.
    Json circle = { { "id", savedId.toStdString() },
                    { "name", name.trimmed().toStdString() },
                    { "members", std::move(members) } };
    const std::shared_ptr<api::RelayClient> relay = _relay;
    if (!co_await takeSnapshot(here, relay->saveCircle(std::move(circle))))
        co_return false;
    // At most one of the two selections is set: choosing a circle drops the friend, as
    // selectCircle() does.
    _selectedCircleId = savedId;
    _selectedId.reset();
    co_return true;
}

QCoro::Task<> AppState::leaveCircle(api::FriendCircle circle)
{
    if (!begin(Clear::none))
        co_return;
    const Turn here = turn();
    BusyScope busy(here);
    const std::shared_ptr<api::RelayClient> relay = _relay;
    const QString id = circle.id();
    // The await comes first in the condition, so the selection is compared as it stands after the
    // reply. If the user has opened another circle by then, that one stays selected.
    if (co_await takeSnapshot(here, relay->removeCircle(id)) && _selectedCircleId
        && sameId(*_selectedCircleId, id))
        _selectedCircleId.reset();
}

// Selection

void AppState::select(QString friendId)
{
    // Returns early only if nothing at all would change. Selecting the same friend again still
    // clears a notice or error left on the screen.
    if (_selectedId == friendId && !_selectedCircleId && _notice.isEmpty() && _error.isEmpty())
        return;
    _selectedId = std::move(friendId);
    _selectedCircleId.reset();
    _notice.clear();
    _error.clear();
    notify();
}

void AppState::selectCircle(QString circleId)
{
    // The same rule as in select(), with the two selections swapped.
    if (_selectedCircleId == circleId && !_selectedId && _notice.isEmpty() && _error.isEmpty())
        return;
    _selectedCircleId = std::move(circleId);
    _selectedId.reset();
    _notice.clear();
    _error.clear();
    notify();
}

// Looks the stored id up anew on each call, so the profile comes from the current snapshot. The
// result is empty when the selected person is no longer among the connections, even though
// _selectedId is still set.
std::optional<api::Profile> AppState::selected() const
{
    if (!_selectedId)
        return std::nullopt;
    for (const api::Profile &person : friends()) {
        if (sameId(person.id(), *_selectedId))
            return person;
    }
    return std::nullopt;
}

std::optional<api::FriendCircle> AppState::selectedCircle() const
{
    // A selected id whose circle has left the snapshot likewise gives no result, so callers must
    // not take a set id as proof of a circle.
    if (!_snapshot || !_selectedCircleId)
        return std::nullopt;
    for (const api::FriendCircle &circle : _snapshot->circles) {
        if (sameId(circle.id(), *_selectedCircleId))
            return circle;
    }
    return std::nullopt;
}

// Reminders for friends

QCoro::Task<QList<api::FriendReminder>> AppState::friendReminders()
{
    // Being signed out, a failed request and having no reminders all give the same empty list, and
    // no error is shown.
    if (!_relay)
        co_return {};
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        co_return co_await relay->reminders();
    } catch (const api::DfFailure &) { }
    co_return {};
}

QCoro::Task<std::optional<QString>>
AppState::remindFriend(api::Profile person, QDateTime due, QString reminderText, QString waveText)
{
    // The result is the error text for the caller to show, and std::nullopt means there is none.
    // _error is not used for the reminder itself.
    if (!_relay)
        co_return kNotSignedIn;
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        co_await relay->remindFriend(due, person.id(), newLowerId(), reminderText);
    } catch (const api::DfFailure &problem) {
        co_return problem.message();
    }
    // Overtaken by a sign-out: no message, and above all no wave sent from whatever account is
    // signed in now.
    if (!here.current())
        co_return std::nullopt;
    // The wave is an extra. Its result is ignored, so the reminder counts as set even if send() is
    // refused because another operation is busy; a failure of the sending itself lands in _error.
    if (std::optional<Gesture> wave = _catalogue.gesture(QStringLiteral("wave")))
        co_await send(person, *wave, std::nullopt, waveText);
    co_return std::nullopt;
}

QCoro::Task<> AppState::reminderDone(QString reminderId)
{
    if (!_relay)
        co_return;
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        co_await relay->reminderDone(reminderId);
    } catch (const api::DfFailure &) {
        // The reminder shows again at the next refresh; nothing to tell the user.
    }
}

// Devices, people and the handle

QCoro::Task<std::optional<api::DeviceList>> AppState::devices()
{
    // Here std::nullopt means the list could not be had, which stays distinct from a list that was
    // loaded and is empty.
    if (!_relay)
        co_return std::nullopt;
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        co_return co_await relay->devices();
    } catch (const api::DfFailure &) { }
    co_return std::nullopt;
}

QCoro::Task<OperationOutcome> AppState::removeDevice(QString deviceId)
{
    if (!_relay)
        co_return OperationOutcome::notSignedIn;
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        co_await relay->removeDevice(deviceId);
    } catch (const api::DfFailure &problem) {
        // An overtaken failure is reported as overtaken, not failed, because its message was not
        // stored for anyone to see.
        if (!here.current())
            co_return OperationOutcome::overtaken;
        _error = problem.message();
        notify();
        co_return OperationOutcome::failed;
    }
    // Nothing is stored or notified on success, so a view that shows the devices has to load them
    // again.
    co_return here.current() ? OperationOutcome::done : OperationOutcome::overtaken;
}

QCoro::Task<QList<api::PersonResult>> AppState::findPeople(QString query)
{
    QString wanted = query.trimmed();
    // Drops the first @ wherever it stands, so "@mia" searches for "mia".
    if (const qsizetype at = wanted.indexOf(QLatin1Char('@')); at >= 0)
        wanted.remove(at, 1);
    // The length is taken after the @ is gone: "@mi" leaves two characters and returns empty
    // without a request, while "@mia" leaves three and is sent.
    if (wanted.size() < 3 || !_relay)
        co_return {};
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        co_return co_await relay->findPeople(wanted);
    } catch (const api::DfFailure &) { }
    co_return {};
}

QCoro::Task<std::optional<QString>> AppState::setHandle(QString handle)
{
    if (!_relay)
        co_return kNotSignedIn;
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        QString stored = co_await relay->setHandle(handle.trimmed());
        if (!here.current())
            co_return std::nullopt;
        // Keeps the handle as the server returned it, not as it was typed.
        _handle = std::move(stored);
    } catch (const api::DfFailure &problem) {
        // The text goes back to the caller and _handle keeps its former value. A std::nullopt
        // result means saved or overtaken.
        co_return problem.message();
    }
    notify();
    co_return std::nullopt;
}

QCoro::Task<> AppState::loadHandle()
{
    // Signed out, so a handle left from before is forgotten at once.
    if (!_relay) {
        _handle.reset();
        notify();
        co_return;
    }
    const Turn here = turn();
    const std::shared_ptr<api::RelayClient> relay = _relay;
    try {
        std::optional<QString> loaded = co_await relay->myHandle();
        if (!here.current())
            co_return;
        // An empty reply is stored too and clears the handle, whereas a failed request below
        // leaves the known one in place.
        _handle = std::move(loaded);
    } catch (const api::DfFailure &) {
        co_return;
    }
    notify();
}

// Reads

QList<api::Profile> AppState::friends() const
{
    if (!_snapshot)
        return {};
    // The sort keys are worked out once per person, so the comparisons need no repeated preference
    // and nickname lookups.
    struct Entry
    {
        bool pinned;
        QString key;
        api::Profile person;
    };
    QList<Entry> entries;
    for (const api::Profile &person : _snapshot->connections)
        entries.append(
            { _snapshot->preference(person.id()).pinned, displayName(person).toLower(), person });
    // Pinned people come first, and each group is ordered by the lower-cased display name: a
    // pinned "Zoe" stands before "anna" and "Ben". The stable sort leaves people with equal keys
    // in snapshot order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.key < b.key;
    });
    QList<api::Profile> sorted;
    for (Entry &entry : entries)
        sorted.append(std::move(entry.person));
    return sorted;
}

// A nickname wins over the profile's own name. It is looked up under the id as given and then
// under its upper-case form, so "ab1" also finds an entry stored as "AB1".
QString AppState::displayName(const api::Profile &person) const
{
    if (_snapshot) {
        const QString id = person.id();
        const auto exact = _snapshot->nicknames.constFind(id);
        if (exact != _snapshot->nicknames.cend())
            return *exact;
        const auto upper = _snapshot->nicknames.constFind(id.toUpper());
        if (upper != _snapshot->nicknames.cend())
            return *upper;
    }
    return person.name();
}

QList<api::Moment> AppState::conversation(const api::Profile &person) const
{
    if (!_snapshot)
        return {};
    const QString me = _snapshot->profile.id();
    const QString them = person.id();
    QList<api::Moment> moments;
    for (const api::Moment &moment : _snapshot->moments) {
        // Moments that belong to a circle are left to circleConversation().
        if (moment.circleId())
            continue;
        const QString from = moment.sender();
        const QString to = moment.recipient();
        // Both ends must match, in either direction. Testing one end alone would mix in moments
        // exchanged with other people.
        if ((sameId(from, them) && sameId(to, me)) || (sameId(from, me) && sameId(to, them)))
            moments.append(moment);
    }
    // Oldest first; moments with the same date keep their snapshot order.
    std::stable_sort(moments.begin(), moments.end(), [](const auto &a, const auto &b) {
        return a.date() < b.date();
    });
    return moments;
}

QList<api::CircleMoment> AppState::circleConversation(const api::FriendCircle &circle) const
{
    if (!_snapshot)
        return {};
    const QString id = circle.id();
    QList<api::CircleMoment> moments;
    for (const api::CircleMoment &moment : _snapshot->groupMoments) {
        if (sameId(moment.circleId(), id))
            moments.append(moment);
    }
    std::stable_sort(moments.begin(), moments.end(), [](const auto &a, const auto &b) {
        // Equal dates are settled by id, so the order does not depend on how the snapshot happens
        // to list them.
        if (a.date() != b.date())
            return a.date() < b.date();
        return a.id() < b.id();
    });
    return moments;
}

std::optional<api::Profile> AppState::personById(const QString &id) const
{
    if (!_snapshot)
        return std::nullopt;
    // The user's own profile is tried first, then the connections, then the people known through
    // circles; the first match wins.
    if (sameId(_snapshot->profile.id(), id))
        return _snapshot->profile;
    // The loop runs over pointers because an initializer list of the lists themselves would copy
    // them.
    for (const QList<api::Profile> *people : { &_snapshot->connections, &_snapshot->groupPeople }) {
        for (const api::Profile &person : *people) {
            if (sameId(person.id(), id))
                return person;
        }
    }
    return std::nullopt;
}

QList<api::FriendRequest> AppState::outgoingRequests() const
{
    QList<api::FriendRequest> requests;
    if (_snapshot) {
        for (const api::FriendRequest &request : _snapshot->requests) {
            // A request whose direction is neither outgoing nor incoming appears in neither of the
            // two lists.
            if (request.direction() == QLatin1String("outgoing"))
                requests.append(request);
        }
    }
    return requests;
}

QList<api::FriendRequest> AppState::incomingRequests() const
{
    QList<api::FriendRequest> requests;
    if (_snapshot) {
        for (const api::FriendRequest &request : _snapshot->requests) {
            if (request.direction() == QLatin1String("incoming"))
                requests.append(request);
        }
    }
    return requests;
}

bool AppState::isPartner(const api::Profile &person) const
{
    // Without a snapshot nobody is a partner, so send() falls back to the friendly tone and
    // gesturesFor() to the general set.
    return _snapshot && _snapshot->preference(person.id()).partner;
}

QList<Gesture> AppState::gesturesFor(const api::Profile &person) const
{
    return _catalogue.gesturesFor(isPartner(person));
}

QList<Gesture> AppState::circleGestures() const
{
    // A circle gets the set for people who are not partners, whoever its members are.
    return _catalogue.gesturesFor(false);
}

} // namespace df
