#pragma once
// The card that announces a newly found release over the whole app, once per version in a run:
// what is new, and "Update now" or "Later". While the update downloads it shows a turning ring
// with the updater's status line; a failure shows in red with "Close" and "Try again", an
// outcome that is no failure in the ordinary text colour with "Close" alone. It reads everything
// from the updater and keeps no state of its own; while the updater has no prompt it shows
// nothing and lets every input through.

#include "widgets/card_overlay.h"

class QLabel;
class QPushButton;

namespace df {

namespace kit {
class FrameClock;
}

class Updater;
class WaitRing;

class UpdatePrompt : public CardOverlay
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("A little update is ready ♡");
    static inline const QString kLabel = QStringLiteral("Update available");

    // `updates` must outlive the prompt.
    UpdatePrompt(Updater &updates, kit::FrameClock &frames, QWidget *parent = nullptr);
    ~UpdatePrompt() override;

private:
    void refresh();
    void install();

    Updater &_updates;
    QLabel *_versions;
    QLabel *_notes;
    QWidget *_progress;
    WaitRing *_ring;
    QLabel *_progressText;
    QLabel *_outcome;
    QPushButton *_later;
    QPushButton *_updateNow;
    QPushButton *_close;
    QPushButton *_tryAgain;
};

} // namespace df
