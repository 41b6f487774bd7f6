#pragma once
// The screen of the transparent overlay while the companion floats: up to five friends and the
// user's own character resting on the screen edges, their speech bubbles, the mini chat, the
// reminder pop-ups and the assistant's card. A click on a character opens its chat (or replays
// what it missed, or, on the own one, the assistant), a right click its quick menu, and a drag
// moves it to any edge, where it snaps and is remembered for this computer. It tells the
// controller what must stay visible, what takes clicks and when an interaction runs.
//
// Everything is laid out by layOutOverlay(); on each change the widget applies the new layout in
// place: characters keep their views, and a change that moves nothing repaints nothing.

#include "avatars/avatar_view_services.h"
#include "companion/overlay_layout.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

namespace kit {
class FrameClock;
} // namespace kit
namespace fennet {
class FennetStore;
}

class AppState;
class CharacterView;
class CompanionController;
class CompanionFeed;
class DevicePrefs;
class FennetPanel;
class HugBacks;
class MiniChat;
class MissedBadge;
class ReminderCenter;
class ReminderPopups;
class SpeechBubble;

class CompanionOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr Millis kSettleAfter { 5000 };
    static constexpr int kGlideMs = 600;
    static constexpr int kSlideMs = 380;

    struct Inputs
    {
        ReminderCenter &reminders;
        CompanionController &controller;
        AppState &state;
        DevicePrefs &prefs;
        CompanionFeed &feed;
        fennet::FennetStore &fennet;
        Clock &clock; // settling
        kit::FrameClock &frames; // gliding and sliding
        // What the characters run on: the app's own unless a test or benchmark gives its own.
        AvatarViewServices characters = AvatarViewServices::defaults();
    };

    explicit CompanionOverlay(Inputs inputs, QWidget *parent = nullptr);
    ~CompanionOverlay() override;

    const OverlayLayout &layout() const { return _layout; }
    // The origin the content is shifted by: the top-left of the controller's view.
    QPointF origin() const { return _origin; }

    // What shows now, by upper-cased person id.
    CharacterView *characterView(const QString &id) const;
    // The character's place on the window (its box, as it shows this frame).
    QRect characterGeometry(const QString &id) const;
    SpeechBubble *bubble(const QString &id) const;
    MissedBadge *badge(const QString &id) const;
    MiniChat *chat() const;
    ReminderPopups *popups() const { return _popups; }
    FennetPanel *fennetPanel() const { return _fennetPanel; }
    bool menuOpen() const { return _menuOpen; }
    std::optional<QString> chatWith() const { return _chatWith; }
    bool moving() const;
    // How often the overlay's widgets painted, for measuring a still overlay.
    int paints() const { return _paints; }

    // The gestures on a character, as the mouse makes them.
    void tap(const QString &id);
    void startDrag(const QString &id);
    void dragBy(QPointF movement);
    void drop();
    QCoro::Task<> quickMenu(QString id, QPoint windowPos);
    // The menu shown by the running quick menu, for tests; null while none shows.
    QWidget *shownMenu() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Slot;

    void rebuild();
    OverlayInput input() const;
    std::optional<api::Profile> profileOf(const QString &id) const;
    void applyLayout(const OverlayLayout &layout, bool originMoved);
    void placeSlot(Slot &slot, bool animate);
    void glideStep(Slot &slot);
    void settle(const QString &id);
    void handOverView();
    std::optional<QString> characterAt(QPointF windowPos) const;

    Inputs _in;
    QList<api::Profile> _people; // as shown, friends then the own profile
    OverlayLayout _layout;
    QPointF _origin;
    bool _still = false;
    QWidget *_stage; // the characters, clipped to the work area
    std::vector<std::unique_ptr<Slot>> _slots;
    QHash<QString, SpeechBubble *> _bubbles;
    QHash<QString, MissedBadge *> _badges;
    HugBacks *_hugs;
    QPointer<MiniChat> _chat;
    QString _chatId;
    ReminderPopups *_popups = nullptr;
    FennetPanel *_fennetPanel = nullptr;

    std::optional<QString> _chatWith;
    std::optional<QString> _dragId;
    QPointF _dragPos;
    QHash<QString, QPointF> _dropped;
    QHash<QString, std::shared_ptr<Timer>> _settleTimers;
    bool _menuOpen = false;
    QPointer<QWidget> _shownMenu;
    bool _viewQueued = false;
    int _paints = 0;

    // The mouse on a character: where it went down, and whether it became a drag.
    std::optional<QString> _pressId;
    QPointF _pressAt;
    QPointF _lastGlobal;
};

} // namespace df
