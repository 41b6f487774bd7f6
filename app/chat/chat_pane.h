#pragma once
// The conversation with one friend: the header, the stage where the newest moment is acted out,
// the moments, the composer and the tiles that send.

#include "widgets/chat_style.h"

#include <QDateTime>
#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <df_core/clock.h>
#include <optional>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace df {

class AppState;
class ChatHeader;
class ConversationView;
class E2ee;
class GestureStage;
class PlannedStrip;
class ReminderCenter;
class ScheduledSends;
class Strip;
class TileGrid;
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

    // The rose of a partner's chat, else the plum.
    QColor accent() const;
    const std::optional<QDateTime> &chosenTime() const { return _chosenTime; }
    bool previewing() const { return _preview; }

    // The parts, for the tests and the harness that drive the pane.
    ChatHeader *header() const { return _header; }
    GestureStage *stage() const { return _stage; }
    ConversationView *conversation() const { return _conversation; }
    Strip *errorStrip() const { return _error; }
    Strip *noticeStrip() const { return _notice; }
    PlannedStrip *plannedStrip() const { return _planned; } // none without sending later
    QLineEdit *composer() const { return _composer; }
    QTabBar *tabs() const { return _tabs; }
    QPushButton *sendLaterChip() const { return _sendLater; } // none without sending later
    QToolButton *forgetTimeButton() const { return _forgetTime; }
    QPushButton *previewChip() const { return _previewChip; }
    TileGrid *greetings() const { return _greetings; }
    TileGrid *sparks() const { return _sparks; }

private:
    QWidget *buildTabRow();
    // Brings every part up to the state; parts change only where something differs.
    void refresh();
    void refreshTiles(bool partner);
    void refreshSendLater();
    std::optional<api::Profile> own() const;

    QCoro::Task<> submit();
    QCoro::Task<> sendGesture(Gesture gesture);
    QCoro::Task<> tapSpark(Spark spark);
    QCoro::Task<> pickTime();

    AppState &_state;
    api::Profile _person;
    bool _reduceMotion;
    ChatServices _services;
    ChatStyle _style;
    bool _preview = false;
    std::optional<QDateTime> _chosenTime;
    std::optional<QColor> _tabAccent;

    ChatHeader *_header;
    GestureStage *_stage;
    ConversationView *_conversation;
    Strip *_error;
    Strip *_notice;
    PlannedStrip *_planned = nullptr;
    QLineEdit *_composer;
    QTabBar *_tabs;
    QPushButton *_sendLater = nullptr;
    QToolButton *_forgetTime = nullptr;
    QPushButton *_previewChip;
    QStackedWidget *_tileArea;
    TileGrid *_greetings;
    TileGrid *_sparks;
};

} // namespace df
