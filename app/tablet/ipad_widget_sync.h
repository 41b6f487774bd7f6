#pragma once
// Keeps the tablet's home-screen panel current. The panel and its native host live outside the
// app; they share a folder with it ("container") and talk over the "dovelfennet/widget" channel.
// After every change of the state or of the avatar store (a burst counts once) the sync writes
// "widget.json" (the user and up to eight friends, with how many of their moments were missed)
// and one square picture per person, tells the panel to reload, and opens the friend a link of
// the panel names (a link that comes before the state has its first world waits for it). Only
// tablets have the panel; the desktop program makes none.

#include <QHash>
#include <QObject>
#include <QString>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <df_engine/method_channel.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class AddressPictures;
class AppState;
class AssetPictures;
class AvatarStore;
class Nav;

class IPadWidgetSync : public QObject
{
    Q_OBJECT
public:
    using OpenFriend = std::function<void(const QString &friendId)>;

    static constexpr Millis kSettle { 1200 }; // quiet time before a write
    static constexpr Millis kLoadLimit { 15000 }; // longest wait for one picture
    static constexpr int kMostFriends = 8;
    static constexpr const char *kChannel = "dovelfennet/widget";

    // Pictures at profile addresses and shipped character pictures, as the app shows them.
    struct Pictures
    {
        AddressPictures &addresses;
        AssetPictures &assets;
        static Pictures defaults();
    };

    // Everything given must outlive the sync. Nothing happens until start().
    IPadWidgetSync(AppState &state,
                   AvatarStore &avatars,
                   engine::BinaryMessenger &messenger,
                   Clock &clock,
                   OpenFriend openFriend,
                   Pictures pictures = Pictures::defaults(),
                   QObject *parent = nullptr);
    ~IPadWidgetSync() override;

    // Answers the panel's calls, takes the link the app was opened with, listens for changes and
    // schedules the first write.
    void start();

Q_SIGNALS:
    // A write ran to its end (written or found nothing new), for whoever waits on it.
    void settled();

private:
    void schedule();
    QCoro::Task<> write();
    // Whether the person's picture file was written anew.
    QCoro::Task<bool> drawPicture(api::Profile person, QString folder);
    // The person's picture as the app shows it; throws when it takes longer than kLoadLimit.
    QCoro::Task<QImage> avatarPicture(api::Profile person);
    QCoro::Task<QImage> addressPicture(QString address);
    QCoro::Task<engine::MethodReply> call(std::string method);
    void openLink(const QString &link);
    // Opens the friend of a link that came before the state had a world, once it has one.
    void openWaiting();

    AppState &_state;
    AvatarStore &_avatars;
    Clock &_clock;
    OpenFriend _openFriend;
    Pictures _pictures;
    engine::MethodChannel _channel;
    std::unique_ptr<Timer> _settle;
    std::optional<QString> _lastText; // "widget.json" as last written in this run
    QHash<QString, QString> _signatures; // upper-cased id to what its picture was drawn from
    std::optional<QString> _waitingFriend; // from a link that came before the first snapshot
    bool _started = false;
};

// What opening a friend from the panel does: their chat, in the chats section, with the moments
// they sent while the app was closed played again. Nothing for an id the state does not know.
IPadWidgetSync::OpenFriend openFriendIn(AppState &state, Nav &nav);

// The sync as the start-up makes it: on a tablet (the state's form factor) one that opens friends
// through openFriendIn, started at once; none elsewhere, as only tablets have the panel.
std::unique_ptr<IPadWidgetSync> startPanelSync(AppState &state,
                                               AvatarStore &avatars,
                                               engine::BinaryMessenger &messenger,
                                               Nav &nav,
                                               Clock &clock,
                                               IPadWidgetSync::Pictures pictures
                                               = IPadWidgetSync::Pictures::defaults());

} // namespace df
