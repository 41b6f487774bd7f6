/*
 * Carries the app's state out to a native panel as files in a shared folder, and carries the
 * panel's links back in as a friend to open. Changes restart one timer, whose timeout runs
 * write(): it asks the host for the folder, draws outdated pictures, replaces the list if its text
 * differs and asks for a reload. What was last written is remembered in memory, so an unchanged
 * state costs no reload. Waits that go on to use the object end quietly if it has been destroyed
 * meanwhile. Links arrive by a call from the host or by the question asked at the start, and both
 * ways meet in openLink().
 */
#include "ipad_widget_sync.h"

#include "avatars/address_pictures.h"
#include "avatars/avatar_sources.h"
#include "avatars/avatar_store.h"
#include "frame/nav.h"
#include "state/app_state.h"
#include "tablet/panel_content.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <df_core/async.h>
#include <df_core/json_limits.h>
#include <df_core/log.h>
#include <df_core/shared_result.h>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace df {
namespace {

const QString kFileName = QStringLiteral("widget.json");
const QString kTemporaryName = QStringLiteral("widget.json.tmp");
const QString kPicturesFolder = QStringLiteral("avatars");

// Nobody answers the channel: there is no panel to keep, and nothing to report.
struct NoHost
{
};

// The value of a successful answer; NoHost without a host, a failure for an error.
engine::EncodableValue valueOf(const engine::MethodReply &reply)
{
    // NoHost does not derive from std::exception, so write() can end quietly for it while real
    // failures go to the handler that logs.
    if (std::holds_alternative<engine::MethodNotImplemented>(reply))
        throw NoHost {};
    // A code "busy" with the message "try later" reads "busy: try later"; without a message the
    // code stands alone.
    if (const auto *error = std::get_if<engine::MethodError>(&reply))
        throw std::runtime_error(error->message.empty() ? error->code
                                                        : error->code + ": " + error->message);
    return std::get<engine::MethodSuccess>(reply).value;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QFile buffers what it is given, so write() can accept bytes that never reach the disk. Only
    // the flush shows that, and a short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
}

// Readers of the file see the old text or the new, never a part.
void replaceFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // The temporary file lies in the same folder as its target, because a rename can only swap
    // files in one step within one file system. If writing it fails, the exception comes before
    // the rename and the old file stays.
    const QString temporary = QDir(folder).filePath(kTemporaryName);
    writeFile(temporary, bytes);
    std::error_code error;
    // std::filesystem::rename replaces an existing target, where QFile::rename would refuse.
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(QDir(folder).filePath(name)).toStdString(),
                            error);
    if (error)
        throw std::runtime_error("cannot replace " + name.toStdString() + ": " + error.message());
}

// A person's picture when it has no address to fetch: their shipped creature, else their drawn
// character.
QImage localPicture(const api::Profile &person, AssetPictures &assets)
{
    const QString id = person.character();
    // Humans and table animals are drawn from the profile's avatar. Other ids use the shipped
    // picture, with the fallback creature for an id that is not built in.
    if (id.startsWith(QStringLiteral("human-")) || isTableAnimal(id))
        return DrawnCharacterImage(motion::CharacterLook::fromAvatar(person.avatar())).image();
    const QString creature = isBuiltInCreature(id) ? id : motion::CharacterLook::fallbackId();
    // A shipped picture that comes back null is replaced by a drawing of the same creature.
    const QImage shipped = assets.picture(characterAsset(creature));
    return shipped.isNull() ? DrawnCharacterImage(motion::CharacterLook(creature)).image()
                            : shipped;
}

} // namespace

IPadWidgetSync::Pictures IPadWidgetSync::Pictures::defaults()
{
    return { AddressPictures::defaults(), AssetPictures::defaults() };
}

