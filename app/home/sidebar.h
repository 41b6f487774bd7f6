#pragma once
// The home screen's left side: the user's own entry with the account menu, the section buttons,
// the open friend requests, the friends, the circles and "Add a friend". Made once and brought up
// to date in place: the rows of friends who stay are the same widgets.

#include "frame/nav.h"

#include <QWidget>
#include <df_core/clock.h>
#include <functional>
#include <map>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class AppState;
class AvatarImage;
class CirclesSection;
class ElidedLabel;
class DevicePrefs;
class FriendRow;
class NavButton;
class RequestsSection;

class Sidebar : public QWidget
{
    Q_OBJECT
public:
    struct Parts
    {
        AppState &state;
        DevicePrefs &device;
        Clock &clock; // for birthdays
        kit::FrameClock &frames; // the add-friend dialog's ring
        bool watchOn = false; // the Vezor button
        std::function<void(Section)> go; // shows a section
        std::function<void()> changeAvatar;
        // Leaves the worn picture for the drawn character, keeping the picture set first.
        std::function<void()> useBuiltIn;
    };

    explicit Sidebar(Parts parts, QWidget *parent = nullptr);
    ~Sidebar() override;

    // Brings everything up to date with the state, the device settings and these.
    void refresh(Section effective, bool assistantOn);

    NavButton *navButton(Section section) const;
    // The friend rows, top to bottom.
    std::vector<FriendRow *> rows() const;
    RequestsSection *requests() const { return _requests; }
    QLabel *noFriends() const { return _noFriends; }
    QWidget *alwaysOnHeader() const { return _alwaysOn; }
    ElidedLabel *ownName() const { return _name; }
    // The account menu, open at the menu button; it deletes itself once closed.
    QMenu *openAccountMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshOwn();
    void refreshFriends();
    FriendRow *rowFor(const QString &id) const;

    Parts _parts;
    AvatarImage *_avatar = nullptr; // made with the first own profile
    QWidget *_own;
    ElidedLabel *_name;
    ElidedLabel *_email;
    QToolButton *_menuButton;
    std::map<Section, NavButton *> _nav;
    RequestsSection *_requests;
    QWidget *_header;
    QWidget *_alwaysOn;
    QScrollArea *_scroll;
    QWidget *_listArea;
    QVBoxLayout *_list;
    std::vector<FriendRow *> _rows;
    QLabel *_noFriends;
    CirclesSection *_circles;
    QPushButton *_add;
};

} // namespace df
