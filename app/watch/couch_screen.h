#pragma once
// The Vezor page of the home screen: a banner, the room the user is in, invitations to friends'
// rooms (and rooms the user is still counted in, to go back to), a friend picker that opens a room
// or invites more friends into the open one, the ways to watch together and, on desktop, the
// browser extension's state and setup. Every action is a call on the watch centre.

#include "widgets/emoji_text.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <df_api/relay_models.h>
#include <qcoro/qcorotask.h>
#include <vector>

class QVBoxLayout;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class AppState;
class ExtensionSetup;
class PersonBox;
class WatchCenter;

// One invitation, or one room the user is still counted in, with Join and Not now.
class CouchInviteRow : public QFrame
{
    Q_OBJECT
public:
    CouchInviteRow(WatchCenter &center, AppState &state, api::WatchParty party, QWidget *parent);

    const api::WatchParty &party() const { return _party; }
    QString text() const;
    QPushButton *joinButton() const { return _join; }
    QPushButton *notNowButton() const { return _notNow; }
    // `stillIn`: the user is counted in this party already, its room not open here.
    void refresh(bool stillIn);

private:
    WatchCenter &_center;
    AppState &_state;
    const api::WatchParty _party;
    QLabel *_text;
    QPushButton *_join;
    QPushButton *_notNow;
};

// A friend to choose: their character small and their name; checked while chosen.
class CouchFriendChip : public QPushButton
{
    Q_OBJECT
public:
    CouchFriendChip(const api::Profile &person, QWidget *parent);
    void refresh(const AppState &state, const api::Profile &person, bool chosen);
    const QString &id() const { return _id; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const QString _id;
    PersonBox *_face;
    EmojiText _name; // the friend's name, which may hold emoji
};

// The pill of the extension card: "Connected" or "Not added yet".
class CouchPill : public QLabel
{
    Q_OBJECT
public:
    explicit CouchPill(QWidget *parent = nullptr);
    void setConnected(bool connected);
    bool connected() const { return _connected; }

private:
    bool _connected = true;
};

class CouchScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMostChosen = 4; // a room holds five

    // `center` and `state` outlive the page.
    CouchScreen(WatchCenter &center,
                AppState &state,
                kit::FrameClock &frames,
                QWidget *parent = nullptr);
    ~CouchScreen() override;

    // The chosen friends' ids, in the order they were chosen.
    const QStringList &chosen() const { return _chosen; }
    // Selects or unselects a friend's chip, as a click does.
    void toggle(const QString &friendId);

    QFrame *roomCard() const;
    QPushButton *backButton() const { return _back; }
    QList<CouchInviteRow *> inviteRows() const;
    QList<CouchFriendChip *> chips() const;
    QLabel *noFriendsLine() const { return _noFriends; }
    QPushButton *startButton() const { return _start; }
    QPushButton *cameraButton() const { return _camera; }
    // The extension card; null when it is absent (tablets, no bridge).
    QFrame *extensionCard() const;
    CouchPill *pill() const { return _pill; }

private:
    void refresh();
    // Starts a room with the chosen friends, or invites them into the open one.
    QCoro::Task<> start(bool camera);
    QList<api::Profile> chosenFriends() const;

    WatchCenter &_center;
    AppState &_state;
    QStringList _chosen;
    QFrame *_roomCard;
    QPushButton *_back;
    QVBoxLayout *_inviteColumn;
    std::vector<CouchInviteRow *> _invites;
    QWidget *_chipArea;
    std::vector<CouchFriendChip *> _chips;
    QLabel *_noFriends;
    QPushButton *_start;
    QPushButton *_camera;
    QFrame *_extensionCard = nullptr;
    CouchPill *_pill = nullptr;
};

} // namespace df