IPadWidgetSync::IPadWidgetSync(AppState &state,
                               AvatarStore &avatars,
                               engine::BinaryMessenger &messenger,
                               Clock &clock,
                               OpenFriend openFriend,
                               Pictures pictures,
                               QObject *parent)
    : QObject(parent)
    , _state(state)
    , _avatars(avatars)
    , _clock(clock)
    , _openFriend(std::move(openFriend))
    , _pictures(pictures)
    , _channel(messenger, kChannel)
    , _settle(clock.createTimer())
{
    // The run is detached and has no caller to take an exception, which is why write() handles its
    // failures itself.
    connect(_settle.get(), &Timer::timeout, this, [this] {
        detach(write(), QStringLiteral("Updating the iPad widgets"));
    });
}

IPadWidgetSync::~IPadWidgetSync() = default;

void IPadWidgetSync::start()
{
    // A second start would connect the signals again, and one change would then be handled twice.
    if (_started)
        return;
    _started = true;
    _channel.setMethodCallHandler(
        [this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            // A call with another name, or "open" with an argument that is not a string, does
            // nothing but is still answered with success.
            if (call.method == "open") {
                if (const auto *link = call.arguments.getIf<std::string>())
                    openLink(QString::fromStdString(*link));
            }
            result->success();
        });
    connect(&_state, &AppState::changed, this, &IPadWidgetSync::schedule);
    connect(&_state, &AppState::changed, this, &IPadWidgetSync::openWaiting);
    connect(&_avatars, &AvatarStore::changed, this, &IPadWidgetSync::schedule);
    // The pointer is a parameter and not a capture: parameters live in the coroutine's frame,
    // while the captures die with the temporary lambda at the first wait. Being a QPointer, it
    // turns null if the sync is destroyed before the answer comes.
    detach(
        [](QPointer<IPadWidgetSync> self) -> QCoro::Task<> {
            const engine::MethodReply answer = co_await self->call("takeLink");
            // An error or a missing host leaves the link null, so the app simply opens without
            // one.
            const auto *success = std::get_if<engine::MethodSuccess>(&answer);
            const std::string *link = success ? success->value.getIf<std::string>() : nullptr;
            if (self && link)
                self->openLink(QString::fromStdString(*link));
        }(this),
        QStringLiteral("Taking the iPad widget's link"));
    // Writes the present state without waiting for a first change.
    schedule();
}

void IPadWidgetSync::schedule()
{
    // Each change starts the quiet time over: changes at 0 and 1000 ms give one write at 2200 ms.
    _settle->stop();
    _settle->start(kSettle);
}

