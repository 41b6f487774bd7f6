#pragma once
// One line of the assistant chat: a note, the user's or Fennet's bubble, or the card of a draft
// for a friend. A view belongs to one message and shows it again in place when it changes; a
// draft's field keeps the user's edits itself.

#include <QWidget>
#include <df_fennet/fennet_message.h>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace df {

class FennetLine : public QWidget
{
    Q_OBJECT
public:
    // What a draft card asks of the store.
    struct DraftActions
    {
        std::function<void(const QString &id, const QString &text)> edit;
        std::function<void(const QString &id)> send;
        std::function<void(const QString &id)> discard;
    };

    static constexpr int kMaxBubbleWidth = 440;

    FennetLine(const fennet::FennetMessage &message,
               qsizetype draftLimit,
               DraftActions actions,
               QWidget *parent = nullptr);

    // Shows the message's current state; an open draft's field keeps what the user typed.
    void showMessage(const fennet::FennetMessage &message);
    const QString &messageId() const { return _id; }

    // For tests and screenshots.
    QPlainTextEdit *draftField() const { return _field; }
    QPushButton *sendButton() const { return _send; }
    QPushButton *discardButton() const { return _discard; }
    QLabel *textLabel() const { return _text; }
    QLabel *stateLabel() const { return _state; }

private:
    void buildBubble(const fennet::FennetMessage &message);
    void buildNote();
    void buildDraft(const fennet::FennetMessage &message);
    void showDraft(const fennet::FennetMessage &message);
    void refreshCounter();

    QString _id;
    DraftActions _actions;
    qsizetype _draftLimit = 0;
    QLabel *_text = nullptr;
    QLabel *_state = nullptr;
    QLabel *_counter = nullptr;
    QWidget *_editor = nullptr;
    QPlainTextEdit *_field = nullptr;
    QPushButton *_send = nullptr;
    QPushButton *_discard = nullptr;
};

} // namespace df
