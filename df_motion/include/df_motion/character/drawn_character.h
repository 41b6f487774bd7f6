#pragma once
// The view that shows one drawn character alive: a gesture plays for 5.5 s at the display rate,
// then the character breathes and blinks at 12 frames a second while the motion budget is
// awake, and freezes otherwise, never in the middle of a blink. Hidden views do not animate.

#include <QWidget>
#include <df_motion/character/character_painter.h>
#include <df_motion/character/view_time.h>
#include <memory>

namespace df::kit {
class FrameClock;
class Ticker;
} // namespace df::kit

namespace df::motion {

class IdleImages;
class MotionBudget;

// What a drawn character view runs on; the app's instances unless a test hands in its own.
struct CharacterServices
{
    kit::FrameClock &frames;
    MotionBudget &budget;
    IdleImages &images;

    static CharacterServices defaults();
};

class DrawnCharacter : public QWidget
{
    Q_OBJECT
public:
    using State = DrawnCharacterState;

    explicit DrawnCharacter(State state,
                            QWidget *parent = nullptr,
                            CharacterServices services = CharacterServices::defaults());
    ~DrawnCharacter() override;

    const State &state() const { return _state; }
    // A new gesture or replay count restarts the gesture; anything else only repaints.
    void setState(State state);

    // The character's size with the contents margins round it, which its emoji may reach into.
    QSize sizeHint() const override;

    // The seconds of the current gesture that the picture shows.
    double timeValue() const { return _time; }
    // The phase added to the picture's time while resting, so neighbours breathe out of step.
    double phaseOffset() const;
    bool isAnimating() const;
    // Frames painted live by the renderer, and frames that reused a still image.
    int liveFrames() const { return _liveFrames; }
    int cachedFrames() const { return _cachedFrames; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double elapsed() const;
    bool greeting() const;
    bool openEyed() const;
    QSizeF paintSize() const;
    void applySize();
    void schedule();
    void advance();
    void idleTick();
    void setTime(double time);

    State _state;
    CharacterServices _services;
    std::unique_ptr<kit::Ticker> _frames; // at the display rate, while a gesture plays
    std::unique_ptr<kit::Ticker> _idleFrames; // at the idle rate, while resting and allowed
    ViewTime _timeLine; // since the present gesture began
    double _time = 0;
    bool _muted = true; // until shown
    bool _settling = false;
    int _liveFrames = 0;
    int _cachedFrames = 0;
};

} // namespace df::motion
