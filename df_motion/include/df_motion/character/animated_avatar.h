#pragma once
// The view that shows a person's uploaded picture alive: it floats, hops, nods or sways by a
// named motion, may carry a small badge, and has emoji rising, falling or bursting round it. The
// calm "float" moves at 12 frames a second only while the motion budget is awake; every other
// motion, and any emoji, runs at the display rate until paused. Hidden views do not animate.

#include <QImage>
#include <QMarginsF>
#include <QString>
#include <QWidget>
#include <df_motion/character/drawn_character.h>
#include <df_motion/character/pose.h>
#include <df_motion/character/view_time.h>
#include <memory>

namespace df::kit {
class Ticker;
} // namespace df::kit

namespace df::motion {

struct AnimatedAvatarState
{
    QImage image; // the picture; a null image keeps showing the previous one
    double size = 100; // base size; the view is 1.4 × size wide and 1.5 × size high
    QString motion = QStringLiteral("float");
    QString effect; // emoji of the particles, empty for none
    bool still = false; // the rest pose and emoji standing still
    bool mirror = false; // the picture flipped; badge and emoji are not
    QString badge; // empty for none
    double imageScale = 1; // the picture's side as a multiple of size

    bool operator==(const AnimatedAvatarState &other) const;
};

// How one frame of the picture view looks in its box (0, 0, 1.4 × size, 1.5 × size). Nothing
// is clipped: a posed picture and its emoji may reach past the box.
class AnimatedAvatarPainter
{
public:
    // `picture` is what shows (the state's image may be null while a new one loads); `time`
    // the seconds of the present motion and `offset` the phase added to a floating pose.
    AnimatedAvatarPainter(const AnimatedAvatarState &state,
                          const QImage &picture,
                          double time,
                          double offset);

    void paint(QPainter &canvas) const;
    Pose pose() const;

    static QSizeF boxSize(double size) { return { 1.4 * size, 1.5 * size }; }
    // How far past the box a frame may reach, mirrored or not, with every motion, badge and
    // emoji, for a picture of side `imageScale` × `size`.
    static QMarginsF reach(double size, double imageScale);

private:
    void paintPicture(QPainter &canvas, const Pose &pose) const;
    void paintBadge(QPainter &canvas, const Pose &pose) const;
    void paintParticles(QPainter &canvas) const;

    const AnimatedAvatarState &_state;
    const QImage &_picture;
    double _time;
    double _offset;
};

class AnimatedAvatar : public QWidget
{
    Q_OBJECT
public:
    using State = AnimatedAvatarState;

    explicit AnimatedAvatar(State state,
                            QWidget *parent = nullptr,
                            CharacterServices services = CharacterServices::defaults());
    ~AnimatedAvatar() override;

    const State &state() const { return _state; }
    // A new motion or effect restarts the clock at 0; anything else only repaints.
    void setState(State state);

    // The box with the contents margins round it, which the picture and emoji may reach into.
    QSize sizeHint() const override;

    // The seconds of the present motion that the picture shows.
    double timeValue() const { return _time; }
    // The phase added to a floating picture's time, so neighbours drift out of step.
    double phaseOffset() const;
    bool isAnimating() const;
    // The picture on screen now (null before any).
    QImage shownImage() const { return _shown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool floating() const;
    void schedule();
    void advance();

    State _state;
    CharacterServices _services;
    QImage _shown;
    std::unique_ptr<kit::Ticker> _frames; // at the display rate: motions and emoji
    std::unique_ptr<kit::Ticker> _idleFrames; // at the idle rate: floating while allowed
    ViewTime _timeLine; // since the present motion began
    double _time = 0;
    bool _muted = true; // until shown
};

} // namespace df::motion