// Emits settled() on each way out, failures included, so that whoever waits is released. The
// exceptions are the returns after an empty whileAlive(): there the object is gone and no member
// may be touched.
QCoro::Task<> IPadWidgetSync::write()
{
    try {
        const std::optional<engine::MethodReply> reply
            = co_await whileAlive(this, [this] { return call("container"); });
        if (!reply)
            co_return;
        const engine::EncodableValue answer = valueOf(*reply);
        const std::string *path = answer.getIf<std::string>();
        // A host that names no folder leaves nowhere to write, so the run ends without an error.
        if (!path || path->empty()) {
            Q_EMIT settled();
            co_return;
        }
        const QString container = QString::fromStdString(*path);

        // The user comes from the snapshot in any phase, the friends only when the state is ready.
        // With a snapshot but another phase, the document has the user, no friends and "signedIn"
        // false.
        const bool ready = _state.phase() == Phase::ready;
        std::optional<api::Profile> me;
        if (_state.snapshot())
            me = _state.snapshot()->profile;
        // A copy, like the profile above, because the state may change during the waits for the
        // pictures below.
        const QList<api::Profile> friends
            = ready ? _state.friends().mid(0, kMostFriends) : QList<api::Profile>();

        const QString folder = QDir(container).filePath(kPicturesFolder);
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot make " + folder.toStdString());
        // The user needs a picture as well, but must not appear among the listed friends, so the
        // two lists stay separate. That makes at most nine pictures.
        QList<api::Profile> people = friends;
        if (me)
            people.prepend(*me);
        bool redrawn = false;
        for (const api::Profile &person : people) {
            // The references stay valid during the wait because both objects live in this
            // coroutine's frame.
            const std::optional<bool> drawn = co_await whileAlive(
                this, [this, &person, &folder] { return drawPicture(person, folder); });
            if (!drawn)
                co_return;
            redrawn = redrawn || *drawn;
        }

        // The id is upper-cased exactly as drawPicture() does it for the file name, so the panel
        // can find a person's picture by the id in the list.
        const auto entry = [this](const api::Profile &person, const QString &name) {
            const QList<api::Moment> missed = _state.missedFrom(person.id());
            return Json {
                { "id", person.id().toUpper().toStdString() },
                { "name", name.toStdString() },
                { "missed", missed.size() },
                { "latest",
                  missed.isEmpty()
                      ? Json()
                      : Json(panel::describe(missed.last(), _state.catalogue()).toStdString()) }
            };
        };
        Json listed = Json::array();
        for (const api::Profile &person : friends)
            listed.push_back(entry(person, _state.displayName(person)));
        const Json document { { "signedIn", ready && me.has_value() },
                              { "me", me ? entry(*me, QStringLiteral("You")) : Json() },
                              { "friends", std::move(listed) } };
        const QString text = QString::fromStdString(document.dump());

        // A picture drawn anew is news to the panel as much as a changed list.
        const bool listChanged = text != _lastText;
        // In the first run nothing has been remembered yet, so the text counts as changed and the
        // file is written.
        if (!listChanged && !redrawn) {
            Q_EMIT settled();
            co_return;
        }
        if (listChanged) {
            // The text is remembered only after the file was replaced. If that throws, the next
            // run still sees a difference and tries again.
            replaceFile(container, kFileName, text.toUtf8());
            _lastText = text;
        }
        // The reload comes after the files are in place, so the panel reads the new ones.
        const std::optional<engine::MethodReply> reloaded
            = co_await whileAlive(this, [this] { return call("reload"); });
        if (!reloaded)
            co_return;
        // The value is not needed; the call is there to throw if the host answered with an error
        // or not at all.
        valueOf(*reloaded);
        Q_EMIT settled();
    } catch (const NoHost &) {
        // What the waits above throw reaches here only while this is still there.
        Q_EMIT settled();
    } catch (const std::exception &problem) {
        logLine(QStringLiteral("Could not update the iPad widgets: ")
                + QString::fromUtf8(problem.what()));
        Q_EMIT settled();
    }
}

QCoro::Task<bool> IPadWidgetSync::drawPicture(api::Profile person, QString folder)
{
    const QString key = person.id().toUpper();
    // The id becomes a file name, so one with a slash, a dot or more than 64 characters gets no
    // picture.
    if (!panel::isPlainName(key))
        co_return false;
    const QString file = QDir(folder).filePath(key + QStringLiteral(".png"));
    const QImage uploaded = _avatars.providerFor(person.id());
    // The content hash as well: a new upload in place of the old one must be drawn again.
    const QString upload = uploaded.isNull()
        ? QStringLiteral("none")
        : QStringLiteral("uploaded ") + _avatars.index().value(key).value(AvatarStore::kMain);
    // Joins all that decides how the picture looks; choosing another character, for instance,
    // changes the second part and forces a new drawing.
    const QString signature = QStringList { person.avatarUrl().value_or(QString()),
                                            person.character(),
                                            QString::fromStdString(person.avatar().dump()),
                                            upload }
                                  .join(QLatin1Char('|'));
    // The signatures last only as long as this object, so a new run of the app draws each picture
    // once more. The check for the file brings back one that was deleted meanwhile.
    if (_signatures.value(key) == signature && QFile::exists(file))
        co_return false;

    QImage picture = uploaded;
    if (picture.isNull()) {
        const std::optional<QImage> drawn
            = co_await whileAlive(this, [this, &person] { return avatarPicture(person); });
        if (!drawn)
            co_return false;
        picture = *drawn;
    }
    const QByteArray png = panel::squarePng(picture);
    if (png.isEmpty())
        co_return false;
    writeFile(file, png);
    // Recorded only after the file was written, so a picture that failed is tried again in a later
    // run.
    _signatures.insert(key, signature);
    co_return true;
}

