#pragma once
// The tablet's arrival banner: with no companion on the desktop, a friend's moment covers the
// whole app for its stay, the friend's character acting it out under their text. It follows the
// companion feed: the friend who entered the feed last shows; a tap closes that event for good.
// Without an event, or for a person the state does not know, the layer is empty and every click
// goes through to the app below.

#include "desktop/companion_feed.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_desktop.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace df {

namespace kit {
class FrameClock;
class Tween;
} // namespace kit

class AppState;
class CharacterView;

struct TabletArrivalStyle
{
    ThemeColors colors;
    double veilOpacity = 0.94;
    double characterShare = 0.42; // of the shorter side of the space
    int smallestCharacter = 160;
    int largestCharacter = 320;
    int bubbleTextPx = DesktopShapes {}.arrivalBubblePixels;
    double bubbleLineHeight = 1.35; // of the text's size
    int bubbleRadius = DesktopShapes {}.arrivalBubbleRadius;
    int bubblePaddingX = 22;
    int bubblePaddingY = 14;
    int bubbleWidest = 420;
    int aboveCharacter = 18;
    int belowCharacter = 14;
    int aboveHint = 6;
    std::chrono::milliseconds fade { 220 };
};

class TabletArrival : public QWidget
{
    Q_OBJECT
public:
    using Style = TabletArrivalStyle;

    TabletArrival(CompanionFeed &feed,
                  AppState &state,
                  kit::FrameClock &frames,
                  bool reduceMotion,
                  QWidget *parent = nullptr,
                  Style style = {});
    ~TabletArrival() override;

    // The event on screen, if any.
    const std::optional<CompanionEvent> &shown() const { return _shown; }
    // Whether a banner covers the app (and takes every click).
    bool covers() const { return _covers; }
    // How far the latest change has faded in, from 0 to 1.
    double fadedIn() const;
    // The character's size in `space`: its shorter side × the share, within the bounds.
    static int characterSize(QSize space, const Style &style = {});

    // The parts, for tests and the accessibility tree; null while no banner shows.
    QWidget *bubble() const;
    std::optional<QString> bubbleText() const;
    QLabel *nameLine() const;
    CharacterView *character() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void feedChanged();
    void rebuild();
    void startFade();
    void fadeStep();

    CompanionFeed &_feed;
    AppState &_state;
    kit::FrameClock &_frames;
    bool _reduceMotion;
    Style _style;
    std::optional<CompanionEvent> _shown;
    std::optional<quint64> _dismissed; // the serial of the event the user closed
    bool _covers = false;

    QWidget *_banner = nullptr; // the content, rebuilt for each event
    QPointer<QWidget> _bubble; // in the banner, when the event has words
    QPixmap _previous; // the last picture of what showed before the change, fading out
    std::unique_ptr<kit::Tween> _fade; // how far the latest change has faded in
};

} // namespace df
