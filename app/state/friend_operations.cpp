// The friend operations of the central state: moments to a friend, friends and requests, chat
// preferences, finding people, reminders for friends, the selected friend, and the reads views
// list friends from.

#include "relay_call.h"
#include "social_text.h"

#include <algorithm>
#include <df_core/ids.h>
#include <df_core/text.h>

namespace df {
namespace {

using Relay = std::shared_ptr<api::RelayClient>;

QString requestNotice(const api::FriendRequest &request, api::RequestDecision decision)
{
    // There is no default label; cancel leaves the switch for the shared return at the end.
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

// The block's own reply holds no world: the world is read again after it.
QCoro::Task<api::Snapshot>
blockThenSync(Relay relay, QString personId, std::optional<QString> reason)
{
    // The parameters are taken by value, so they stay alive in the coroutine while it is
    // suspended. If the block throws, the sync below does not run and the failure reaches `call`.
    co_await relay->block(personId, std::move(reason));
    api::Snapshot world = co_await relay->sync();
    co_return world;
}

} // namespace

// Moments

QCoro::Task<bool>
AppState::send(api::Profile recipient, Gesture gesture, std::optional<Spark> spark, QString text)
{
    // The tone follows the partner flag as it stands when sending starts; a preference changed
    // during the request does not alter this moment.
    const api::MomentTone tone
        = isPartner(recipient) ? api::MomentTone::partner : api::MomentTone::friendly;
    std::optional<QString> sparkId;
    if (spark)
        sparkId = spark->id;
    // The lambda owns copies of all it needs, and it makes the moment's id only when `call` has
    // passed its refusals and starts the work.
    Work<void> work = [this,
                       gestureId = gesture.id,
                       to = recipient.id(),
                       message = momentMessage(text, gesture),
                       tone,
                       sparkId](Relay relay) {
        return relay->send(gestureId, newId(), to, message, tone, sparkId);
    };
    CallRules rules { .takesBusy = true, .clears = Clear::errorAndNotice };
    // This runs only on success, so the name is looked up then, with whatever nickname the
    // snapshot holds at that time.
    rules.notice = [this, recipient] {
        return QStringLiteral("Sent to ") + displayName(recipient) + QLatin1Char('.');
    };
    // Listeners get the user's own trimmed text, not the message built by `momentMessage`. The
    // signal goes out before `call` notifies the views.
    rules.onDone
        = [this, recipient, gesture, text] { Q_EMIT onSent(recipient, gesture, text.trimmed()); };
    const Called<void> sent = co_await call(std::move(rules), std::move(work));
    co_return sent.done();
}

QCoro::Task<> AppState::sendPlain(QString personId, QString text)
{
    // The moment goes out as a friendly wave without a spark, even when the person is the partner;
    // `isPartner` is not asked here.
    Work<void> work = [this, personId, message = plainMessage(text)](Relay relay) {
        return relay->send(QStringLiteral("wave"),
                           newId(),
                           personId,
                           message,
                           api::MomentTone::friendly,
                           std::nullopt);
    };
    // Busy is not taken, so this send neither waits for nor blocks one the user started, and a
    // failure leaves the error line as it was.
    CallRules rules { .showsError = false };
    const Called<void> sent = co_await call(std::move(rules), std::move(work));
    // The assistant's sends: its caller handles the failure.
    if (sent.outcome == OperationOutcome::notSignedIn)
        throw api::DfFailure(QStringLiteral("Sign in first."));
    // A call overtaken by a sign-out or a new sign-in throws nothing and ends quietly. Busy cannot
    // come back, because the rules do not take it.
    if (sent.outcome == OperationOutcome::failed)
        throw api::DfFailure(sent.problem);
}

// Friends and requests

QCoro::Task<> AppState::addFriend(QString typed)
{
    // The text is read once, before the call, so the request and the notice below rest on the same
    // kind of address.
    const FriendAddress address = readFriendAddress(typed, _auth.config().siteHost());
    Work<api::Snapshot> work = [address](Relay relay) {
        // Handle leaves the switch and is served by the return after it, which gives the lambda a
        // return on every path.
        switch (address.kind) {
        case FriendAddress::Kind::email:
            return relay->connectEmail(address.value);
        case FriendAddress::Kind::code:
            return relay->connectCode(address.value);
        case FriendAddress::Kind::handle:
            break;
        }
        return relay->connectHandle(address.value);
    };
    CallRules rules { .takesBusy = true, .clears = Clear::errorAndNotice };
    // Only a code counts as an invitation; an e-mail address and a handle both give the friend
    // request wording.
    rules.notice = [invitation = address.kind == FriendAddress::Kind::code] {
        return invitation ? QStringLiteral("Invitation sent.")
                          : QStringLiteral("Friend request sent.");
    };
    co_await call(std::move(rules), std::move(work));
}

QCoro::Task<bool> AppState::answerRequest(api::FriendRequest request, api::RequestDecision decision)
{
    Work<api::Snapshot> work
        = [id = request.id(), decision](Relay relay) { return relay->answerRequest(id, decision); };
    CallRules rules { .takesBusy = true, .clears = Clear::error };
    // The request is captured by value because the notice is built after the new snapshot has
    // replaced the one that listed it.
    rules.notice = [request, decision] { return requestNotice(request, decision); };
    const Called<api::Snapshot> answered = co_await call(std::move(rules), std::move(work));
    co_return answered.done();
}

QCoro::Task<bool> AppState::block(api::Profile person, std::optional<QString> reason)
{
    // The presence of a reason decides, not its text: an empty string still counts as a report,
    // while nullopt means a block alone.
    const bool reported = reason.has_value();
    Work<api::Snapshot> work = [id = person.id(), reason](Relay relay) {
        return blockThenSync(std::move(relay), id, reason);
    };
    // The name the user knows them by: the snapshot after the block no longer holds the
    // nickname the user gave.
    const QString name = displayName(person);
    CallRules rules { .takesBusy = true };
    rules.notice = [name, reported] {
        return name
            + (reported ? QStringLiteral(" is blocked and reported. Thank you for telling us.")
                        : QStringLiteral(" is blocked."));
    };
    // This runs once the synced snapshot is in place and before the announcement, so no view is
    // told of the change while the blocked person is still selected.
    rules.onDone = [this, id = person.id()] { unselect(id); };
    const Called<api::Snapshot> blocked = co_await call(std::move(rules), std::move(work));
    co_return blocked.done();
}

QCoro::Task<bool> AppState::unfriend(api::Profile person)
{
    Work<api::Snapshot> work = [id = person.id()](Relay relay) { return relay->disconnect(id); };
    // With no `clears` given, an error or notice already shown stays while this runs; a success
    // then replaces the notice.
    CallRules rules { .takesBusy = true };
    rules.notice = [this, person] {
        return QStringLiteral("You are no longer friends with ") + displayName(person)
            + QLatin1Char('.');
    };
    rules.onDone = [this, id = person.id()] { unselect(id); };
    const Called<api::Snapshot> ended = co_await call(std::move(rules), std::move(work));
    co_return ended.done();
}

void AppState::unselect(const QString &friendId)
{
    // No notify here: the callers run this as `onDone`, and `call` announces afterwards. A
    // different friend selected in the meantime stays selected.
    if (_selectedId && sameId(*_selectedId, friendId))
        _selectedId.reset();
}

// Chat preferences

QCoro::Task<bool> AppState::setNickname(api::Profile person, QString nickname)
{
    // Checked before the name, so someone signed out gets a plain false and no error line about
    // the nickname.
    if (!_relay)
        co_return false;
    // Friends see nicknames in their lists: refuse what would hide what the name says.
    if (const std::optional<QString> problem = nameProblem(nickname.trimmed())) {
        // `showError` announces by itself, and nothing has been sent at this point.
        showError(*problem);
        co_return false;
    }
    // The nickname is trimmed as it was for the check above, so the text that was checked is the
    // text that is sent.
    Work<api::Snapshot> work = [id = person.id(), nickname = nickname.trimmed()](Relay relay) {
        return relay->setNickname(id, nickname);
    };
    CallRules rules;
    const Called<api::Snapshot> saved = co_await call(std::move(rules), std::move(work));
    co_return saved.done();
}

QCoro::Task<> AppState::togglePin(api::Profile person)
{
    if (!_relay || !_snapshot)
        co_return;
    // The request carries both flags, so the one that is not being changed is read from the
    // snapshot and sent back as it is. With partner true and pinned false, this sends true and
    // true.
    const api::ChatPreference now = _snapshot->preference(person.id());
    co_await setPreference(std::move(person), now.partner, !now.pinned);
}

QCoro::Task<> AppState::setPartner(api::Profile person, bool partner)
{
    if (!_relay || !_snapshot)
        co_return;
    // The mirror of `togglePin`: here the pin is carried over, since leaving it out of the request
    // is not possible.
    const api::ChatPreference now = _snapshot->preference(person.id());
    co_await setPreference(std::move(person), partner, now.pinned);
}

QCoro::Task<> AppState::setPreference(api::Profile person, bool partner, bool pinned)
{
    Work<api::Snapshot> work = [id = person.id(), partner, pinned](Relay relay) {
        // Partner comes before pinned, both here and in this method's own parameters. Both are
        // bools, so swapping them would compile without complaint.
        return relay->setChatPreference(partner, pinned, id);
    };
    CallRules rules;
    co_await call(std::move(rules), std::move(work));
}

// People

QCoro::Task<QList<api::PersonResult>> AppState::findPeople(QString query)
{
    QString wanted = query.trimmed();
    // Only the first @ is removed, wherever it stands, so " @anna " and "an@na" both become
    // "anna".
    if (const qsizetype at = wanted.indexOf(QLatin1Char('@')); at >= 0)
        wanted.remove(at, 1);
    // The length is counted after the trimming and the @: "@al" has three characters but leaves
    // two, so it gives an empty list without a request.
    if (wanted.size() < 3)
        co_return {};
    Work<QList<api::PersonResult>> work
        = [wanted](Relay relay) { return relay->findPeople(wanted); };
    CallRules rules { .showsError = false };
    const Called<QList<api::PersonResult>> found = co_await call(std::move(rules), std::move(work));
    // A failure, a missing sign-in and an overtaken call also come back as an empty list, so the
    // caller cannot tell them from a search without matches.
    co_return found.value.value_or(QList<api::PersonResult> {});
}

// Reminders for friends

QCoro::Task<QList<api::FriendReminder>> AppState::friendReminders()
{
    Work<QList<api::FriendReminder>> work = [](Relay relay) { return relay->reminders(); };
    CallRules rules { .showsError = false };
    const Called<QList<api::FriendReminder>> listed
        = co_await call(std::move(rules), std::move(work));
    // As in `findPeople`, an empty list can also mean that the reminders could not be read.
    co_return listed.value.value_or(QList<api::FriendReminder> {});
}

QCoro::Task<std::optional<QString>>
AppState::remindFriend(api::Profile person, QDateTime due, QString reminderText, QString waveText)
{
    Work<void> work = [this, due, id = person.id(), reminderText](Relay relay) {
        return relay->remindFriend(due, id, newLowerId(), reminderText);
    };
    // The reminder screen shows the problem itself.
    CallRules rules { .showsError = false };
    const Called<void> reminded = co_await call(std::move(rules), std::move(work));
    // The returned text is the problem to show, and nullopt means there is none. An overtaken call
    // returns nullopt too, but leaves here, before the wave is sent.
    switch (reminded.outcome) {
    case OperationOutcome::notSignedIn:
        co_return kNotSignedIn;
    case OperationOutcome::failed:
        co_return reminded.problem;
    case OperationOutcome::done:
        break;
    case OperationOutcome::busy:
    case OperationOutcome::overtaken:
        co_return std::nullopt;
    }
    // The wave goes out only once the reminder is stored, and is skipped when the catalogue has no
    // such gesture. The result of `send` is not passed on: its failure goes to the error line, and
    // this method still returns nullopt, as the reminder itself was stored.
    if (std::optional<Gesture> wave = _catalogue.gesture(QStringLiteral("wave")))
        co_await send(person, *wave, std::nullopt, waveText);
    co_return std::nullopt;
}

QCoro::Task<> AppState::reminderDone(QString reminderId)
{
    // A failure goes unsaid: the reminder shows again at the next refresh.
    Work<void> work = [reminderId](Relay relay) { return relay->reminderDone(reminderId); };
    CallRules rules { .showsError = false };
    co_await call(std::move(rules), std::move(work));
}

// Selection

void AppState::select(QString friendId)
{
    // The same guard as in `selectCircle`: choosing the friend already open announces nothing,
    // unless there is a notice or an error to clear.
    if (_selectedId == friendId && !_selectedCircleId && _notice.isEmpty() && _error.isEmpty())
        return;
    _selectedId = std::move(friendId);
    _selectedCircleId.reset();
    _notice.clear();
    _error.clear();
    notify();
}

std::optional<api::Profile> AppState::selected() const
{
    if (!_selectedId)
        return std::nullopt;
    // The search covers current friends only, so an id whose person has left the connections gives
    // nullopt. Each call builds and sorts the whole friends list, so keep the result instead of
    // asking repeatedly in a loop.
    for (const api::Profile &person : friends()) {
        if (sameId(person.id(), *_selectedId))
            return person;
    }
    return std::nullopt;
}

// Reads

QList<api::Profile> AppState::friends() const
{
    if (!_snapshot)
        return {};
    // Holds the sort keys beside the person, so the preference and the nickname are looked up once
    // per friend and not at every comparison.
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
    // Pinned friends come first, then lower-cased display names in order: a pinned "Zoe" stands
    // before an unpinned "adam" and "Bea". Friends with equal keys keep the snapshot's order,
    // which the stable sort guarantees.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.key < b.key;
    });
    QList<api::Profile> sorted;
    // The loop takes a non-const reference so that each person can be moved out; `entries` is not
    // used again.
    for (Entry &entry : entries)
        sorted.append(std::move(entry.person));
    return sorted;
}