QCoro::Task<QImage> IPadWidgetSync::avatarPicture(api::Profile person)
{
    const AvatarSource source = avatarProvider(person);
    AssetPictures &assets = _pictures.assets;
    if (source.kind != AvatarSource::Kind::address)
        co_return localPicture(person, assets);
    QImage fetched = co_await addressPicture(source.address);
    // As on screen: an address that gave no picture shows the character instead.
    if (fetched.isNull())
        fetched = localPicture(person, assets);
    co_return fetched;
}

QCoro::Task<QImage> IPadWidgetSync::addressPicture(QString address)
{
    AddressPictures &addresses = _pictures.addresses;
    // Without a download under way the block is skipped and the picture, possibly a null one, is
    // taken as it is.
    if (addresses.request(address) == AddressPictures::Status::loading) {
        // True once the download ended, false when the limit came first.
        auto ended = std::make_shared<SharedResult<bool>>();
        // Owns both connections: when the block is left, by success or by the exception, it is
        // destroyed and neither signal can call in any more.
        QObject context;
        connect(
            &addresses, &AddressPictures::settled, &context, [ended, address](const QString &a) {
                // The signal reports the end of any address's download, so others must not end
                // this wait.
                if (a == address)
                    ended->succeed(true);
            });
        const std::unique_ptr<Timer> limit = _clock.createTimer();
        connect(limit.get(), &Timer::timeout, &context, [ended] { ended->succeed(false); });
        limit->start(kLoadLimit);
        if (!co_await SharedResult<bool>::wait(ended))
            throw std::runtime_error("a picture took longer than 15 s to load");
    }
    co_return addresses.picture(address);
}

QCoro::Task<engine::MethodReply> IPadWidgetSync::call(std::string method)
{
    // Shared by the callback and the waiting coroutine, so the result outlives whichever of them
    // goes first. After the call is sent, no member is used.
    auto reply = std::make_shared<SharedResult<engine::MethodReply>>();
    _channel.invokeMethod(
        method,
        {},
        std::make_unique<engine::MethodResultFunctions>(
            [reply](const engine::MethodReply &answer) { reply->succeed(answer); }));
    co_return co_await SharedResult<engine::MethodReply>::wait(reply);
}

void IPadWidgetSync::openLink(const QString &link)
{
    const std::optional<QString> id = panel::friendOfLink(link);
    if (!id || !_openFriend)
        return;
    // The link the app was opened with comes before the stored sign-in is back: it waits for
    // the first world that can name the friend.
    if (!_state.snapshot()) {
        // A later link takes the place of one still waiting.
        _waitingFriend = id;
        return;
    }
    // Drops an older waiting link, so that the next state change cannot lead away from the friend
    // opened here.
    _waitingFriend.reset();
    _openFriend(*id);
}

void IPadWidgetSync::openWaiting()
{
    // The friend is taken out before the callback runs. Opening may change the state and bring
    // this function up again, and it then finds nothing left to open.
    if (_waitingFriend && _state.snapshot())
        _openFriend(*std::exchange(_waitingFriend, std::nullopt));
}

IPadWidgetSync::OpenFriend openFriendIn(AppState &state, Nav &nav)
{
    // Holds references, so the state and the navigation must outlive the returned function.
    return [&state, &nav](const QString &friendId) {
        const std::optional<api::Profile> person = state.personById(friendId);
        if (!person)
            return;
        // The snapshot's own spelling of the id: the link's may differ in case.
        state.select(person->id());
        nav.go(Section::chats);
        detach(state.playMissed(person->id()), QStringLiteral("Replaying missed moments"));
    };
}

std::unique_ptr<IPadWidgetSync> startPanelSync(AppState &state,
                                               AvatarStore &avatars,
                                               engine::BinaryMessenger &messenger,
                                               Nav &nav,
                                               Clock &clock,
                                               IPadWidgetSync::Pictures pictures)
{
    // Callers must expect null here. Elsewhere they keep the returned pointer, as the sync works
    // only as long as it lives.
    if (!state.tablet())
        return nullptr;
    auto sync = std::make_unique<IPadWidgetSync>(
        state, avatars, messenger, clock, openFriendIn(state, nav), pictures);
    sync->start();
    return sync;
}

} // namespace df
