#pragma once
// Every paint a widget tree receives: which widget, and where on the top widget. Installed on a
// widget and all its descendants at the time, it sees what a repaint really reaches, not what a
// view asked for.

#include <QEvent>
#include <QList>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace df::testing {

class PaintLog final : public QObject
{
public:
    struct Paint
    {
        QPointer<QWidget> widget;
        QRegion region; // in the top widget's coordinates
    };

    explicit PaintLog(QWidget &top)
        : _top(&top)
    {
        top.installEventFilter(this);
        const QList<QWidget *> below = top.findChildren<QWidget *>();
        for (QWidget *widget : below)
            widget->installEventFilter(this);
    }

    void clear() { paints.clear(); }

    // How many paints `widget` received.
    int count(const QWidget *widget) const
    {
        int n = 0;
        for (const Paint &paint : paints)
            n += paint.widget == widget;
        return n;
    }

    // Everywhere anything was painted.
    QRegion everywhere() const
    {
        QRegion all;
        for (const Paint &paint : paints)
            all += paint.region;
        return all;
    }

    QList<Paint> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            const QRegion region = static_cast<QPaintEvent *>(event)->region().translated(
                widget == _top ? QPoint() : widget->mapTo(_top, QPoint()));
            paints.append({ widget, region });
        }
        return false;
    }

private:
    QWidget *_top;
};

// A rectangle of `widget` in the coordinates of `top`, one of its ancestors.
inline QRect rectIn(const QWidget &top, const QWidget &widget, QRect rect)
{
    return rect.translated(&widget == &top ? QPoint() : widget.mapTo(&top, QPoint()));
}

} // namespace df::testing
