#pragma once
// The moments of a chat as bubbles, the newest at the bottom. It opens scrolled to the newest and
// stays at the bottom while the user is there; scrolled up, it stays put when moments arrive.

#include "chat/chat_widgets.h"
#include "widgets/chat_style.h"

#include <QScrollArea>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace df {

class ConversationView : public QScrollArea
{
    Q_OBJECT
public:
    explicit ConversationView(QWidget *parent = nullptr, ChatStyle style = {});

    // The moments oldest first, each with its id. Bubbles are kept by id and updated in place.
    void setMoments(const std::vector<std::pair<QString, BubbleContent>> &moments);
    // The line shown while there is no moment.
    void setEmptyText(const QString &text);

    QList<Bubble *> bubbles() const;
    bool atBottom() const { return _atBottom; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ChatStyle _style;
    QWidget *_content;
    QVBoxLayout *_column;
    QLabel *_empty;
    std::vector<std::pair<QString, Bubble *>> _bubbles;
    bool _atBottom = true;
};

} // namespace df
