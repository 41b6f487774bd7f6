#pragma once
// The strip at the top of a chat where the friend (left) and the user (right, mirrored) stand,
// and where each moment the state counts as new in the conversation is acted out by its sender.

#include "state/snapshot_merge.h"
#include "widgets/chat_style.h"

#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <df_core/clock.h>
#include <memory>
#include <optional>

class QHBoxLayout;

namespace df {

class CharacterView;

// Whether the profile says its person has the app open now.
bool onlineNow(const api::Profile &person);

struct StageInputs
{
    api::Profile friendProfile;
    std::optional<api::Profile> own; // none before the first snapshot
    // What the state counts as new in the conversation; it plays when its mark moves.
    std::optional<FreshMoment> fresh;
    bool still = false; // reduced motion
};

class GestureStage : public QWidget
{
    Q_OBJECT
public:
    // A gesture is acted out in 5.5 s; ending sooner would snap the pose back before it has
    // ramped out.
    static constexpr Millis kPlay { 5500 };

    // `catalogue` and `clock` outlive the stage. The moment fresh at creation never plays.
    GestureStage(StageInputs inputs,
                 const Catalogue &catalogue,
                 Clock &clock,
                 QWidget *parent = nullptr,
                 ChatStyle style = {});
    ~GestureStage() override;

    // A fresh moment of the same conversation plays; another friend starts idle.
    void setInputs(StageInputs inputs);

    // Upper-cased.
    const std::optional<QString> &playingSender() const { return _playingSender; }
    const std::optional<Gesture> &playingGesture() const { return _playingGesture; }
    CharacterView *friendView() const { return _friendView; }
    // None while the own profile is unknown.
    CharacterView *userView() const { return _userView; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startPlay(const QString &sender, const Gesture &gesture);
    void stopPlay();
    // Hands the people and the play to the two character views.
    void apply();

    StageInputs _inputs;
    const Catalogue &_catalogue;
    ChatStyle _style;
    std::unique_ptr<Timer> _timer;
    quint64 _lastMark = 0;
    std::optional<QString> _playingSender;
    std::optional<Gesture> _playingGesture;
    CharacterView *_friendView;
    CharacterView *_userView = nullptr;
    QHBoxLayout *_row;
};

} // namespace df
