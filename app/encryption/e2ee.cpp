/*
 * Takes the engine from off to keys in use and back. start() ends the run before it, then
 * _startSteps() compares the stored keys with the relay's directory and uses them, makes new ones
 * or waits for a link; _use() is where the engine becomes the client's sealer. A step holds the
 * Session it began in and checks it after a wait, since stop() may have cleared the members
 * meanwhile. A failed start leaves the client and user set, so that _retry() can try again after a
 * growing delay.
 */
#include "encryption/e2ee.h"

#include "encryption/e2ee_support.h"

#include <QSet>
#include <algorithm>
#include <df_api/df_failure.h>
#include <df_api/relay_client.h>
#include <df_core/async.h>
#include <df_core/shared_result.h>
#include <df_crypto/backup.h>
#include <df_crypto/crypto_failure.h>
#include <df_crypto/safety_code.h>

namespace df {

using crypto::AccountKeys;
using crypto::PublicKeys;
using namespace e2ee_support;

namespace e2ee_support {

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const crypto::CryptoFailure &e) {
        return e.toString();
    } catch (...) {
        return messageOf(std::current_exception());
    }
}

// Rethrows to find the type, as an exception_ptr cannot be inspected. The catch for std::exception
// has to stay below the specific ones, or it would also take those derived from it.
QString messageOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const crypto::CryptoFailure &e) {
        return e.message();
    } catch (const crypto::FormatError &e) {
        return e.message();
    } catch (const api::DfFailure &e) {
        return e.message();
    } catch (const JsonError &) {
        // The parser quotes what it read, and that may be a stored key or a message.
        return QStringLiteral("the data is not well-formed JSON");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Empty for a non-object, a missing key or a value that is not a string.
std::optional<QString> textIn(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace e2ee_support

namespace {

// Failures of a start that are neither the relay's nor the crypto layer's.
class StartProblem : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

E2ee::E2ee(std::shared_ptr<SecureStorage> storage,
           Clock &clock,
           RandomSource &random,
           QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _random(random)
    , _store(std::move(storage))
    , _diagnostics(clock)
    , _pollTimer(clock.createTimer())
    , _retryTimer(clock.createTimer())
{
    _pollTimer->setRepeating(true);
    connect(_pollTimer.get(), &Timer::timeout, this, [this] {
        // A tick that finds a claim still running leaves it be.
        if (_linkRequest && !_claiming)
            detach(_claim(), QStringLiteral("Linking this device"));
    });
    connect(_retryTimer.get(), &Timer::timeout, this, &E2ee::_retry);
}

E2ee::~E2ee()
{
    _detach();
    // The calls still out end now and find their run over, instead of holding the client.
    _runs.next();
    _calls.pullAll();
}

// Static, because after a wait the engine may be gone and only the caller's own Session can be
// asked. The SessionEnded thrown here unwinds the step, and start() drops it because that session
// is no longer current.
void E2ee::_ensure(const Session &session)
{
    if (!session.current())
        throw SessionEnded();
}

bool E2ee::ready() const
{
    return _status == E2eeStatus::ready || _status == E2eeStatus::showRecoveryKey;
}

void E2ee::setOnKeyChange(std::function<void(const QString &)> onKeyChange)
{
    _onKeyChange = std::move(onKeyChange);
}

void E2ee::setOnWake(std::function<void()> onWake)
{
    _onWake = std::move(onWake);
}

// Life cycle

QCoro::Task<> E2ee::start(std::shared_ptr<api::RelayClient> client, QString userId, bool again)
{
    if (!client)
        throw std::invalid_argument("End-to-end encryption needs a relay client to start on");
    const QString user = userId.toUpper();
    // Ids are compared upper-cased, so the same user in another case counts as the same. A second
    // start for a running user and client does nothing; after a failure the status is off, and the
    // start goes ahead.
    if (user == _userId && client == _client && _status != E2eeStatus::off)
        co_return;
    // A retry passes again as true and keeps the count, so the delays grow; other starts go back
    // to the first delay.
    if (!again)
        _retryCount = 0;
    stop(again);

    client->expectE2ee();
    // The client may outlive the engine, so the callback holds a QPointer and answers unlocking
    // once the engine is gone.
    client->setLockState([engine = QPointer<E2ee>(this)] {
        const bool waitingForLink = engine && engine->_status == E2eeStatus::needsLink;
        return waitingForLink ? api::LockState::needsLink : api::LockState::unlocking;
    });
    _client = client;
    _userId = user;
    _set(E2eeStatus::starting);

    const Session session = _session();
    std::exception_ptr failure;
    try {
        co_await _startSteps(session);
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken attempt ends silently: its failure must not switch off the newer run.
    if (failure && session.current())
        _startFailed(failure);
}

// Stored keys are used as they are when the directory lists the same id, and published when it
// lists no current keys for the account. If it lists another id, they are put aside and the device
// waits for a link. With nothing stored, a listed id also means waiting for a link, and only an
// account without current keys gets new ones.
QCoro::Task<> E2ee::_startSteps(Session session)
{
    if (!_store.available())
        throw SecureStorageError("No secure storage is available on this computer.");
    // Forced, because stop() clears the directory but not _lastRefresh: within 60 s of an earlier
    // refresh an unforced call would return at once and leave the directory empty.
    co_await _refreshDirectory(true);
    _ensure(session);
    // A reply that leaves the account out says nothing about its keys: making new ones now
    // would replace keys the account may well have.
    if (!_directory.listed(_userId))
        throw StartProblem("The key directory did not list this account.");
    const std::optional<QString> serverKid = _serverKid();

    const std::optional<QString> stored = co_await _store.read(SecureKeyStore::keyName(_userId));
    _ensure(session);
    _recoveryKey = co_await _store.read(SecureKeyStore::recoveryName(_userId));
    _ensure(session);

    if (stored) {
        const AccountKeys keys = AccountKeys::deserialize(*stored);
        if (!serverKid || *serverKid == keys.publicKeys().id()) {
            co_await _use(keys, !serverKid);
            co_return;
        }
        // The account has moved on to other keys. These still open what was sealed to them, so
        // they are kept aside rather than deleted.
        co_await _keepAside(*stored);
        _ensure(session);
        // Removed only after the copy is written, so a failed write does not lose the keys.
        co_await _store.remove(SecureKeyStore::keyName(_userId));
        _ensure(session);
    }
    if (!serverKid)
        co_await _makeNewKeys();
    else
        co_await _waitForLink();
}

// Does not call stop(), which would clear the client and user that _retry() compares with and
// starts on again.
void E2ee::_startFailed(std::exception_ptr failure)
{
    _diagnostics.print(QStringLiteral("End-to-end encryption could not start yet: ")
                       + describe(failure));
    _detach();
    _offReason = messageOf(failure);
    _set(E2eeStatus::off);
    if (_client && !_userId.isEmpty())
        _scheduleRetry();
}

void E2ee::_scheduleRetry()
{
    // A count of 0 picks 5 s and 5 picks 300 s; from 6 on the position is clamped to 5, so the
    // delay stays at 300 s.
    const int position = std::clamp(_retryCount, 0, int(kRetryDelays.size()) - 1);
    ++_retryCount;
    _retryClient = _client;
    _retryUser = _userId;
    _retryTimer->stop();
    _retryTimer->start(kRetryDelays[position]);
}

// Goes on only if the engine is still off with the same client and user; otherwise a newer start
// or stop has taken over.
void E2ee::_retry()
{
    const std::shared_ptr<api::RelayClient> client = _retryClient.lock();
    if (!client || client != _client || _retryUser != _userId || _status != E2eeStatus::off)
        return;
    detach(start(client, _userId, true), QStringLiteral("Starting end-to-end encryption"));
}

// Ends the run and empties its state. _detach() has to come before _client.reset(), as it needs
// the client to take the sealer off. changed() is emitted even when the engine was off already.
void E2ee::stop(bool keepRetry)
{
    if (!keepRetry)
        _retryTimer->stop();
    _stopPolling();
    _detach();
    _runs.next();
    // After the run moved on: the stopped calls end as overtaken and change nothing.
    _calls.pullAll();
    _client.reset();
    _keys.reset();
    _kid.reset();
    _linkRequest.reset();
    _linkedKeys.reset();
    _linkCode.reset();
    _recoveryKey.reset();
    _userId.clear();
    _directory.clear();
    _refreshing.reset();
    _opened.clear();
    _circleMembers.clear();
    _pendingHistory = Json::object();
    _sealingHistory = false;
    _claiming = false;
    _offReason.reset();
    _set(E2eeStatus::off);
}

// A call without an error clears the earlier one. Both fields are set before the signal, so
// listeners that read them back see a matching pair.
void E2ee::_set(E2eeStatus status, std::optional<QString> error)
{
    _status = status;
    _error = std::move(error);
    Q_EMIT changed();
}

void E2ee::_detach()
{
    if (_client && _client->sealer() == this)
        _client->setSealer(nullptr);
}

std::optional<QString> E2ee::_serverKid() const
{
    const std::optional<PublicKeys> current = _directory.current(_userId);
    if (!current)
        return std::nullopt;
    return current->id();
}

// Keys

QCoro::Task<> E2ee::_use(AccountKeys keys, bool publish)
{
    const Session session = _session();
    const std::shared_ptr<api::RelayClient> client = _client;
    _keys = keys;
    _kid = keys.publicKeys().id();
    if (publish) {
        const Json record = keys.publicKeys().toJson();
        co_await client->publishKeys(
            *textIn(record, "enc"), *_kid, *textIn(record, "sig"), _calls.add());
        _ensure(session);
        co_await _refreshDirectory(true);
        _ensure(session);
    }
    // The sealer is set after publishing, so on a first start a failed publish leaves the client
    // without one.
    client->setSealer(this);
    _retryCount = 0;
    _opened.clear();
    // A full sync next, so everything sealed so far is fetched and opened at once.
    client->resetSync();
    if (_onWake)
        _onWake();
    // _makeNewKeys() has already set showRecoveryKey, which must stay until recoveryKeySaved().
    if (_status != E2eeStatus::showRecoveryKey)
        _set(E2eeStatus::ready);
}

// The order matters: the backup goes to the relay first, then the keys to secure storage, and
// publishing comes last. A failure before that leaves the directory as it was, so nobody seals to
// keys that have no backup.
QCoro::Task<> E2ee::_makeNewKeys()
{
    const Session session = _session();
    const std::shared_ptr<api::RelayClient> client = _client;
    if (!client)
        throw std::logic_error("End-to-end encryption is not running");
    const AccountKeys keys = AccountKeys::generate(_random);
    const QString recoveryKey = crypto::newRecoveryKey(_random);
    Json backup = co_await crypto::lockBackup(keys, recoveryKey, _random);
    _ensure(session);
    co_await client->saveKeyBackup(std::move(backup), _calls.add());
    _ensure(session);
    co_await _storeKeys(keys);
    _ensure(session);
    // Must follow _storeKeys(), which may move an older recovery key aside and delete this entry.
    // Written earlier, the new recovery key would itself be moved aside, under the old keys' id.
    co_await _store.write(SecureKeyStore::recoveryName(_userId), recoveryKey);
    _ensure(session);
    _recoveryKey = recoveryKey;
    // Quietly: the screens hear of it once the keys are in use.
    _status = E2eeStatus::showRecoveryKey;
    _error.reset();
    co_await _use(keys, true);
    _ensure(session);
    Q_EMIT changed();
}

QCoro::Task<> E2ee::_storeKeys(AccountKeys keys)
{
    const Session session = _session();
    const QString name = SecureKeyStore::keyName(_userId);
    const QString text = keys.serialize();
    // Whatever else is stored there (keys a locked keychain hid at start) is kept, not lost.
    const std::optional<QString> earlier = co_await _store.read(name);
    _ensure(session);
    // Equal text is left alone: putting it aside would also take away the recovery key that
    // belongs to these very keys.
    if (earlier && *earlier != text) {
        co_await _keepAside(*earlier);
        _ensure(session);
    }
    co_await _store.write(name, text);
}

// Copies the keys but moves the recovery key. The keys' own entry stays for the caller to remove
// or overwrite.
QCoro::Task<> E2ee::_keepAside(QString storedText)
{
    const Session session = _session();
    QString kid;
    try {
        kid = AccountKeys::deserialize(storedText).publicKeys().id();
    } catch (const std::exception &) {
        // Text that cannot be parsed has no key id, yet it is kept all the same.
        kid = QStringLiteral("unreadable");
    }
    co_await _store.write(SecureKeyStore::asideName(_userId, kid), storedText);
    _ensure(session);

    // The recovery key opens the backup of these keys only: it goes aside with them, so it is
    // never shown for keys it does not open.
    const QString recoveryName = SecureKeyStore::recoveryName(_userId);
    const std::optional<QString> recovery = co_await _store.read(recoveryName);
    _ensure(session);
    if (recovery) {
        co_await _store.write(SecureKeyStore::recoveryAsideName(_userId, kid), *recovery);
        _ensure(session);
        co_await _store.remove(recoveryName);
        _ensure(session);
    }
    _recoveryKey.reset();
}

// Drops the pending link, then replaces the keys. Fails with a logic_error when there is no
// client, as after stop().
QCoro::Task<> E2ee::startFresh()
{
    _stopPolling();
    _linkRequest.reset();
    _linkedKeys.reset();
    _linkCode.reset();
    co_await _makeNewKeys();
}

// The key directory

QCoro::Task<> E2ee::_refreshDirectory(bool force)
{
    if (!force && _lastRefresh && _clock.elapsed() - *_lastRefresh < kDirectoryInterval)
        co_return;
    // One request at a time, forced or not: a caller that comes while it runs waits for the same
    // result.
    if (_refreshing) {
        co_await SharedResult<>::wait(_refreshing);
        co_return;
    }
    const std::shared_ptr<api::RelayClient> client = _client;
    if (!client)
        throw std::logic_error("End-to-end encryption is not running");

    const Session session = _session();
    const auto refresh = std::make_shared<SharedResult<>>();
    _refreshing = refresh;
    std::exception_ptr failure;
    QStringList changed;
    // Whether someone's keys came or went: the screens show who chats are encrypted with.
    bool keyedChanged = false;
    try {
        const Json reply = co_await client->keys(_calls.add());
        if (session.current()) {
            // Noted before apply() changes the directory. A friend who had no current keys and now
            // has them gives false != true below, and the screens are told; the user's own id is
            // left out.
            QSet<QString> keyedBefore;
            for (const auto &item : reply.items()) {
                const QString id = QString::fromStdString(item.key()).toUpper();
                if (_directory.current(id))
                    keyedBefore.insert(id);
            }
            changed = _directory.apply(reply);
            // Set on success only, so a failed refresh does not hold back the next one.
            _lastRefresh = _clock.elapsed();
            for (const auto &item : reply.items()) {
                const QString id = QString::fromStdString(item.key()).toUpper();
                keyedChanged = keyedChanged
                    || (id != _userId
                        && keyedBefore.contains(id) != _directory.current(id).has_value());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The session is tested first because the engine may be gone. After a restart _refreshing may
    // hold the newer run's request, which must stay.
    if (session.current() && _refreshing == refresh)
        _refreshing.reset();
    if (failure) {
        refresh->fail(failure);
        std::rethrow_exception(failure);
    }
    refresh->succeed();
    if (!session.current())
        co_return;
    for (const QString &userId : changed) {
        if (userId != _userId && _onKeyChange)
            _onKeyChange(userId);
    }
    // The local list named changed hides the signal, hence the explicit this.
    if (keyedChanged || !changed.isEmpty())
        Q_EMIT this->changed();
}

// An unknown key id may simply be new, so the directory is fetched again and searched once more.
// Up to 10 s after the last refresh the answer is empty instead, which keeps a reply full of
// unknown ids from asking the relay for each of them.
QCoro::Task<std::optional<PublicKeys>> E2ee::_keyOf(QString userId, QString kid)
{
    if (std::optional<PublicKeys> keys = _directory.find(userId, kid))
        co_return keys;
    if (_lastRefresh && _clock.elapsed() - *_lastRefresh <= kMissingSenderInterval)
        co_return std::nullopt;
    const Session session = _session();
    co_await _refreshDirectory(true);
    _ensure(session);
    co_return _directory.find(userId, kid);
}

// For the screens

bool E2ee::isEncryptedWith(const QString &userId) const
{
    return ready() && _directory.current(userId).has_value();
}

std::optional<QString> E2ee::safetyCodeWith(const QString &userId) const
{
    const std::optional<PublicKeys> theirs = _directory.current(userId);
    if (!_keys || !theirs)
        return std::nullopt;
    return crypto::safetyCode(_keys->publicKeys(), *theirs);
}

// Acts in showRecoveryKey only, so a stray call cannot make an engine that is off look ready.
void E2ee::recoveryKeySaved()
{
    if (_status == E2eeStatus::showRecoveryKey)
        _set(E2eeStatus::ready);
}

} // namespace df
