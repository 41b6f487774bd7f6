#pragma once
// The assistant's chat: a header with the mode, the allowance and the buttons, the lines, the
// friends to pick after "@", and the input. It follows the store in place: lines already shown
// keep their views (and a draft its field), only new lines get new ones.

#include <QHash>
#include <QList>
#include <QWidget>
#include <df_fennet/fennet_store.h>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace df::kit {
class FrameClock;
class Tween;
} // namespace df::kit

namespace df {

class FennetLine;
class ReminderCenter;

class FennetChat : public QWidget
{
    Q_OBJECT
public:
    using Friends = std::function<QList<fennet::FennetFriend>()>;
    static constexpr int kMostSuggestions = 5;

    // Without `close` the header has no close button. Without `reminders` typed lines go
    // straight to the store.
    FennetChat(fennet::FennetStore &store,
               Friends friends,
               kit::FrameClock &frames,
               std::function<void()> close,
               ReminderCenter *reminders,
               QWidget *parent = nullptr);
    ~FennetChat() override;

    // The friends whose names begin with what follows a leading "@" (all for a lone "@"), at
    // most five; none once the text holds a space or does not begin with "@".
    static QList<fennet::FennetFriend> suggestions(const QString &input,
                                                   const QList<fennet::FennetFriend> &friends);

    // For tests and screenshots.
    QLineEdit *input() const { return _input; }
    QPushButton *sendButton() const { return _send; }
    QLabel *subtitle() const { return _subtitle; }
    QList<QPushButton *> chips() const { return _chips; }
    QList<FennetLine *> lines() const;
    QProgressBar *progress() const { return _progress; }
    QToolButton *headerButton(const QString &tip) const;
    // The modes, opened by the Mode button.
    QMenu *modeMenu() const { return _modeMenu; }
    QLabel *emptyHint() const { return _empty; }

    // Opens the settings dialog beside the chat; completes once it closes.
    QCoro::Task<> openSettings();

private:
    void refresh();
    void refreshLines();
    void refreshSuggestions();
    QCoro::Task<> submit();
    QToolButton *addHeaderButton(const QString &tip, const QIcon &icon);

    fennet::FennetStore &_store;
    Friends _friends;
    std::function<void()> _close;
    ReminderCenter *_reminders;

    QLabel *_subtitle;
    QToolButton *_modeButton;
    QMenu *_modeMenu;
    QList<QToolButton *> _headerButtons;
    QScrollArea *_scroll;
    QWidget *_list;
    QVBoxLayout *_listColumn;
    QLabel *_empty;
    QHash<QString, FennetLine *> _lineViews;
    QProgressBar *_progress;
    QWidget *_chipRow;
    QList<QPushButton *> _chips;
    QLineEdit *_input;
    QPushButton *_send;
    std::unique_ptr<kit::Tween> _scrollSlide; // the list's scroll position, to a new answer
};

} // namespace df
