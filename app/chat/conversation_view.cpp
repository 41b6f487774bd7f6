#include "conversation_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>

namespace df {
namespace {

// A bubble on its side of a row. Inside a row it is laid out at its own width, so its height is
// the one its wrapped lines need (a column would ask for the height at the column's width).
QWidget *rowFor(Bubble *bubble, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    if (bubble->content().own)
        line->addStretch(1);
    line->addWidget(bubble);
    if (!bubble->content().own)
        line->addStretch(1);
    return row;
}

} // namespace

ConversationView::ConversationView(QWidget *parent, ChatStyle style)
    : QScrollArea(parent)
    , _style(style)
    , _content(new QWidget)
    , _column(new QVBoxLayout(_content))
    , _empty(new QLabel(QStringLiteral("Nothing sent yet. Say hello below."), this))
{
    const int pad = _style.spacing;
    _column->setContentsMargins(pad * 2, pad, pad * 2, pad);
    _column->setSpacing(pad / 2);
    // The stretch first keeps few bubbles at the bottom, next to the composer.
    _column->addStretch(1);
    setWidget(_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);

    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setProperty("variant", QStringLiteral("muted"));
    _empty->setParent(viewport());
    _empty->hide();

    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        _atBottom = value >= bar->maximum();
    });
    // The range grows when bubbles come or the width changes; whoever was at the bottom stays.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (_atBottom)
            bar->setValue(maximum);
    });
}

void ConversationView::setMoments(const std::vector<std::pair<QString, BubbleContent>> &moments)
{
    bool sameOrder = moments.size() >= _bubbles.size();
    for (size_t i = 0; sameOrder && i < _bubbles.size(); ++i)
        sameOrder = _bubbles[i].first == moments[i].first;

    if (sameOrder) {
        for (size_t i = 0; i < moments.size(); ++i) {
            const auto &[id, content] = moments[i];
            if (i < _bubbles.size()) {
                _bubbles[i].second->setContent(content);
                continue;
            }
            auto *bubble = new Bubble(content, nullptr, _style);
            _column->addWidget(rowFor(bubble, _content));
            _bubbles.emplace_back(id, bubble);
        }
    } else {
        // A moment went away or came in between: keep the bubbles that stay, in the new order.
        std::map<QString, Bubble *> kept;
        for (const auto &[id, bubble] : _bubbles) {
            _column->removeWidget(bubble->parentWidget());
            kept[id] = bubble;
        }
        _bubbles.clear();
        for (const auto &[id, content] : moments) {
            Bubble *bubble = nullptr;
            if (const auto found = kept.find(id); found != kept.end()) {
                bubble = found->second;
                kept.erase(found);
                bubble->setContent(content);
                _column->addWidget(bubble->parentWidget());
            } else {
                bubble = new Bubble(content, nullptr, _style);
                _column->addWidget(rowFor(bubble, _content));
            }
            _bubbles.emplace_back(id, bubble);
        }
        for (const auto &[id, bubble] : kept)
            delete bubble->parentWidget();
    }
    for (const auto &[id, bubble] : _bubbles)
        bubble->parentWidget()->show();

    _empty->setVisible(_bubbles.empty());
    _empty->setGeometry(viewport()->rect());
}

void ConversationView::setEmptyText(const QString &text)
{
    _empty->setText(text);
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    _empty->setGeometry(viewport()->rect());
}

QList<Bubble *> ConversationView::bubbles() const
{
    QList<Bubble *> all;
    for (const auto &[id, bubble] : _bubbles)
        all << bubble;
    return all;
}

} // namespace df
