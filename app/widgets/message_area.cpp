/*
 * Messages wait in a queue: show() adds one and starts next() if the bar is hidden, and each
 * timeout runs next() again until the queue is empty and the bar hides.
 */
#include "message_area.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace df {
namespace {

struct MessageAreaStyle
{
    int margin = 16;
    int maxWidth = 560;
};

} // namespace

MessageArea::MessageArea(QWidget *host, Clock &clock)
    : QWidget(host)
    , _clock(clock)
    , _timer(clock.createTimer())
{
    setObjectName(QStringLiteral("messageArea"));
    setProperty("variant", QStringLiteral("snackbar"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    _label = new QLabel(this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    _label->setProperty("variant", QStringLiteral("snackbar"));
    layout->addWidget(_label);
    connect(_timer.get(), &Timer::timeout, this, &MessageArea::next);
    host->installEventFilter(this);
    // A child not hidden explicitly would appear, empty, together with its host.
    hide();
}

MessageArea::~MessageArea() = default;

void MessageArea::show(const QString &text, Millis duration)
{
    _queue.enqueue({ text, duration });
    if (!isVisible())
        next();
}

QString MessageArea::current() const
{
    return isVisible() ? _label->text() : QString();
}

void MessageArea::next()
{
    if (_queue.isEmpty()) {
        hide();
        return;
    }
    const Message message = _queue.dequeue();
    _label->setText(message.text);
    // Placed after the text is set, because the height depends on how it wraps.
    place();
    // Needs the class name, since show() with a text hides QWidget's own.
    QWidget::show();
    raise();
    _timer->start(message.duration);
}

void MessageArea::place()
{
    const MessageAreaStyle style;
    QWidget *host = parentWidget();
    // A host 400 wide gives 368, a margin of 16 on both sides; one 1000 wide gives 560, centred at
    // 220.
    const int width = qMin(style.maxWidth, host->width() - 2 * style.margin);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - style.margin, width, height);
}

bool MessageArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    // The host still has to handle its own resize.
    return false;
}

bool say(QWidget *context, const QString &text, Millis duration)
{
    // Starts at `context` itself and looks only at direct children on each step up, so the nearest
    // area wins.
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *area = w->findChild<MessageArea *>(QString(), Qt::FindDirectChildrenOnly)) {
            area->show(text, duration);
            return true;
        }
    }
    return false;
}

} // namespace df
