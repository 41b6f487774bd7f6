/*
 * Gathers labelled drawings into titled rows and paints them all onto one PNG. Adding a row or
 * cell just stores it; the sizes, the painting and the saving all happen in write(). The draw
 * callbacks run there too, so whatever they capture must live until then.
 */
#include "df_motion/testing/contact_sheet.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <df_build/paths.h>

namespace df::testing {
namespace {

constexpr int kGap = 8;
constexpr int kLabelHeight = 18;
constexpr int kTitleWidth = 90;

} // namespace

ContactSheet::ContactSheet(QString name, QSize cellSize)
    : _name(std::move(name))
    , _cellSize(cellSize)
{ }

void ContactSheet::addRow(const QString &title)
{
    _rows.append(Row { title, {} });
}

void ContactSheet::addCell(const QString &label,
                           const QRectF &area,
                           std::function<void(QPainter &)> draw)
{
    // last() needs a row to exist, so a cell added before the first addRow() opens an untitled
    // one.
    if (_rows.isEmpty())
        addRow(QString());
    _rows.last().cells.append(Cell { label, area, std::move(draw) });
}

QString ContactSheet::directory()
{
    return df::paths::contactSheets();
}

QString ContactSheet::write() const
{
    // The longest row sets the sheet's width; shorter rows leave blank space on the right.
    qsizetype columns = 0;
    for (const Row &row : _rows)
        columns = std::max(columns, row.cells.size());
    const int pitchX = _cellSize.width() + kGap;
    const int pitchY = _cellSize.height() + kLabelHeight + kGap;
    const QSize size(kTitleWidth + int(columns) * pitchX + kGap, int(_rows.size()) * pitchY + kGap);

    QImage sheet(size, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF4, 0xF1, 0xEC));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    for (qsizetype r = 0; r < _rows.size(); ++r) {
        const Row &row = _rows[r];
        const int top = kGap + int(r) * pitchY;
        p.setPen(Qt::black);
        p.drawText(QRect(4, top, kTitleWidth - 8, _cellSize.height()),
                   Qt::AlignVCenter | Qt::TextWordWrap,
                   row.title);
        for (qsizetype c = 0; c < row.cells.size(); ++c) {
            const Cell &cell = row.cells[c];
            const QRect box(
                kTitleWidth + int(c) * pitchX, top, _cellSize.width(), _cellSize.height());
            p.fillRect(box, Qt::white);
            // The saved state undoes the clip, the transform and whatever the callback sets before
            // the label is drawn.
            p.save();
            p.setClipRect(box);
            // The smaller ratio fits the whole area: a 100 by 100 box and a 200 by 400 area give
            // min(0.5, 0.25) = 0.25. The shift then puts the area's centre on the box's.
            const double scale
                = std::min(box.width() / cell.area.width(), box.height() / cell.area.height());
            p.translate(box.center().x() - cell.area.center().x() * scale,
                        box.center().y() - cell.area.center().y() * scale);
            p.scale(scale, scale);
            cell.draw(p);
            p.restore();
            p.setPen(Qt::darkGray);
            p.drawText(QRect(box.left(), box.bottom() + 1, box.width(), kLabelHeight),
                       Qt::AlignCenter,
                       cell.label);
        }
    }
    p.end();

    const QString dir = directory();
    // mkpath() also succeeds for a directory that exists; an empty result means that it or the
    // save failed.
    if (!QDir().mkpath(dir))
        return {};
    const QString file = dir + QLatin1Char('/') + _name + QStringLiteral(".png");
    return sheet.save(file) ? file : QString();
}

} // namespace df::testing
