#pragma once
// The watch feature's layer over the app while signed in: the theatre of the open room (or the
// mini controls while the call floats), the card of the newest invitation while no room is open,
// and a toast with the feature's error text or notice. Without a room only the card and the toast
// take clicks; everywhere else they reach the app below.

#include <QPointer>
#include <QWidget>
#include <df_core/clock.h>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace df::kit {
class FrameClock;
class Tween;
} // namespace df::kit

namespace df {

class AppState;
class WatchCenter;
class WatchInviteCard;
class WatchMini;
class WatchRoom;
class WatchScreen;

struct WatchLayerStyle
{
    int cardLeft = 20;
    int cardBottom = 20;
    int toastTop = 16;
    int toastWidth = 420; // where its text wraps
    int fadeMs = 400;
};

class WatchLayer : public QWidget
{
    Q_OBJECT
public:
    // How long the error toast shows, unless tapped away first.
    static constexpr Millis kToastShown { 8000 };

    // `center`, `state` and `frames` outlive the layer.
    WatchLayer(WatchCenter &center,
               AppState &state,
               kit::FrameClock &frames,
               QWidget *parent = nullptr);
    ~WatchLayer() override;

    // The platform or the user asks for no motion: no fade, no rising card, a still theatre.
    void setStill(bool still) { _still = still; }
    bool still() const { return _still; }

    // What shows now; null when it does not.
    QWidget *theatre() const;
    // The theatre screen inside it.
    WatchScreen *screen() const;
    WatchMini *mini() const;
    WatchInviteCard *card() const;
    QLabel *toast() const;
    // Whether anything shows and takes input.
    bool showsAnything() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    void fadeStep();
    void seeThroughTheatre();

    WatchCenter &_center;
    AppState &_state;
    kit::FrameClock &_frames;
    const WatchLayerStyle _style;
    bool _still;
    QPointer<WatchRoom> _room; // whose theatre or mini controls show
    QPointer<QWidget> _theatre;
    QPointer<WatchScreen> _screen;
    QPointer<WatchMini> _mini;
    QPointer<WatchInviteCard> _card;
    QLabel *_toast;
    std::unique_ptr<Timer> _toastTimer;
    std::optional<QString> _toastText; // the error or notice the toast's time runs for
    std::unique_ptr<kit::Tween> _fadeIn; // the theatre's entrance
    QList<QPointer<QWidget>> _opaqueParts; // the theatre's opaque parts, said not while it fades in
};

} // namespace df
