// Moving the account keys to a device that lacks them: by a link code that a device with the
// keys approves, or by the recovery key and the relay's backup.

#include "encryption/e2ee.h"
#include "encryption/e2ee_support.h"

#include <df_api/df_failure.h>
#include <df_api/relay_client.h>
#include <df_core/async.h>
#include <df_crypto/backup.h>
#include <df_crypto/crypto_failure.h>

namespace df {

using api::DeviceLinkAction;
using api::DfFailure;
using crypto::AccountKeys;
using crypto::CryptoFailure;
using namespace e2ee_support;

namespace {

constexpr int kNotKnown = 404;

// "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" from the 24 normalised characters.
QString displayForm(const QString &normalised)
{
    QStringList groups;
    for (qsizetype i = 0; i < normalised.size(); i += 4)
        groups.append(normalised.mid(i, 4));
    return groups.join(QLatin1Char('-'));
}

} // namespace

QCoro::Task<> E2ee::_waitForLink()
{
    const Session session = _session();
    const std::shared_ptr<api::RelayClient> client = _client;
    const crypto::LinkRequest request = crypto::LinkRequest::create(_random);
    _linkRequest = request;
    _linkCode = request.code();
    co_await client->deviceLink(DeviceLinkAction::create,
                                request.lookup(),
                                request.publicKeyText(),
                                std::nullopt,
                                _calls.add());
    _ensure(session);
    _set(E2eeStatus::needsLink);
    _startPolling();
}

void E2ee::_startPolling()
{
    _pollTimer->stop();
    _pollTimer->start(kLinkPollInterval);
}

void E2ee::_stopPolling()
{
    _pollTimer->stop();
}

QCoro::Task<> E2ee::_claim()
{
    if (!_linkRequest || _claiming)
        co_return;
    _claiming = true;
    const Session session = _session();
    const std::shared_ptr<api::RelayClient> client = _client;

    std::exception_ptr failure;
    bool inClaimCall = false;
    try {
        if (!_linkedKeys) {
            const crypto::LinkRequest request = *_linkRequest;
            inClaimCall = true;
            const api::SharedJson reply = co_await client->deviceLink(DeviceLinkAction::claim,
                                                                      request.lookup(),
                                                                      std::nullopt,
                                                                      std::nullopt,
                                                                      _calls.add());
            inClaimCall = false;
            _ensure(session);
            const auto payload = reply->find("payload");
            if (payload != reply->end() && payload->is_object()) {
                // The relay hands the payload over once: no claim may follow it.
                _stopPolling();
                _linkedKeys = request.receive(*payload);
            }
        }
        if (_linkedKeys)
            co_await _accept(*_linkedKeys);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session.current())
        co_return;
    _claiming = false;
    if (!failure)
        co_return;

    bool startOver = false;
    try {
        std::rethrow_exception(failure);
    } catch (const CryptoFailure &e) {
        // The payload does not open, or the keys are not the account's: the user needs to hear
        // it, and polling again would not help.
        _linkedKeys.reset();
        _stopPolling();
        _set(E2eeStatus::needsLink, e.message());
    } catch (const DfFailure &e) {
        if (inClaimCall && e.status() == kNotKnown)
            startOver = true;
        else if (_linkedKeys)
            _startPolling();
    } catch (...) {
        // Keys that arrived but could not be taken into use yet (the directory or the storage
        // failed) are tried again on the next tick; the relay will not hand them over twice.
        if (_linkedKeys)
            _startPolling();
    }
    if (startOver) {
        try {
            co_await _waitForLink();
        } catch (...) {
            // The old timer keeps running; its next claim finds the new lookup unknown too and
            // tries again.
        }
    }
}

QCoro::Task<> E2ee::_accept(AccountKeys keys)
{
    const Session session = _session();
    co_await _refreshDirectory(true);
    _ensure(session);
    if (!_directory.listed(_userId))
        throw std::runtime_error("The key directory did not list this account.");
    if (keys.publicKeys().id() != _serverKid())
        throw CryptoFailure(QStringLiteral("Those keys are not this account’s current keys."));
    co_await _storeKeys(keys);
    _ensure(session);
    _linkRequest.reset();
    _linkedKeys.reset();
    _linkCode.reset();
    _stopPolling();
    co_await _use(keys, false);
}

QCoro::Task<> E2ee::approveLink(QString typedCode)
{
    if (!_keys || !_client)
        throw DfFailure(QStringLiteral("This device is not set up for encrypted chats yet."));
    // Copies: this device's own state does not take part after this point.
    const AccountKeys keys = *_keys;
    const std::shared_ptr<api::RelayClient> client = _client;
    RandomSource &random = _random;

    const QString lookup = crypto::linkLookup(typedCode);
    const api::SharedJson found = co_await client->deviceLink(
        DeviceLinkAction::find, lookup, std::nullopt, std::nullopt, _calls.add());
    const std::optional<QString> temporaryKey = textIn(*found, "tempPub");
    if (!temporaryKey)
        throw CryptoFailure(QStringLiteral("bad link key"));
    Json payload = crypto::sendLink(keys, typedCode, *temporaryKey, random);
    co_await client->deviceLink(
        DeviceLinkAction::approve, lookup, std::nullopt, std::move(payload), _calls.add());
}

QCoro::Task<> E2ee::useRecoveryKey(QString typedKey)
{
    const std::shared_ptr<api::RelayClient> client = _client;
    if (!client)
        throw std::logic_error("End-to-end encryption is not running");
    const Session session = _session();
    const std::optional<Json> backup = co_await client->keyBackup(_calls.add());
    _ensure(session);
    if (!backup)
        throw DfFailure(QStringLiteral(
            "There is no backup for this account. Link from another device instead."));
    const AccountKeys keys = co_await crypto::unlockBackup(*backup, typedKey);
    _ensure(session);
    co_await _accept(keys);
    _ensure(session);

    const QString name = SecureKeyStore::recoveryName(_userId);
    co_await _store.write(name, displayForm(crypto::normalizeRecoveryKey(typedKey)));
    _ensure(session);
    _recoveryKey = co_await _store.read(name);
    _ensure(session);
    Q_EMIT changed();
}

} // namespace df
