#pragma once
// Plays one spark show over the whole window: the sender's picture, the spark's title and the
// message, for a fixed length on the clock; then it calls its done callback, once. Sparks have no
// scenes of their own yet, so every show lasts the fallback length.

#include "state/snapshot_merge.h"

#include <QWidget>
#include <df_core/clock.h>
#include <functional>
#include <memory>

class QLabel;

namespace df {

class AvatarImage;

class SparkPlayer : public QWidget
{
    Q_OBJECT
public:
    // How long a spark without a scene of its own plays.
    static constexpr Millis kFallbackLength { 4000 };

    // Starts playing at once; `done` runs when the show has run to its end, never earlier and
    // never twice, and not at all when the player goes first.
    SparkPlayer(SparkShow show,
                Clock &clock,
                std::function<void()> done,
                QWidget *parent = nullptr);
    ~SparkPlayer() override;

    const SparkShow &show() const { return _show; }
    QString titleText() const;
    QString messageText() const;
    // Stops playing without calling the callback.
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void end();

    SparkShow _show;
    std::function<void()> _done;
    std::unique_ptr<Timer> _timer;
    AvatarImage *_picture;
    QLabel *_title;
    QLabel *_message;
};

} // namespace df
