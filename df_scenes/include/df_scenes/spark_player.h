#pragma once
// The full-window view that plays one spark show: the scene of the spark's id (or the still
// scene with its captions), faded in and out as one, for the show's length on the injected
// clock. A click anywhere, Esc or the accessible press ends it early; the done callback runs
// once. The sender's and the parade's pictures are decoded on a pool thread and reach only a
// player that still lives.

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <array>
#include <chrono>
#include <df_core/catalogue.h>
#include <df_motion/kit/emoji_pictures.h>
#include <df_motion/kit/frame_clock.h>
#include <df_motion/kit/text_block.h>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace df::scenes {

// Makes one picture; runs on a pool thread, so it must touch nothing of the UI thread. A null
// image is a failure, and the picture is left out.
using PictureSource = std::function<QImage()>;

// The largest side a picture is shown at; larger ones are scaled down where they are decoded.
inline constexpr int kShownPictureSide = 1024;
QImage shownPicture(const QImage &image);

// What the player shows: the root fills it from the queued show.
struct SparkShowInput
{
    Spark spark;
    QString text; // the message as sent; may be empty or blank
    PictureSource avatar; // none: the scene plays without the sender's picture
    bool partner = false;
    bool still = false; // reduced motion
    double fallbackSeconds = 4; // the length of an id without a scene
    QList<PictureSource> cast; // the parade's companions, in their order
    // The captions' emoji are drawn from these (kept alive while the player lives); none: they
    // are laid out with the text.
    kit::EmojiPictures *emoji = nullptr;
};

// The show's length in seconds: 3 when still, else the scene's own, else the fallback within
// 3..5.
double showSeconds(const QString &id, bool still, double fallbackSeconds);

// The spark's three colours. An entry that is not a hexadecimal number takes its place's
// default colour; only the low 24 bits of one that is count.
std::array<QColor, 3> showPalette(const Spark &spark);
// The colour of a hexadecimal text (white space and one sign around the digits allowed), or none.
std::optional<QColor> hexColour(QStringView text);

// What the show says: the message trimmed, or the spark's detail when it is blank; cut so that
// laying it out stays cheap however much a peer sent.
QString shownMessage(const QString &text, const QString &detail);
// At most kShownCharacters user-perceived characters and kShownUnits code units.
QString cutForShow(const QString &text);
inline constexpr qsizetype kShownCharacters = 120;
inline constexpr qsizetype kShownUnits = 1000;

// The values one frame is painted with; a pure function of its inputs.
struct PlayerFrame
{
    double t = 0; // seconds since the start, within 0..the length
    double opacity = 0; // of the whole overlay
    double c = 0; // window pixels per design unit
    double x0 = 0; // where the 1440 x 900 design space starts in the window
    double y0 = 0;
    bool drawn = false; // false for a window under one pixel either way
};
PlayerFrame playerFrame(double t, double seconds, bool still, QSizeF size);

class SparkPlayer : public QAbstractButton
{
    Q_OBJECT
public:
    static inline const QString kHint = QStringLiteral("Click anywhere or press Esc to dismiss");

    // Starts at once on `frames`' clock. `framePeriod` is the ticker's; the time of a frame is
    // read from the clock, whatever the period. Pictures decode on `pool` (Qt's global one when
    // null).
    SparkPlayer(SparkShowInput show,
                kit::FrameClock &frames,
                std::function<void()> onDone,
                QWidget *parent = nullptr,
                std::chrono::microseconds framePeriod = kit::FrameClock::kDisplayFrame,
                QThreadPool *pool = nullptr);
    ~SparkPlayer() override;

    const Spark &spark() const { return _spark; }
    double seconds() const { return _seconds; }
    bool still() const { return _still; }
    bool partner() const { return _partner; }
    // Seconds since the start on the clock, up to the length.
    double time() const;
    bool finished() const { return _finished; }
    bool cinema() const { return _cinema; }
    const std::array<QColor, 3> &palette() const { return _palette; }
    const QString &message() const { return _message; }
    // The accessible label.
    QString label() const;
    const QImage &avatar() const { return _avatar; }
    // Each decoded companion in its source's order; failures left out.
    QList<QImage> castImages() const;

    // The frame at `t` over (0, 0, size), fade included.
    void paintFrame(QPainter &canvas, QSizeF size, double t) const;
    // The same without the fade: the scene, the captions and the hint at full opacity.
    void paintContent(QPainter &canvas, QSizeF size, double t) const;

    // Stops the clock for good without calling the callback (the root removes the player).
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Inbox;
    struct Captions;

    void tick();
    void finish();
    void load(QThreadPool *pool, const PictureSource &source, int slot);
    void arrived(int slot, const QImage &image);
    const Captions &captionsFor(double c) const;

    Spark _spark;
    std::array<QColor, 3> _palette;
    QString _message;
    bool _partner;
    bool _still;
    bool _cinema;
    double _seconds;
    std::chrono::milliseconds _length;
    kit::FrameClock &_frames;
    std::chrono::milliseconds _start;
    std::function<void()> _onDone;
    std::unique_ptr<kit::Ticker> _ticker;
    bool _finished = false;
    double _endedAt = 0; // the time the show ended, which it then keeps showing
    QImage _avatar;
    // One place per cast source, filled as each arrives.
    QList<std::optional<QImage>> _cast;
    kit::EmojiPictures *_emoji;
    std::shared_ptr<Inbox> _inbox;
    // Laid out once per scale: a frame only paints them.
    mutable std::unique_ptr<Captions> _captions;
    // The frame before it is laid on; reused from frame to frame.
    mutable QImage _frameImage;
};

} // namespace df::scenes
