#pragma once
// The top row of a chat: who the friend is and whether they are here, the partner switch, the
// pin, the lock and the friend's menu.

#include "widgets/chat_style.h"

#include <QWidget>
#include <df_api/relay_models.h>
#include <optional>

class QLabel;
class QToolButton;

namespace df {

class AppState;
class AvatarImage;
class ChatLock;
class E2ee;
class SwitchButton;
class WatchCenter;
class WatchTogetherButton;

struct HeaderFacts
{
    QString name;
    bool online = false;
    bool partner = false;
    bool pinned = false;
};

class ChatHeader : public QWidget
{
    Q_OBJECT
public:
    // `state` and `watch` (none: no couch button) outlive the header.
    ChatHeader(AppState &state,
               api::Profile person,
               E2ee *e2ee,
               QWidget *parent = nullptr,
               ChatStyle style = {},
               WatchCenter *watch = nullptr);
    ~ChatHeader() override;

    // Updates what differs; the friend's menu, focus and the switch's animation are kept.
    void present(const api::Profile &person, const HeaderFacts &facts);

    QLabel *nameLabel() const { return _name; }
    QLabel *statusLabel() const { return _status; }
    SwitchButton *partnerSwitch() const { return _partner; }
    QToolButton *pinButton() const { return _pin; }
    // The couch button right after the pin; null without a watch centre.
    WatchTogetherButton *watchButton() const { return _watch; }
    QToolButton *moreButton() const { return _more; }
    ChatLock *lock() const { return _lock; }

private:
    AppState &_state;
    api::Profile _person;
    ChatStyle _style;
    std::optional<HeaderFacts> _facts;
    AvatarImage *_avatar;
    QLabel *_name;
    QLabel *_status;
    SwitchButton *_partner;
    QToolButton *_pin;
    WatchTogetherButton *_watch = nullptr;
    ChatLock *_lock;
    QToolButton *_more;
};

} // namespace df
