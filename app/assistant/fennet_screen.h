#pragma once
// The assistant's whole screen: the setup while no connection is set up, the chat afterwards.
// The home screen shows it without a close action; the overlay's popover passes one.

#include <QWidget>
#include <df_fennet/fennet_store.h>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class BusyButton;
class FennetChat;
class ReminderCenter;

// Connecting: the free assistant through the account, or the user's own key of one provider.
// The chosen provider and the two fields live as long as the view.
class FennetSetup : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 520;

    // The key's test button turns its ring on `frames`.
    FennetSetup(fennet::FennetStore &store, kit::FrameClock &frames, QWidget *parent = nullptr);

    fennet::FennetProviderKind chosen() const { return _chosen; }

    // For tests and screenshots.
    QPushButton *freeButton() const { return _free; }
    QList<QPushButton *> providerChips() const { return _chips; }
    QLabel *hint() const { return _hint; }
    QLineEdit *keyField() const { return _key; }
    QLineEdit *modelField() const { return _model; }
    QLabel *statusLabel() const { return _status; }
    BusyButton *testButton() const { return _test; }

private:
    void choose(fennet::FennetProviderKind kind);
    void refresh();
    QCoro::Task<> test();

    fennet::FennetStore &_store;
    fennet::FennetProviderKind _chosen = fennet::FennetProviderKind::openai;
    QPushButton *_free;
    QList<QPushButton *> _chips;
    QLabel *_hint;
    QLineEdit *_key;
    QLineEdit *_model;
    QLabel *_status;
    BusyButton *_test;
};

class FennetScreen : public QWidget
{
    Q_OBJECT
public:
    // `close` is none in the home screen. Lines typed into the chat go to `reminders` first when
    // there is one.
    FennetScreen(fennet::FennetStore &store,
                 std::function<QList<fennet::FennetFriend>()> friends,
                 kit::FrameClock &frames,
                 std::function<void()> close = {},
                 ReminderCenter *reminders = nullptr,
                 QWidget *parent = nullptr);

    FennetSetup *setup() const { return _setup; }
    FennetChat *chat() const { return _chat; }
    // The view showing now: the setup or the chat.
    QWidget *current() const;

private:
    void refresh();

    fennet::FennetStore &_store;
    QStackedWidget *_pages;
    FennetSetup *_setup;
    FennetChat *_chat;
};

} // namespace df
