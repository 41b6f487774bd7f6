#pragma once
// The end-to-end encryption engine of one running application. It owns the signed-in user's
// account keys (kept in secure storage), publishes their public half and keeps a copy of the
// relay's key directory, seals what the relay client sends, opens the sealed items of replies in
// place, re-seals the user's older plain moments, and links new devices to the account's keys.
// It attaches itself to the relay client as its sealer only while its keys are ready.

#include "encryption/diagnostics.h"
#include "encryption/key_directory.h"
#include "encryption/secure_key_store.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <df_api/message_sealer.h>
#include <df_core/clock.h>
#include <df_core/random_source.h>
#include <df_core/turns.h>
#include <df_core/waits.h>
#include <df_crypto/keys.h>
#include <df_crypto/link.h>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

namespace api {
class RelayClient;
}
template<typename T> class SharedResult;

enum class E2eeStatus { off, starting, needsLink, showRecoveryKey, ready };

class E2ee final : public QObject, public api::MessageSealer
{
    Q_OBJECT
public:
    static constexpr Millis kDirectoryInterval { 60000 };
    static constexpr Millis kMissingReaderInterval { 30000 };
    static constexpr Millis kMissingSenderInterval { 10000 };
    static constexpr Millis kLinkPollInterval { 3000 };
    static constexpr Millis kHistoryPause { 150 };
    static constexpr int kHistoryBatch = 40;
    // Start attempts after a failure: the n-th retry waits the n-th delay, the last one repeats.
    static constexpr std::array<Millis, 6> kRetryDelays { Millis(5000),   Millis(15000),
                                                          Millis(30000),  Millis(60000),
                                                          Millis(120000), Millis(300000) };

    // Timers and throttles run on `clock`, keys and codes come from `random`; both must outlive
    // the engine. A missing `storage` leaves the engine off, with the reason kept.
    E2ee(std::shared_ptr<SecureStorage> storage,
         Clock &clock,
         RandomSource &random = RandomSource::system(),
         QObject *parent = nullptr);
    ~E2ee() override;

    // Life cycle. start completes when the attempt has ended, whatever its outcome.
    QCoro::Task<>
    start(std::shared_ptr<api::RelayClient> client, QString userId, bool again = false);
    void stop(bool keepRetry = false);

    E2eeStatus status() const { return _status; }
    // Sealing, opening and history work only then.
    bool ready() const;
    // A message for the link step (a failed link claim).
    const std::optional<QString> &error() const { return _error; }
    // Why the engine is off after a failed start (damaged stored keys, no secure storage, the
    // relay out of reach); empty otherwise.
    const std::optional<QString> &offReason() const { return _offReason; }
    // The pending link request's code, display form "XXXX-XXXX-XX".
    const std::optional<QString> &linkCode() const { return _linkCode; }
    // The recovery key as kept in secure storage, display form.
    const std::optional<QString> &recoveryKey() const { return _recoveryKey; }
    const std::shared_ptr<api::RelayClient> &client() const { return _client; }
    // Upper-cased; empty while stopped.
    const QString &userId() const { return _userId; }
    const std::optional<crypto::AccountKeys> &keys() const { return _keys; }
    const std::optional<QString> &kid() const { return _kid; }
    int retryCount() const { return _retryCount; }
    bool sealingHistory() const { return _sealingHistory; }

    // Called with a friend's upper-cased id when the friend's current keys changed.
    void setOnKeyChange(std::function<void(const QString &)> onKeyChange);
    // Called when keys come into use, so the sync loop runs at once.
    void setOnWake(std::function<void()> onWake);

    // For the screens.
    // New keys in place of the account's current ones; what was sealed to the old keys stays
    // unreadable.
    QCoro::Task<> startFresh();
    bool isEncryptedWith(const QString &userId) const;
    // The safety code of the user's own keys and the friend's current keys.
    std::optional<QString> safetyCodeWith(const QString &userId) const;

