#pragma once
// A circle's conversation: the circle's name and who is in it, its messages with the user's own on
// the right, the error and notice lines, the words field and the gesture chips that send to the
// whole circle. Its menu edits the circle (owner only) or leaves it after asking.

#include "friends/friends_style.h"

#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <qcoro/qcorotask.h>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace df {

class AppState;
class ConversationView;
class ElidedLabel;
class Strip;
class TileGrid;

// "With " and the other members' names ("someone" for a member nobody knows), or "Just you so far".
QString circleMembersLine(const AppState &state, const api::FriendCircle &circle);
// Who sent a circle message: "You", the sender's display name, or "Someone" for a sender nobody
// knows.
QString circleSenderLabel(const AppState &state, const api::CircleMoment &moment);

class CircleChat : public QWidget
{
    Q_OBJECT
public:
    CircleChat(AppState &state,
               api::FriendCircle circle,
               QWidget *parent = nullptr,
               FriendsStyle style = {});
    ~CircleChat() override;

    void setCircle(const api::FriendCircle &circle);
    const api::FriendCircle &circle() const { return _circle; }

    // The exit question; leaves the circle when the answer is yes.
    QCoro::Task<> exitCircle();
    QCoro::Task<> editCircle();

    // The parts, for the tests and the harness that drive the pane.
    QLabel *nameLabel() const { return _name; }
    ElidedLabel *membersLabel() const { return _members; }
    QToolButton *menuButton() const { return _more; }
    QAction *editAction() const { return _edit; }
    QAction *exitAction() const { return _exit; }
    ConversationView *conversation() const { return _conversation; }
    Strip *errorStrip() const { return _error; }
    Strip *noticeStrip() const { return _notice; }
    QLineEdit *wordsField() const { return _words; }
    TileGrid *chips() const { return _chips; }

private:
    QWidget *buildHeader();
    // Brings every part up to the state; parts change only where something differs.
    void refresh();
    QCoro::Task<> send(Gesture gesture);

    AppState &_state;
    api::FriendCircle _circle;
    FriendsStyle _style;
    QLabel *_name = nullptr;
    ElidedLabel *_members = nullptr;
    QToolButton *_more = nullptr;
    QMenu *_menu = nullptr;
    QAction *_edit = nullptr;
    QAction *_exit = nullptr;
    ConversationView *_conversation;
    Strip *_error;
    Strip *_notice;
    QLineEdit *_words;
    TileGrid *_chips;
};

} // namespace df
