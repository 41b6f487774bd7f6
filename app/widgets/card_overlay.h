#pragma once
// A layer over the whole window that, while it covers, dims what lies below, swallows every
// click on it and holds a card in its middle, as tall as the card's content wants (scrolling is
// the content's affair). While it does not cover, it shows nothing and lets every input through.

#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

class QVBoxLayout;

namespace df {

struct CardOverlayStyle
{
    QColor barrier;
    int cardWidth = 460;
    int outside = 20; // the least room round the card
    // A soft shadow under the card; none while the blur is 0.
    int shadowBlur = 0;
    int shadowDrop = 0;
    QColor shadow;
};

// A prompt's card: raised on a soft shadow over the window dimmed to 28 %.
inline CardOverlayStyle promptOverlay(int cardWidth)
{
    const ThemeColors colors;
    return { .barrier = colors.scrim,
             .cardWidth = cardWidth,
             .shadowBlur = 28,
             .shadowDrop = 6,
             .shadow = colors.cardShadow };
}

// The card's own face: its fill, its round corners and the room inside it.
struct CardFace
{
    QColor background;
    int radius = ThemeShapes {}.cardRadius;
    QMargins padding { 24, 24, 24, 24 };
    int gap = 10;
};

class CardOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit CardOverlay(CardOverlayStyle style, QWidget *parent = nullptr);

    // True while the barrier and the card show.
    bool covers() const { return _covering; }
    // The card, for the owner to fill (with a layout) and to style.
    QWidget *card() const { return _card; }

protected:
    void setCovering(bool covering);
    // Gives the card `face` (under the object name `name`, so the fill stays on the card and
    // does not reach its children) and a column to fill.
    QVBoxLayout *faceCard(const QString &name, const CardFace &face);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    CardOverlayStyle _style;
    QWidget *_card;
    bool _covering = false;
    bool _placing = false;
};

} // namespace df
