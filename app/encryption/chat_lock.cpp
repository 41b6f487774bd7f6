#include "chat_lock.h"

namespace df {

ChatLock::ChatLock(E2ee *engine, QString friendId, QString displayName, QWidget *parent)
    : QWidget(parent)
    , _engine(engine)
    , _friendId(std::move(friendId))
    , _displayName(std::move(displayName))
{
    hide();
}

ChatLock::~ChatLock() = default;

void ChatLock::setFriend(QString friendId, QString displayName)
{
    _friendId = std::move(friendId);
    _displayName = std::move(displayName);
}

} // namespace df
