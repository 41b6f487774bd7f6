#pragma once
// The client of the relay: every social operation of a signed-in session goes through one of its
// methods. JSON calls share one transport (headers, limits, failures, the sealed items of
// replies); picture calls share another that hands back the raw reply.
//
// Keep the client alive until its calls have ended (callers that may drop it meanwhile hold it
// in a shared_ptr across their awaits). Its owner stops it when done with it, so that no call
// holds it, or the network thread of its manager, any longer.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_api/df_failure.h>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace df {
class AbortHook;
}

namespace df::api {

class MessageSealer;
class RepliesInFlight;

// Header name and value, in the order they are sent.
using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A picture call's reply, whatever its status.
struct BinaryReply
{
    int status = 0;
    QByteArray body;
    HeaderList headers;

    // The value of the header `name` (any case); empty when absent.
    QByteArray header(const QByteArray &name) const;
};

enum class MomentTone { friendly, partner };
enum class RequestDecision { accept, decline, cancel };
enum class WatchDecision { join, decline, leave };
enum class DeviceLinkAction { create, claim, find, approve };
enum class HistoryKind { direct, circle };
// Why sealed items cannot be opened yet: the engine is still starting, or this device waits to
// be linked to the account's keys.
enum class LockState { unlocking, needsLink };

struct WatchIceReply
{
    WatchIce ice;
    Millis roundTrip;
};

class RelayClient
{
public:
    static constexpr std::chrono::seconds kCallLimit { 15 };
    static constexpr std::chrono::seconds kSyncLimit { 35 };
    static constexpr std::chrono::seconds kPictureLimit { 30 };
    // A fetched picture's bytes are read this far and no further.
    static constexpr qint64 kPictureMaxBytes = 1024 * 1024;
    static constexpr int kMaxRedirects = 5;

    // Waits run on `clock`, which must outlive this object. Without a `client` the relay client
    // makes its own; a given one must outlive this object too.
    RelayClient(BackendConfig config,
                QString deviceName,
                std::optional<QString> installId,
                TokenGetter token,
                Clock &clock,
                QNetworkAccessManager *client = nullptr);
    ~RelayClient();
    RelayClient(const RelayClient &) = delete;
    RelayClient &operator=(const RelayClient &) = delete;

    const QString &deviceName() const { return _deviceName; }
    // "linux" or "windows": the platform this program was built for.
    static QString platform();
    const std::optional<QString> &installId() const { return _installId; }
    const BackendConfig &config() const { return _config; }
    // The sync revision last received.
    const std::optional<QString> &revision() const { return _revision; }
    // The last successful sync reply, the very object the last snapshot views.
    const SharedJson &lastSync() const { return _lastSync; }

    // The attached encryption engine, which must stay alive while attached.
    MessageSealer *sealer() const { return _sealer; }
    void setSealer(MessageSealer *sealer) { _sealer = sealer; }
    // Set once the encryption engine starts on this client; never cleared.
    bool e2eeExpected() const { return _e2eeExpected; }
    void expectE2ee() { _e2eeExpected = true; }
    // Asked whenever a sealed item cannot be opened; unlocking until set.
    LockState lockState() const;
    void setLockState(std::function<LockState()> lockState);
    // The text shown in place of a sealed item that cannot be opened yet.
    QString lockedText() const;

    // Forgets the revision and the last sync reply, so the next sync is a full one.
    void resetSync();

    // For the owner that is done with this client: every call in flight is aborted and every
    // later one fails at once, each as unreachable, so their tasks end now.
    void stop();

    // The device headers: "X-DF-Device" (only for a named device), "X-DF-Platform",
    // "X-DF-Install" (only when known).
    HeaderList deviceHeaders() const;

