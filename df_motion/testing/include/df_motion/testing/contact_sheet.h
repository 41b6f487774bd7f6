#pragma once
// Contact sheets: a grid of drawings written as a PNG under the build folder, for a person to
// look at. Not a reference for comparison.

#include <QList>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>

namespace df::testing {

class ContactSheet
{
public:
    // Each cell shows `cellSize` pixels of drawing with its label beneath.
    explicit ContactSheet(QString name, QSize cellSize = QSize(160, 160));

    // Starts a new row with a title at its left.
    void addRow(const QString &title);
    // A cell showing the region `area` of the drawing's own coordinates, scaled to fit.
    void addCell(const QString &label, const QRectF &area, std::function<void(QPainter &)> draw);

    // Renders the sheet and writes <build>/contact-sheets/<name>.png; returns the file's path,
    // empty when it could not be written.
    QString write() const;

    static QString directory();

private:
    struct Cell
    {
        QString label;
        QRectF area;
        std::function<void(QPainter &)> draw;
    };
    struct Row
    {
        QString title;
        QList<Cell> cells;
    };

    QString _name;
    QSize _cellSize;
    QList<Row> _rows;
};

} // namespace df::testing
