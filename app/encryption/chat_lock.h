#pragma once
// The lock in a chat's header: shown while messages with the friend are end-to-end encrypted;
// pressing it shows the safety code both friends can compare.

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QDialog;
class QToolButton;

namespace df {

class E2ee;

class ChatLock : public QWidget
{
    Q_OBJECT
public:
    // Shows nothing without an engine.
    ChatLock(E2ee *engine, QString friendId, QString displayName, QWidget *parent = nullptr);
    ~ChatLock() override;

    void setFriend(QString friendId, QString displayName);
    // The lock shows.
    bool isLocked() const;
    // The safety code dialog, or null when there is no code with the friend.
    QDialog *showSafetyCode();

private:
    void refresh();

    E2ee *_engine;
    QString _friendId;
    QString _displayName;
    QToolButton *_button = nullptr;
};

} // namespace df
