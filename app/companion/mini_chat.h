#pragma once
// The small chat card beside a friend's character on the desktop: the latest moments with that
// friend, a line to type into and the gestures to send it with. A typed reminder command goes to
// the reminder centre first. The card updates in place when the central state changes; the
// typed text lives exactly as long as the card.

#include <QFrame>
#include <QList>
#include <QString>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace df {

class AppState;
class ReminderCenter;

class MiniChat : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kShownMoments = 40;
    static constexpr int kChips = 8;
    static constexpr int kMaxCharacters = 120; // user-perceived characters
    static constexpr int kBubbleWidth = 240;
    static constexpr QSize kSize { 340, 420 };
    static inline const QString kHint = QStringLiteral("Your words, or /reminder in 10 min …");
    static inline const QString kEmpty = QStringLiteral("Say hello with a greeting below.");

    // `reminders` may be none: then no typed line is a command. `onOpen` is the overlay's: it
    // closes the chat, selects the friend and opens the app.
    MiniChat(AppState &state,
             api::Profile person,
             ReminderCenter *reminders,
             std::function<void()> onClose,
             std::function<void()> onOpen,
             QWidget *parent = nullptr);

    const api::Profile &person() const { return _person; }
    QLineEdit *input() const { return _input; }
    QLabel *title() const { return _title; }
    QToolButton *openButton() const { return _open; }
    QToolButton *closeButton() const { return _close; }
    const QList<QPushButton *> &chips() const { return _chips; }
    QLabel *errorLine() const { return _error; }
    QLabel *emptyLine() const { return _empty; }
    // The moments' texts as they show, oldest first, each with whether it is the user's own.
    QList<QPair<QString, bool>> shownMoments() const;
    QScrollArea *messages() const { return _scroll; }

    // What Enter in the input does: a reminder command, else the typed words with "wave".
    QCoro::Task<> submit();
    // Sends the typed text with `gesture`; the input is cleared when the send went out.
    QCoro::Task<> send(Gesture gesture);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void fillMoments(const QList<api::Moment> &moments);
    QLabel *momentBubble(const QString &text, bool mine);
    void fillChips();

    AppState &_state;
    api::Profile _person;
    ReminderCenter *_reminders;
    std::function<void()> _onClose;
    std::function<void()> _onOpen;
    QLabel *_title;
    QToolButton *_open;
    QToolButton *_close;
    QScrollArea *_scroll;
    QWidget *_column;
    QVBoxLayout *_columnLayout;
    QLabel *_empty;
    QLineEdit *_input;
    QWidget *_chipRow;
    QList<QPushButton *> _chips;
    QList<QString> _chipIds;
    QLabel *_error;
    QList<QPair<QString, bool>> _shown;
    QList<QString> _shownIds;
    QList<QPair<QString, QLabel *>> _bubbles; // each with its moment's id, text and side
};

} // namespace df
