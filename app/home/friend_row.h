#pragma once
// One friend in the sidebar: their picture with the presence dot, the name with its signs, whether
// they are online, and the switch that keeps their character on the screen. Rows are kept and
// updated in place as the state changes, so an open menu or a hovered switch stays.

#include "friends/friend_actions.h"

#include <QAbstractButton>
#include <df_api/relay_models.h>

class QLabel;
class QMenu;

namespace df {

class AvatarImage;
class ElidedLabel;
class PresenceDot;

// A small on/off switch.
class AlwaysOnSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AlwaysOnSwitch(double scale, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _scale;
};

// What a row shows.
struct FriendRowFacts
{
    QString name;
    QStringList signs; // after the name, in order
    bool online = false;
    bool alwaysOn = true;
    QString switchTip;
    bool selected = false;

    bool operator==(const FriendRowFacts &) const = default;
};

class FriendRow : public QWidget
{
    Q_OBJECT
public:
    explicit FriendRow(const api::Profile &person, QWidget *parent = nullptr);

    void set(const api::Profile &person, const FriendRowFacts &facts);
    const api::Profile &person() const { return _person; }
    const FriendRowFacts &facts() const { return _facts; }
    AlwaysOnSwitch *alwaysOnSwitch() const { return _switch; }
    // The friend menu at `globalPos`; it deletes itself once closed.
    QMenu *openMenu(const QPoint &globalPos);

Q_SIGNALS:
    void tapped();
    void alwaysOnToggled(bool on);
    void actionChosen(df::FriendAction action);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    api::Profile _person;
    FriendRowFacts _facts;
    bool _pressed = false;
    AvatarImage *_avatar;
    PresenceDot *_dot;
    ElidedLabel *_name;
    QLabel *_signs;
    QLabel *_heart;
    QLabel *_status;
    AlwaysOnSwitch *_switch;
};

// Whether the relay says the person is online now.
bool isOnline(const api::Profile &person);

} // namespace df
