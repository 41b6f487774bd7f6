#pragma once
// The tiles that send: a wrap of labelled tiles flowing into as many lines as the width needs,
// scrolling when they need more height than they have.

#include "widgets/chat_style.h"
#include "widgets/flow_layout.h"

#include <QAbstractButton>
#include <QLayout>
#include <QList>
#include <QScrollArea>

namespace df {

struct TileSpec
{
    QString key; // what the tile stands for: a gesture or spark id
    QString label;
    QColor colour;
    bool highlighted = false;
    QString star; // shown before the label, in gold; empty for none
    bool enabled = true;

    bool operator==(const TileSpec &) const = default;
};

class Tile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Tile(TileSpec spec, QWidget *parent = nullptr, ChatStyle style = {});

    void setSpec(TileSpec spec);
    const TileSpec &spec() const { return _spec; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    TileSpec _spec;
    ChatStyle _style;
};

class TileGrid : public QScrollArea
{
    Q_OBJECT
public:
    explicit TileGrid(QWidget *parent = nullptr, ChatStyle style = {});

    // Updates the tiles in place: a tile is made or dropped only when the count changes.
    void setTiles(const QList<TileSpec> &tiles);
    QList<Tile *> tiles() const { return _tiles; }

Q_SIGNALS:
    void tapped(const QString &key);

private:
    ChatStyle _style;
    QWidget *_content;
    FlowLayout *_flow;
    QList<Tile *> _tiles;
};

} // namespace df
