#pragma once
// The small views of the chat pane: a moment's bubble, a coloured strip of text and the
// partner switch.

#include "widgets/chat_style.h"
#include "widgets/laid_out_label.h"
#include "widgets/plain_label.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QWidget>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <optional>

class QFrame;
class QLabel;

namespace df {

// A one-pixel line between the parts of a chat, across its width.
QFrame *chatDivider(QWidget *parent);

// A plain-text label in the colour of `tone`; `pixels` 0 keeps the size.
QLabel *
chatLabel(QWidget *parent, TextTone tone, int pixels = 0, QFont::Weight weight = QFont::Normal);

// What a moment's bubble shows.
struct BubbleContent
{
    // The small grey line over the text: "✧ " and the spark's title (empty without a spark); in a
    // circle's chat, who sent it.
    QString sparkLine;
    QString text;
    QString timeLine; // the time, then " · Sent ✓" for the user's own moments
    bool own = false; // on the right
    bool partner = false; // sent in the partner tone

    bool operator==(const BubbleContent &) const = default;
};

// `own`: the user's profile, none before the first snapshot (then no moment is the user's).
BubbleContent bubbleContent(const api::Moment &moment,
                            const std::optional<api::Profile> &own,
                            const Catalogue &catalogue,
                            const QDateTime &now);

class Bubble : public QWidget
{
    Q_OBJECT
public:
    explicit Bubble(BubbleContent content, QWidget *parent = nullptr, ChatStyle style = {});

    void setContent(BubbleContent content);
    const BubbleContent &content() const { return _content; }
    const LaidOutLabel *textLine() const { return _text; }

    // As wide as the longest line needs, up to the bubble width.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int naturalWidth() const;

    BubbleContent _content;
    bool _filled = false; // the labels show _content
    ChatStyle _style;
    LaidOutLabel *_spark;
    LaidOutLabel *_text;
    LaidOutLabel *_time;
};

// A full-width line of text on a coloured ground (the error and notice lines).
class Strip : public QWidget
{
    Q_OBJECT
public:
    Strip(QColor ground, TextTone tone, int pixels, QWidget *parent = nullptr);

    // Shown while the text is not empty.
    void setText(const QString &text);
    QString text() const;
    QLabel *label() const { return _label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _ground;
    QLabel *_label;
};

} // namespace df
