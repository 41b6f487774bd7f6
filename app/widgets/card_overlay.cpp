/*
 * A covering layer that paints a barrier and keeps one card centred in it. setCovering() switches
 * the barrier, the card and the mouse handling together, and place() does all the sizing. It runs
 * on covering, resizing and showing, and again when the card's layout asks for it. Outside of
 * covering it does nothing, so the card's geometry is settled only once it is needed.
 */
#include "card_overlay.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace df {

CardOverlay::CardOverlay(CardOverlayStyle style, QWidget *parent)
    : QWidget(parent)
    , _style(std::move(style))
    , _card(new QWidget(this))
{
    _card->hide();
    if (_style.shadowBlur > 0) {
        auto *shadow = new QGraphicsDropShadowEffect(_card);
        shadow->setBlurRadius(_style.shadowBlur);
        shadow->setOffset(0, _style.shadowDrop);
        shadow->setColor(_style.shadow);
        _card->setGraphicsEffect(shadow);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The card follows its content's height: an error line, a page of other text.
    _card->installEventFilter(this);
}

void CardOverlay::setCovering(bool covering)
{
    if (covering == _covering)
        return;
    // Set before place(), which returns at once while the layer does not cover.
    _covering = covering;
    _card->setVisible(covering);
    setAttribute(Qt::WA_TransparentForMouseEvents, !covering);
    place();
    update();
}

QVBoxLayout *CardOverlay::faceCard(const QString &name, const CardFace &face)
{
    _card->setObjectName(name);
    _card->setAttribute(Qt::WA_StyledBackground);
    _card->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: %3px; }")
                             .arg(name, cssColor(face.background))
                             .arg(face.radius));
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(face.padding);
    column->setSpacing(face.gap);
    return column;
}

void CardOverlay::place()
{
    // A card without a layout has no height to ask for and is left as it is.
    if (!_covering || _placing || !_card->layout())
        return;
    _placing = true;
    const QRect room
        = rect().adjusted(_style.outside, _style.outside, -_style.outside, -_style.outside);
    // In a layer 800 wide with 20 outside, the room is 760: a 460 card keeps its width and starts
    // at 20 + 150 = 170. In one 400 wide it shrinks to 360. A layer narrower than both margins
    // gives 0, not a negative width.
    const int width = std::max(0, std::min(_style.cardWidth, room.width()));
    // Sizes from the style sheet count only once the widgets are polished.
    _card->ensurePolished();
    QLayout *layout = _card->layout();
    layout->activate();
    // The height depends on the width, since wrapped text grows taller as it narrows, so the width
    // is settled first.
    const int height = std::max(0, std::min(layout->totalHeightForWidth(width), room.height()));
    _card->setGeometry(QRect(room.x() + (room.width() - width) / 2,
                             room.y() + (room.height() - height) / 2,
                             width,
                             height));
    _placing = false;
}

void CardOverlay::paintEvent(QPaintEvent *)
{
    if (!_covering)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), _style.barrier);
}

void CardOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void CardOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

void CardOverlay::mousePressEvent(QMouseEvent *event)
{
    // The barrier keeps every press from what lies under it, and does not go away.
    event->accept();
}

bool CardOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Queued, so the card is measured after the current change is done. Requests raised by place()
    // itself are skipped, or it would keep calling itself.
    if (watched == _card && event->type() == QEvent::LayoutRequest && !_placing)
        QMetaObject::invokeMethod(this, &CardOverlay::place, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

} // namespace df
