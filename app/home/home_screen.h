#pragma once
// The signed-in main screen: the sidebar on the left, a divider, the visible section on the right.
// On a narrow tablet the sidebar moves into a drawer under an app bar. One listener over the
// state, the assistant, the navigation and the device settings brings it up to date in place.

#include "frame/nav.h"
#include "frame/place.h"

#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>

class QFrame;
class QLabel;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class AppState;
class DevicePrefs;
namespace fennet {
class FennetStore;
}
class ScreenStack;
class Sidebar;
class Timer;

class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 280;
    static constexpr int kDrawerWidth = 300;
    // Narrower tablets put the sidebar in a drawer.
    static constexpr int kNarrowBelow = 760;
    static constexpr int kAppBarHeight = 56;
    // A pointer that went up within this distance of where it went down, inside the drawer, was a
    // tap: the drawer closes this long after.
    static constexpr double kTapDistance = 12;
    static constexpr Millis kTapClose { 180 };

    struct Parts
    {
        AppState &state;
        fennet::FennetStore &fennet; // whether the assistant's section shows
        Nav &nav;
        DevicePrefs &device;
        Clock &clock;
        kit::FrameClock &frames;
        bool watchOn = false; // the Vezor button
        ViewMaker sections; // the view of each section, made when it first shows
    };

    explicit HomeScreen(Parts parts, QWidget *parent = nullptr);
    ~HomeScreen() override;

    // The views of the sections, one showing at a time.
    ScreenStack *sections() const { return _sections; }
    Sidebar *sidebar() const { return _sidebar; }
    Section effectiveSection() const;
    bool narrow() const { return _narrow; }
    QString appBarTitle() const;
    bool drawerOpen() const { return _drawerOpen; }
    QWidget *drawer() const { return _drawer; }
    void openDrawer();
    void closeDrawer();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    void go(Section section);
    // "Use a built-in character" of the account menu.
    void useBuiltInCharacter();

    const Parts _parts;
    ScreenStack *_sections;
    Sidebar *_sidebar;
    QFrame *_divider;
    QWidget *_appBar;
    QLabel *_title;
    QWidget *_scrim;
    QWidget *_drawer;
    bool _narrow = false;
    bool _drawerOpen = false;
    std::optional<QPointF> _downAt; // global, the last pointer-down inside the drawer
    std::unique_ptr<Timer> _tapClose;
};

} // namespace df
