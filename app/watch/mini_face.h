#pragma once
// The call's small views that the floating window is made of: a person's small face (their
// camera when it shows, else their character, with a muted mark, their latest reaction and their
// name under it) and a small round button.

#include "watch/room/room_call.h"
#include "widgets/emoji_text.h"
#include "widgets/theme_theatre.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace df {

class AppState;
class PersonBox;
class WatchRoom;
namespace kit {
class FrameClock;
class Tween;
} // namespace kit

struct MiniFaceStyle
{
    int box = 96;
    double rim = 2.5;
    int outerRadius = TheatreShapes {}.miniRim;
    int innerRadius = TheatreShapes {}.miniFace;
    double characterSize = 70;
    int characterTop = 8;
    int micOffPixels = 16;
    int reactionPixels = TheatreType {}.miniReaction;
    int reactionRight = 6; // beyond the box's right edge
    int reactionBelow = 4;
    int popMs = 500;
    double popFrom = 0.2;
    int nameBelow = 14; // the name's bottom edge under the box's
};

class MiniFace : public QWidget
{
    Q_OBJECT
public:
    // The reaction's pop runs on `frames`, which outlives the face.
    MiniFace(WatchRoom &room,
             AppState &state,
             QString id,
             kit::FrameClock &frames,
             QWidget *parent = nullptr,
             MiniFaceStyle style = {});
    ~MiniFace() override;

    const QString &id() const { return _id; }
    // Reads the room, the call and the state again; `reaction` is the person's latest.
    void refresh(const std::optional<QString> &reaction);
    QString name() const;
    bool showsVideo() const { return _video != nullptr; }
    bool showsCharacter() const;
    bool micOff() const { return _micOff; }
    const std::optional<QString> &reaction() const { return _reaction; }
    int pops() const { return _pops; }
    // The size of the reaction's emoji, 1 at rest.
    double reactionScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    WatchRoom &_room;
    AppState &_state;
    const QString _id;
    const MiniFaceStyle _style;
    QWidget *_inner;
    PersonBox *_person;
    QWidget *_video = nullptr;
    std::optional<CallView> _shownView;
    QLabel *_name;
    bool _micOff = false;
    std::optional<QString> _reaction;
    int _pops = 0;
    std::unique_ptr<kit::Tween> _pop;
};

// A 30-point round button: rose while `off`, an icon dimmed when it has no action.
// Not a QPushButton: the app's sheet gives those the height of its ordinary buttons, and this one
// is a circle.
class MiniButton : public QAbstractButton
{
    Q_OBJECT
public:
    MiniButton(QWidget *parent = nullptr);
    // `action` none: disabled.
    void set(const QString &icon, const QString &tip, std::function<void()> action, bool off);
    bool off() const { return _off; }
    QString icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _icon;
    EmojiText _shown; // the icon, laid out once
    bool _off = false;
    std::function<void()> _action;
};

} // namespace df
