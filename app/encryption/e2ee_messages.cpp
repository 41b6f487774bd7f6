// Sealing what the relay client sends, opening the sealed items of its replies in place, and
// re-sealing the user's own older moments that still lie in plain on the relay.

#include "encryption/e2ee.h"
#include "encryption/e2ee_support.h"

#include <cmath>
#include <df_api/relay_client.h>
#include <df_core/async.h>
#include <df_crypto/envelope.h>

namespace df {

using crypto::PublicKeys;
using namespace e2ee_support;

namespace {

// Stands in for the duration when a surprise comes without a usable whole number, both on opening
// and on sealing history.
constexpr int kSparkSeconds = 4;
// Numbers from peers become integers only within what a double holds exactly.
constexpr double kLargestWhole = 9007199254740992.0;

// Gives a number only when it is finite, has no fraction and lies within the limit above: 4 and
// 4.0 both give 4, while 4.5, "4" and a missing field give nothing.
std::optional<long long> wholeNumber(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    // These tests must come before the cast below, since casting a double that is not finite or
    // does not fit a long long is undefined.
    if (!std::isfinite(value) || std::trunc(value) != value || std::abs(value) > kLargestWhole)
        return std::nullopt;
    return found->is_number_integer() ? found->get<long long>() : static_cast<long long>(value);
}

// An explicit null counts as no envelope. An envelope of a wrong type, such as a string, does
// count, so that item is neither opened by _openMoment nor queued by _noteHistory.
bool hasEnvelope(const Json &item)
{
    const auto found = item.find("envelope");
    return found != item.end() && !found->is_null();
}

// The JSON library works on UTF-8 std::string, which is what toStdString yields, so text passes
// through here before it is stored in a Json.
std::string key(const QString &text)
{
    return text.toStdString();
}

} // namespace

// Sealing

QCoro::Task<std::optional<Json>>
E2ee::_seal(QString itemId, QString targetId, QStringList readerIds, Json payload)
{
    if (!_keys || _userId.isEmpty() || !ready())
        co_return std::nullopt;
    QStringList missing;
    for (const QString &reader : readerIds) {
        if (!_directory.current(reader))
            missing.append(reader.toUpper());
    }
    if (!missing.isEmpty()) {
        // Someone may have published keys since the last look; ask again, but not for every
        // message to a friend who has none.
        const Millis now = _clock.elapsed();
        // One reader who was never missed before, or whose last miss is at least
        // kMissingReaderInterval old, is enough to force the refresh for all of them.
        bool force = false;
        for (const QString &reader : missing) {
            const auto last = _lastMiss.constFind(reader);
            if (last == _lastMiss.cend() || now - *last >= kMissingReaderInterval)
                force = true;
        }
        for (const QString &reader : missing)
            _lastMiss.insert(reader, now);
        const Session session = _session();
        co_await _refreshDirectory(force);
        // The await lets other code run, so the session, the keys and the readiness checked at the
        // top may all have changed by now.
        if (!session.current() || !_keys || !ready())
            co_return std::nullopt;
    }
    QList<PublicKeys> readers;
    for (const QString &reader : readerIds) {
        std::optional<PublicKeys> keys = _directory.current(reader);
        if (!keys)
            co_return std::nullopt;
        readers.append(std::move(*keys));
    }
    // The user's own keys join last, so that the user's devices can open what they sent. Callers
    // therefore need not name the user as a reader.
    readers.append(_keys->publicKeys());
    // _open passes item, sender and target to crypto::open in this same order; the two places must
    // change together.
    co_return crypto::seal(payload, { itemId, _userId, targetId }, *_keys, readers, _random);
}

// The recipient is both the target and the only named reader.
QCoro::Task<std::optional<Json>> E2ee::sealDirect(Json payload, QString itemId, QString recipientId)
{
    const QStringList readers { recipientId };
    co_return co_await _seal(itemId, recipientId, readers, std::move(payload));
}

// Works only for circles whose members openReply has already recorded; for an unknown circle it
// gives nothing. A circle with no other member is sealed for the user alone.
QCoro::Task<std::optional<Json>> E2ee::sealCircle(QString circleId, Json payload, QString itemId)
{
    const auto members = _circleMembers.constFind(circleId.toUpper());
    if (members == _circleMembers.cend())
        co_return std::nullopt;
    QStringList readers;
    for (const QString &member : *members) {
        // _userId is compared with upper-cased ids throughout, so it has to be held in upper case
        // itself.
        if (member.toUpper() != _userId)
            readers.append(member);
    }
    co_return co_await _seal(itemId, circleId, readers, std::move(payload));
}

// Opening

QCoro::Task<std::optional<Json>>
E2ee::_open(QString itemId, Json envelope, QString targetId, QString senderId)
{
    // Upper-casing lets spellings of one id share an entry: item "ab1" with signature "xyz" is
    // kept under "AB1|xyz".
    const QString cacheKey
        = itemId.toUpper() + QLatin1Char('|') + textIn(envelope, "sig").value_or(QString());
    // Looked up before the keys are checked, so an item that was opened earlier needs no keys now.
    if (const auto cached = _opened.constFind(cacheKey); cached != _opened.cend())
        co_return *cached;
    if (!_keys)
        co_return std::nullopt;

    const Session session = _session();
    std::optional<Json> payload;
    std::exception_ptr failure;
    try {
        const QString signer = crypto::envelopeSigner(envelope);
        const std::optional<PublicKeys> senderKeys = co_await _keyOf(senderId, signer);
        if (!session.current() || !_keys)
            co_return std::nullopt;
        // Thrown so that an unknown sender takes the same way out as an envelope that does not
        // open: reported, and not cached.
        if (!senderKeys)
            throw std::runtime_error("the sender's keys are not in the key directory");
        payload = crypto::open({ itemId, senderId, targetId }, envelope, *_keys, *senderKeys);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure is reported, so nothing is printed or cached for a session that
    // has ended.
    if (!session.current())
        co_return std::nullopt;
    if (failure) {
        // Not cached: a later reply tries again, perhaps with the directory caught up.
        _diagnostics.print(QStringLiteral("Could not open message ") + itemId + QStringLiteral(": ")
                           + describe(failure));
        co_return std::nullopt;
    }
    _opened.insert(cacheKey, *payload);
    co_return payload;
}

// Rewrites the moment in place. The reference must outlive the awaits, which openReply ensures by
// holding the reply in its own frame. A moment without a target or an envelope object is left as
// it came.
QCoro::Task<> E2ee::_openMoment(Json &moment, bool direct, std::optional<QString> targetId)
{
    if (!moment.is_object() || !targetId)
        co_return;
    const auto found = moment.find("envelope");
    if (found == moment.end() || !found->is_object())
        co_return;
    const QPointer<E2ee> engine(this);
    const std::optional<Json> payload
        = co_await _open(textIn(moment, "id").value_or(QString()),
                         *found,
                         *targetId,
                         textIn(moment, "sender").value_or(QString()));
    // The engine may be destroyed during the await; from then on no member may be touched, and
    // _status is read below.
    if (!engine)
        co_return;

    moment["sealed"] = true;
    if (!payload) {
        // A locked moment still gets a gesture and a text, so it can be shown like others. The
        // text depends on whether linking this device could help.
        moment["locked"] = true;
        moment["gesture"] = "wave";
        moment["text"] = _status == E2eeStatus::needsLink ? kLinkToRead : kCouldNotOpen;
        co_return;
    }
    const std::optional<QString> gesture = textIn(*payload, "gesture");
    moment["gesture"] = gesture && !gesture->isEmpty() ? key(*gesture) : std::string("wave");
    moment["text"] = key(textIn(*payload, "text").value_or(QString()));
    // Circle moments end here; their tone, surprise and duration fields are not written.
    if (!direct)
        co_return;
    moment["tone"] = textIn(*payload, "tone") == QLatin1String("partner") ? "partner" : "friendly";
    const std::optional<QString> surprise = textIn(*payload, "surprise");
    if (surprise) {
        moment["surprise"] = key(*surprise);
        moment["duration"] = wholeNumber(*payload, "duration").value_or(kSparkSeconds);
    } else {
        // Written as null so that values the relay put beside the envelope do not survive as if
        // they had been sealed.
        moment["surprise"] = nullptr;
        moment["duration"] = nullptr;
    }
}

// Records circle members first, then opens both lists, then starts history sealing, and last opens
// a single moment. The order matters: sealing a circle's history needs the members recorded at the
// top.
QCoro::Task<> E2ee::openReply(std::shared_ptr<Json> reply)
{
    Json &r = *reply;
    if (!r.is_object())
        co_return;
    const QPointer<E2ee> engine(this);

    if (const auto circles = r.find("circles"); circles != r.end() && circles->is_array()) {
        for (const Json &circle : *circles) {
            const std::optional<QString> id = textIn(circle, "id");
            const auto members = id ? circle.find("members") : circle.end();
            if (!id || members == circle.end() || !members->is_array())
                continue;
            QStringList ids;
            // A member that is not a string is kept as its JSON text, so 42 becomes "42".
            for (const Json &member : *members)
                ids.append(member.is_string() ? QString::fromStdString(member.get<std::string>())
                                              : QString::fromStdString(member.dump()));
            _circleMembers.insert(id->toUpper(), ids);
        }
    }

    // The captures live in this lambda object and not in the coroutine's frame, so the lambda must
    // stay a named local that outlives each co_await on it.
    const auto openList = [this, &r, &engine](const char *list,
                                              const char *kind,
                                              bool direct,
                                              const char *target) -> QCoro::Task<> {
        const auto found = r.find(list);
        if (found == r.end() || !found->is_array())
            co_return;
        for (std::size_t i = 0; i < found->size(); ++i) {
            Json &moment = (*found)[i];
            if (!moment.is_object())
                continue;
            _noteHistory(moment, kind);
            co_await _openMoment(moment, direct, textIn(moment, target));
            // This leaves only the lambda; the callers below have to test the engine again for
            // themselves.
            if (!engine)
                co_return;
        }
    };
    co_await openList("moments", "direct", true, "recipient");
    if (!engine)
        co_return;
    co_await openList("groupMoments", "circle", false, "circle");
    if (!engine)
        co_return;

    // Detached so that the reply does not wait for uploads and pauses. It comes after both lists,
    // when their plain moments have been noted.
    if (!_pendingHistory.empty() && ready())
        detach(_sealHistory(), QStringLiteral("Sealing older messages"));

    // A recipient marks the moment as direct; otherwise its circle is the target. With neither,
    // _openMoment leaves it alone.
    if (const auto single = r.find("moment"); single != r.end() && single->is_object()) {
        const std::optional<QString> recipient = textIn(*single, "recipient");
        co_await _openMoment(
            *single, recipient.has_value(), recipient ? recipient : textIn(*single, "circle"));
    }
}

// Reminders are addressed to the user, so the target is the user's own id. Those without an
// envelope object keep their text.
QCoro::Task<> E2ee::openReminders(std::vector<std::shared_ptr<Json>> reminders)
{
    const QPointer<E2ee> engine(this);
    for (const std::shared_ptr<Json> &reminder : reminders) {
        Json &item = *reminder;
        if (!item.is_object())
            continue;
        const auto found = item.find("envelope");
        if (found == item.end() || !found->is_object())
            continue;
        const std::optional<Json> payload
            = co_await _open(textIn(item, "id").value_or(QString()),
                             *found,
                             _userId,
                             textIn(item, "from").value_or(QString()));
        if (!engine)
            co_return;
        const std::optional<QString> text = payload ? textIn(*payload, "text") : std::nullopt;
        item["text"] = text ? key(*text) : std::string(kReminderLocked);
    }
}

// History

void E2ee::_noteHistory(const Json &moment, const char *kind)
{
    if (hasEnvelope(moment) || _userId.isEmpty())
        return;
    const std::optional<QString> id = textIn(moment, "id");
    const std::optional<QString> gesture = textIn(moment, "gesture");
    if (!id || !gesture || gesture->isEmpty()
        || textIn(moment, "sender").value_or(QString()).toUpper() != _userId)
        return;
    Json copy = moment;
    copy["kind"] = kind;
    // Keyed by the upper-cased id, so a moment that appears in several replies replaces its entry
    // and is not queued twice.
    _pendingHistory[key(id->toUpper())] = std::move(copy);
}

// Seals at most kHistoryBatch queued moments per run, one after another. The flag keeps a second
// run from starting while this one is suspended.
QCoro::Task<> E2ee::_sealHistory()
{
    if (_sealingHistory)
        co_return;
    _sealingHistory = true;
    const Session session = _session();
    const std::shared_ptr<api::RelayClient> client = _client;

    // The ids are copied first because the queue can gain entries during the awaits and loses them
    // below, which would upset a loop running over it directly.
    std::vector<std::string> batch;
    for (const auto &[id, moment] : _pendingHistory.items()) {
        if (int(batch.size()) == kHistoryBatch)
            break;
        batch.push_back(id);
    }

    std::exception_ptr failure;
    try {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!ready())
                break;
            const auto entry = _pendingHistory.find(batch[i]);
            if (entry == _pendingHistory.end())
                continue;
            // A copy, since the entry may be replaced while this run waits.
            const Json moment = *entry;
            const QString id = textIn(moment, "id").value_or(QString());
            const bool direct = textIn(moment, "kind") == QLatin1String("direct");
            // at() throws on a missing field, but _noteHistory queues only moments that have a
            // gesture.
            Json payload = { { "gesture", moment.at("gesture") },
                             { "text", key(textIn(moment, "text").value_or(QString())) } };
            std::optional<Json> envelope;
            if (direct) {
                payload["tone"] = key(textIn(moment, "tone").value_or(QStringLiteral("friendly")));
                if (const std::optional<QString> surprise = textIn(moment, "surprise")) {
                    payload["surprise"] = key(*surprise);
                    payload["duration"] = wholeNumber(moment, "duration").value_or(kSparkSeconds);
                }
                const QString recipient = textIn(moment, "recipient").value_or(QString());
                const QStringList readers { recipient };
                envelope = co_await _seal(id, recipient, readers, std::move(payload));
            } else {
                envelope = co_await sealCircle(
                    textIn(moment, "circle").value_or(QString()), std::move(payload), id);
            }
            _ensure(session);
            // Not sealable yet (a reader without keys): stays for a later run.
            if (!envelope)
                continue;
            co_await client->sealHistory(*envelope,
                                         id,
                                         direct ? api::HistoryKind::direct
                                                : api::HistoryKind::circle,
                                         _calls.add());
            _ensure(session);
            // Removed only after the relay call has returned. If it throws, this moment and the
            // rest of the batch stay queued for a later run.
            _pendingHistory.erase(batch[i]);
            // The pause falls between uploads: none follows the last id, and an item skipped above
            // does not wait either.
            if (i + 1 < batch.size()) {
                co_await sleepFor(_clock, kHistoryPause);
                _ensure(session);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session.current())
        co_return;
    if (failure)
        _diagnostics.print(QStringLiteral("Could not seal older messages yet: ")
                           + describe(failure));
    _sealingHistory = false;
}

} // namespace df
