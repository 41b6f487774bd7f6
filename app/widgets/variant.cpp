/*
 * Restyles a live widget in place; the property must be set before the polish that reads it.
 */
#include "variant.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QWidget>

namespace df {

void setVariant(QWidget *widget, const QString &variant)
{
    widget->setProperty("variant", variant);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    QEvent changed(QEvent::StyleChange);
    // Sent, not posted, so the widget has handled it on return.
    QCoreApplication::sendEvent(widget, &changed);
    widget->update();
}

} // namespace df
