#pragma once
// The conversation with one friend: the header, the stage where the newest moment is acted out,
// the moments, the composer and the tiles that send.

#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/clock.h>

namespace df {

class AppState;
class E2ee;
class ReminderCenter;
class ScheduledSends;
class WatchCenter;

// What the pane uses beside the state; a missing one leaves its controls out.
struct ChatServices
{
    E2ee *e2ee = nullptr; // the lock in the header
    ScheduledSends *scheduledSends = nullptr; // sending later and the planned strip
    WatchCenter *watch = nullptr; // the watch-together button
    ReminderCenter *reminders = nullptr; // asked first about every typed line
    Clock *clock = &Clock::system(); // the stage's plays and the times shown
};

class ChatPane : public QWidget
{
    Q_OBJECT
public:
    ChatPane(AppState &state,
             api::Profile person,
             bool reduceMotion,
             ChatServices services,
             QWidget *parent = nullptr);
    ~ChatPane() override;

    // Another friend in the same pane: the typed text, the tab, the preview flag and the chosen
    // time carry over.
    void setFriend(const api::Profile &person);
    void setReduceMotion(bool reduce);
    const api::Profile &person() const { return _person; }

private:
    AppState &_state;
    api::Profile _person;
    bool _reduceMotion;
    ChatServices _services;
};

} // namespace df
