#pragma once
// A layer over the whole window that, while it covers, dims what lies below, swallows every
// click on it and holds a card in its middle, as tall as the card's content wants (scrolling is
// the content's affair). While it does not cover, it shows nothing and lets every input through.

#include <QColor>
#include <QWidget>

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
