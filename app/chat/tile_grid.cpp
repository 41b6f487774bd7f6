/*
 * Wraps clickable tiles into rows inside a scroll area. setTiles() matches the given list to the
 * existing tiles by position: surplus tiles go from the end, kept ones get a new spec and missing
 * ones are made. Each tile measures and paints itself from its spec and style, and a click on it
 * leaves the grid as tapped() with the tile's key.
 */
#include "tile_grid.h"

#include <QPainter>
#include <QWidgetItem>

namespace df {

Tile::Tile(TileSpec spec, QWidget *parent, ChatStyle style)
    : QAbstractButton(parent)
    , _style(style)
{
    setCursor(Qt::PointingHandCursor);
    setSpec(std::move(spec));
}

// An equal spec is skipped unless its key is empty: a new tile starts with an empty key, so the
// constructor's first call is carried through even when it is given a default spec.
void Tile::setSpec(TileSpec spec)
{
    if (spec == _spec && !_spec.key.isEmpty())
        return;
    // Only these three affect the width, highlighted through its heavier font. A new colour needs
    // a repaint but no new layout.
    const bool resized = spec.label != _spec.label || spec.star != _spec.star
        || spec.highlighted != _spec.highlighted;
    _spec = std::move(spec);
    setText(_spec.label);
    setAccessibleName(_spec.label);
    setEnabled(_spec.enabled);
    if (resized)
        updateGeometry();
    update();
}

QFont Tile::labelFont() const
{
    QFont f = font();
    f.setPixelSize(_style.tilePixels);
    f.setWeight(_spec.highlighted ? QFont::DemiBold : QFont::Normal);
    return f;
}

// Must measure with the same font and star prefix that paintEvent() draws, or labels get cut. Text
// 50 px wide with a padding of 10 gives a width of 70.
QSize Tile::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    const QString shown = _spec.star.isEmpty() ? _spec.label : _spec.star + u' ' + _spec.label;
    return { metrics.horizontalAdvance(shown) + 2 * _style.tilePadding, _style.tileHeight };
}

void Tile::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = _style.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    QColor ground = c.white;
    QColor border = c.lineGrey;
    if (_spec.highlighted) {
        ground = _spec.colour;
        ground.setAlphaF(_style.tileFillOpacity);
        border = _spec.colour;
        border.setAlphaF(_style.tileBorderOpacity);
    }
    if (isDown() || hasFocus())
        border = _spec.colour;
    painter.setPen(QPen(border, 1));
    painter.setBrush(ground);
    // Half a pixel in on each side, so the 1 px outline falls inside the widget.
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _style.tileRadius, _style.tileRadius);

    painter.setFont(labelFont());
    const QFontMetrics metrics(painter.font());
    QRect text = rect().adjusted(_style.tilePadding, 0, -_style.tilePadding, 0);
    if (!_spec.star.isEmpty()) {
        painter.setPen(_style.colors.gold);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, _spec.star);
        text.setLeft(text.left() + metrics.horizontalAdvance(_spec.star + u' '));
    }
    painter.setPen(_spec.colour);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, _spec.label);
}

TileGrid::TileGrid(QWidget *parent, ChatStyle style)
    : QScrollArea(parent)
    , _style(style)
    , _content(new QWidget)
    , _flow(new FlowLayout(_content, style.tileSpacing))
{
    const int pad = _style.spacing;
    _flow->setContentsMargins(pad, pad, pad, pad);
    setWidget(_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void TileGrid::setTiles(const QList<TileSpec> &tiles)
{
    // A tile may go while it is still reporting its own tap.
    while (_tiles.size() > tiles.size()) {
        Tile *gone = _tiles.takeLast();
        gone->hide();
        _flow->removeWidget(gone);
        gone->deleteLater();
    }
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        if (i < _tiles.size()) {
            _tiles[i]->setSpec(tiles[i]);
            continue;
        }
        auto *tile = new Tile(tiles[i], _content, _style);
        // The key is read at the click, because setSpec() may have given this tile another one
        // since.
        connect(tile, &Tile::clicked, this, [this, tile] { Q_EMIT tapped(tile->spec().key); });
        _flow->addWidget(tile);
        tile->show();
        _tiles << tile;
    }
}

} // namespace df