QString AppState::displayName(const api::Profile &person) const
{
    if (_snapshot) {
        const QString id = person.id();
        // The id is tried as given and then in upper case, because the keys are matched exactly:
        // "ab1" looks for "ab1", then "AB1". Without either, or without a snapshot, the person's
        // own name is used.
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
        // Moments that belong to a circle are left out, even between these two people;
        // `circleConversation` reads circle chats from `groupMoments`.
        if (moment.circleId())
            continue;
        const QString from = moment.sender();
        const QString to = moment.recipient();
        // Both directions are accepted, and both ends must match, so a moment between one of the
        // two and somebody else stays out.
        if ((sameId(from, them) && sameId(to, me)) || (sameId(from, me) && sameId(to, them)))
            moments.append(moment);
    }
    // Only dates are compared, so moments with the same date keep the snapshot's order; an
    // unstable sort could shuffle them between two reads.
    std::stable_sort(moments.begin(), moments.end(), [](const auto &a, const auto &b) {
        return a.date() < b.date();
    });
    return moments;
}

std::optional<api::Profile> AppState::personById(const QString &id) const
{
    if (!_snapshot)
        return std::nullopt;
    if (sameId(_snapshot->profile.id(), id))
        return _snapshot->profile;
    // The user's own profile was tried first; now friends, then people known through circles, and
    // the first match wins. Pointers avoid copying the two lists into the braces.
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
            // A request whose direction is neither "outgoing" nor "incoming" appears in neither of
            // the two lists.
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
    // Without a snapshot nobody is the partner, so `send` falls back to the friendly tone and
    // `gesturesFor` to the ordinary gestures.
    return _snapshot && _snapshot->preference(person.id()).partner;
}

QList<Gesture> AppState::gesturesFor(const api::Profile &person) const
{
    return _catalogue.gesturesFor(isPartner(person));
}

} // namespace df
