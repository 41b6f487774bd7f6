/*
 * Builds the chat's small widgets and the content they show. bubbleContent() turns a moment into
 * plain strings and flags; Bubble copies these into three labels, sizes itself to the widest and
 * paints its ground from the flags. Strip is a single label on a colour that hides itself while
 * empty. Both compare before they set, so handing them the same content again costs little.
 */
#include "chat_widgets.h"

#include "chat/chat_text.h"

#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace df {
namespace {

QLabel *wrappedLabel(QWidget *parent, int pixels, TextTone tone)
{
    QLabel *label = chatLabel(parent, tone, pixels);
    label->setWordWrap(true);
    return label;
}

// A bubble's line: laid out once for each width and kept, however often the chat's layout asks.
LaidOutLabel *bubbleLine(QWidget *parent, int pixels, TextTone tone)
{
    auto *label = new LaidOutLabel({}, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    if (tone == TextTone::muted)
        label->setProperty("variant", QStringLiteral("muted"));
    return label;
}

// Leaves an unchanged text alone to spare a new layout; an empty line is hidden, so it takes no
// height in the bubble.
void setTextOf(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

QFrame *chatDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("variant", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

QLabel *chatLabel(QWidget *parent, TextTone tone, int pixels, QFont::Weight weight)
{
    return tonedLabel(QString(), tone, pixels, parent, weight);
}

// Works without a snapshot and without a known spark: no profile makes the moment someone else's,
// and an id the catalogue lacks shows the word "Spark".
BubbleContent bubbleContent(const api::Moment &moment,
                            const std::optional<api::Profile> &own,
                            const Catalogue &catalogue,
                            const QDateTime &now)
{
    BubbleContent content;
    // Ids are compared in upper case, since the two sides may differ in case.
    content.own = own && moment.sender().toUpper() == own->id().toUpper();
    content.partner = moment.partnerTone();
    if (const auto sparkId = moment.spark()) {
        const auto spark = catalogue.spark(*sparkId);
        content.sparkLine = QStringLiteral("✧ ") + (spark ? spark->title : QStringLiteral("Spark"));
    }
    content.text = moment.text();
    content.timeLine = timeText(moment.at(), now);
    if (content.own)
        content.timeLine += QStringLiteral(" · Sent ✓");
    return content;
}

Bubble::Bubble(BubbleContent content, QWidget *parent, ChatStyle style)
    : QWidget(parent)
    , _style(style)
    , _spark(bubbleLine(this, style.sparkLinePixels, TextTone::muted))
    , _text(bubbleLine(this, style.textPixels, TextTone::plain))
    , _time(bubbleLine(this, style.timeLinePixels, TextTone::muted))
{
    setMaximumWidth(_style.bubbleWidth);
    auto *column = new QVBoxLayout(this);
    // The labels' maximum width leaves out the padding on both sides, so that label and margins
    // together fit the bubble's width. Above and below, the padding is three quarters: 12 at the
    // sides gives 9.
    const int pad = _style.bubblePadding;
    column->setContentsMargins(pad, pad * 3 / 4, pad, pad * 3 / 4);
    for (QLabel *line : { _spark, _text, _time })
        line->setMaximumWidth(_style.bubbleWidth - 2 * pad);
    column->setSpacing(2);
    column->addWidget(_spark);
    column->addWidget(_text);
    column->addWidget(_time);
    _text->setSelectable(true);
    setContent(std::move(content));
}

void Bubble::setContent(BubbleContent content)
{
    // _filled lets the first call through even when the content equals a default BubbleContent;
    // without it the labels would never be set up for such a bubble.
    if (content == _content && _filled)
        return;
    _filled = true;
    // Worked out before _content is replaced. Only these two flags change the painted colours; the
    // labels redraw their own text.
    const bool repaint = content.own != _content.own || content.partner != _content.partner;
    _content = std::move(content);
    setTextOf(_spark, _content.sparkLine);
    setTextOf(_text, _content.text);
    setTextOf(_time, _content.timeLine);
    _time->setAlignment(_content.own ? Qt::AlignRight : Qt::AlignLeft);
    updateGeometry(); // the text changed
    if (repaint)
        update();
}

// Measures the lines within the room between the margins, passing over empty ones because they are
// hidden, and adds the margins back.
int Bubble::naturalWidth() const
{
    const QMargins margins = layout()->contentsMargins();
    const int room = _style.bubbleWidth - margins.left() - margins.right();
    int widest = 0;
    for (const LaidOutLabel *label : { _spark, _text, _time }) {
        if (!label->text().isEmpty())
            widest = std::max(widest, label->naturalWidth(room));
    }
    return widest + margins.left() + margins.right();
}

// The height follows from the width just found, as the lines wrap differently at each width.
QSize Bubble::sizeHint() const
{
    const int width = naturalWidth();
    return { width, layout()->totalHeightForWidth(width) };
}

void Bubble::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = _style.colors;
    // A friend's bubble stays white even in the partner tone, where only its border turns rose;
    // the user's own is pale rose or lavender.
    QColor ground = c.white;
    if (_content.own)
        ground = _content.partner ? c.paleRose : c.lavender;
    QColor border = c.lineGrey;
    if (_content.partner) {
        border = c.rose;
        border.setAlphaF(_style.partnerBorderOpacity);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(ground);
    // The half-pixel inset puts the middle of the one-pixel border on pixel centres and keeps it
    // inside the widget.
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _style.bubbleRadius, _style.bubbleRadius);
}

Strip::Strip(QColor ground, TextTone tone, int pixels, QWidget *parent)
    : QWidget(parent)
    , _ground(ground)
    , _label(wrappedLabel(this, pixels, tone))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->addWidget(_label, 1);
    // Hidden until setText() gets a text, so an empty strip takes no room in the column.
    hide();
}

void Strip::setText(const QString &text)
{
    if (_label->text() != text)
        _label->setText(text);
    setVisible(!text.isEmpty());
}

QString Strip::text() const
{
    return _label->text();
}

void Strip::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), _ground);
}

} // namespace df