    // Device linking and recovery. On a device that has the keys: seals them for the device
    // showing `typedCode`.
    QCoro::Task<> approveLink(QString typedCode);
    // On a device that lacks the keys: takes them from the relay's backup.
    QCoro::Task<> useRecoveryKey(QString typedKey);
    // Ends the one-time display of a new recovery key.
    void recoveryKeySaved();

    // MessageSealer.
    QCoro::Task<> openReply(std::shared_ptr<Json> reply) override;
    QCoro::Task<> openReminders(std::vector<std::shared_ptr<Json>> reminders) override;
    QCoro::Task<std::optional<Json>>
    sealDirect(Json payload, QString itemId, QString recipientId) override;
    QCoro::Task<std::optional<Json>>
    sealCircle(QString circleId, Json payload, QString itemId) override;

Q_SIGNALS:
    void changed();

private:
    // One signed-in run of the engine: a step that finds, after a wait, that the engine was
    // stopped or started again (or is gone) leaves everything to the newer run.
    using Session = Turns::Turn;
    Session _session() const { return _runs.now(); }
    static void _ensure(const Session &session);

    // Start and keys.
    QCoro::Task<> _startSteps(Session session);
    void _startFailed(std::exception_ptr failure);
    void _scheduleRetry();
    void _retry();
    QCoro::Task<> _use(crypto::AccountKeys keys, bool publish);
    QCoro::Task<> _makeNewKeys();
    QCoro::Task<> _storeKeys(crypto::AccountKeys keys);
    QCoro::Task<> _keepAside(QString storedText);
    void _set(E2eeStatus status, std::optional<QString> error = std::nullopt);
    void _detach();
    std::optional<QString> _serverKid() const;

    // The key directory.
    QCoro::Task<> _refreshDirectory(bool force);
    QCoro::Task<std::optional<crypto::PublicKeys>> _keyOf(QString userId, QString kid);

    // Sealing and opening.
    QCoro::Task<std::optional<Json>>
    _seal(QString itemId, QString targetId, QStringList readerIds, Json payload);
    QCoro::Task<std::optional<Json>>
    _open(QString itemId, Json envelope, QString targetId, QString senderId);
    QCoro::Task<> _openMoment(Json &moment, bool direct, std::optional<QString> targetId);
    void _noteHistory(const Json &moment, const char *kind);
    QCoro::Task<> _sealHistory();

    // Linking.
    QCoro::Task<> _waitForLink();
    void _startPolling();
    void _stopPolling();
    QCoro::Task<> _claim();
    QCoro::Task<> _accept(crypto::AccountKeys keys);

    Clock &_clock;
    RandomSource &_random;
    SecureKeyStore _store;
    DiagnosticLines _diagnostics;

    E2eeStatus _status = E2eeStatus::off;
    std::optional<QString> _error;
    std::optional<QString> _offReason;
    std::optional<QString> _linkCode;
    std::optional<QString> _recoveryKey;
    std::function<void(const QString &)> _onKeyChange;
    std::function<void()> _onWake;
    std::shared_ptr<api::RelayClient> _client;
    QString _userId;
    std::optional<crypto::AccountKeys> _keys;
    std::optional<QString> _kid;
    // Move on at every start and stop.
    Turns _runs;
    // Every relay call of this engine, stopped when it stops or goes.
    CallHooks _calls;

    KeyDirectory _directory;
    std::optional<Millis> _lastRefresh;
    std::shared_ptr<SharedResult<void>> _refreshing;
    QHash<QString, Millis> _lastMiss;
    QHash<QString, Json> _opened;
    QHash<QString, QStringList> _circleMembers;
    // Upper-cased moment id to the moment, in the order noted.
    Json _pendingHistory = Json::object();
    bool _sealingHistory = false;

    std::optional<crypto::LinkRequest> _linkRequest;
    // Keys a link brought that are not in use yet; kept so a passing failure is tried again.
    std::optional<crypto::AccountKeys> _linkedKeys;
    std::unique_ptr<Timer> _pollTimer;
    bool _claiming = false;

    std::unique_ptr<Timer> _retryTimer;
    // The run a pending retry is for.
    std::weak_ptr<api::RelayClient> _retryClient;
    QString _retryUser;
    int _retryCount = 0;
};

} // namespace df