    // JSON operations. Those giving a Snapshot also throw ReplyReadError for a reply that
    // cannot be read. An `abort`, when given, stops the request (it then fails as unreachable).
    QCoro::Task<Snapshot> sync();
    // The first profile of a new account: {"name", "avatar"}.
    QCoro::Task<Snapshot> registerProfile(Json profile);
    QCoro::Task<Snapshot> offline(std::shared_ptr<AbortHook> abort = nullptr);
    QCoro::Task<std::optional<QString>> myHandle();
    QCoro::Task<QString> setHandle(QString handle);
    QCoro::Task<QList<PersonResult>> findPeople(QString query);
    QCoro::Task<Snapshot> connectCode(QString code);
    QCoro::Task<Snapshot> connectHandle(QString handle);
    QCoro::Task<Snapshot> connectEmail(QString email);
    QCoro::Task<Snapshot> answerRequest(QString requestId, RequestDecision decision);
    QCoro::Task<Snapshot> disconnect(QString friendId);
    QCoro::Task<> block(QString personId, std::optional<QString> reason);
    QCoro::Task<Snapshot> setNickname(QString friendId, QString nickname);
    QCoro::Task<Snapshot> setChatPreference(bool partner, bool pinned, QString friendId);
    QCoro::Task<Snapshot> saveProfile(Profile profile, Json changes);
    // {"id", "name", "members"}; a new circle comes with a new id.
    QCoro::Task<Snapshot> saveCircle(Json circle);
    QCoro::Task<Snapshot> removeCircle(QString circleId);
    // Sealed when a sealer is attached and can seal it, else plain.
    QCoro::Task<> send(QString gesture,
                       QString momentId,
                       QString recipientId,
                       QString text,
                       MomentTone tone,
                       std::optional<QString> sparkId = std::nullopt);
    QCoro::Task<> sendCircle(QString circleId, QString gesture, QString momentId, QString text);
    QCoro::Task<QList<FriendReminder>> reminders();
    QCoro::Task<>
    remindFriend(QDateTime due, QString recipientId, QString reminderId, QString text);
    QCoro::Task<> reminderDone(QString reminderId);
    QCoro::Task<DeviceList> devices();
    QCoro::Task<> removeDevice(QString deviceId);
    QCoro::Task<> deleteAccount();
    QCoro::Task<QList<WatchParty>> startWatchParty(QStringList invited, QString partyId);
    QCoro::Task<QList<WatchParty>> inviteToWatchParty(QString partyId, QStringList userIds);
    QCoro::Task<QList<WatchParty>> answerWatchParty(QString partyId, WatchDecision decision);
    QCoro::Task<> endWatchParty(QString partyId);
    QCoro::Task<WatchIceReply> watchIce();
    // The key directory: user id to published keys.
    QCoro::Task<Json> keys(std::shared_ptr<AbortHook> abort = nullptr);
    QCoro::Task<>
    publishKeys(QString enc, QString kid, QString sig, std::shared_ptr<AbortHook> abort = nullptr);
    QCoro::Task<std::optional<Json>> keyBackup(std::shared_ptr<AbortHook> abort = nullptr);
    QCoro::Task<> saveKeyBackup(Json backup, std::shared_ptr<AbortHook> abort = nullptr);
    QCoro::Task<SharedJson> deviceLink(DeviceLinkAction action,
                                       QString lookup,
                                       std::optional<QString> tempPub = std::nullopt,
                                       std::optional<Json> payload = std::nullopt,
                                       std::shared_ptr<AbortHook> abort = nullptr);
    QCoro::Task<bool> sealHistory(Json envelope,
                                  QString itemId,
                                  HistoryKind kind,
                                  std::shared_ptr<AbortHook> abort = nullptr);

    // Picture operations (PNG).
    // Upper-cased user id to picture name to version.
    QCoro::Task<QMap<QString, QMap<QString, QString>>> avatarIndex();
    // Nothing when the person has no such picture. A picture over kPictureMaxBytes throws
    // ReplyTooLarge.
    QCoro::Task<std::optional<QByteArray>> fetchAvatar(QString userId, QString pictureName);
    // The stored picture's version.
    QCoro::Task<QString> putAvatar(QString pictureName, QByteArray png);
    QCoro::Task<> deleteAvatar();

private:
    // One JSON call: the reply object, shared with whoever keeps it (the last sync). `abort`,
    // when given, can stop it.
    QCoro::Task<SharedJson> _request(QString path,
                                     QByteArray method,
                                     std::optional<Json> body,
                                     std::shared_ptr<AbortHook> abort = nullptr);
    // One picture call: the raw reply, whatever its status. A body over `maxBodyBytes` is not
    // read to its end and throws ReplyTooLarge.
    QCoro::Task<BinaryReply> _binary(QString path,
                                     QByteArray method,
                                     std::optional<QByteArray> body,
                                     HeaderList headers,
                                     qint64 maxBodyBytes);
    static DfFailure _problem(const BinaryReply &reply);
    // Sends through the manager, or fails as unreachable once stopped.
    QNetworkReply *_send(const QNetworkRequest &request,
                         const QByteArray &method,
                         const std::optional<QByteArray> &body);
    // Throws while encryption is expected but no engine is attached yet.
    void _mustBeUnlocked() const;
    // Sealed moments read as a locked wave while no engine is attached.
    void markLocked(Json &reply) const;
    QCoro::Task<Snapshot> snapshotCall(QString path,
                                       QByteArray method,
                                       std::optional<Json> body,
                                       std::shared_ptr<AbortHook> abort = nullptr);

    QString _deviceName;
    std::optional<QString> _installId;
    BackendConfig _config;
    TokenGetter _token;
    Clock &_clock;
    // Made here when none is given; the application deletes it at its end if this client is
    // still alive then.
    QPointer<QNetworkAccessManager> _ownClient;
    QNetworkAccessManager *_client;
    std::unique_ptr<RepliesInFlight> _inFlight;
    bool _stopped = false;
    std::optional<QString> _revision;
    MessageSealer *_sealer = nullptr;
    bool _e2eeExpected = false;
    std::function<LockState()> _lockState;
    SharedJson _lastSync;
    // What the last sync reply read as.
    std::optional<Snapshot> _lastSnapshot;
};

} // namespace df::api
