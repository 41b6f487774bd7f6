#pragma once
// The chats section: a circle's conversation, else the open friend's chat pane, else the first
// steps (no friends yet), else a hint to pick a friend. One chat pane stays while friends are
// open one after another; it goes when something else shows, and a later friend gets a new one.

#include "chat/chat_pane.h"
#include "chat/circle_chat.h"
#include "friends/friend_views.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedLayout;

namespace df {

class AvatarStore;
class DevicePrefs;
class EmptyHint;
class GettingStarted;

class ChatsView : public QWidget
{
    Q_OBJECT
public:
    struct Parts
    {
        AppState &state;
        DevicePrefs &device;
        AvatarStore &avatars;
        ChatServices chat; // what a friend's chat pane is made with
        std::function<void()> openStudio;
        std::function<void()> openFennet;
    };

    explicit ChatsView(Parts parts, QWidget *parent = nullptr);
    ~ChatsView() override;

    // The view that shows now.
    QWidget *current() const;
    ChatPane *chatPane() const { return _pane; }
    CircleChat *circleChat() const { return _circle; }

private:
    void refresh();
    void show(QWidget *view);
    // Lets a view that no longer shows go, from the event loop: it may be handling the very
    // change that replaces it.
    void drop(QWidget *view);

    const Parts _parts;
    QStackedLayout *_stack;
    QPointer<ChatPane> _pane;
    QPointer<CircleChat> _circle;
    GettingStarted *_start = nullptr;
    EmptyHint *_empty = nullptr;
};

} // namespace df
