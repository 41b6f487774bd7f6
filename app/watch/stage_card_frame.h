#pragma once
// The card the countdown and the stream stage share: at most 420 wide, centred, light, rounded,
// with a soft shadow, its children in one column inside a vertical scroll area so a short stage
// never cuts it off.

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace df {

struct StageCardStyle
{
    int maxWidth = 420;
    int padding = 22;
    int gap = 10;
    int shadowBlur = 24;
    int shadowDrop = 6;
    int shadowAlpha = 60;
    int shadowRoom = 16; // around the card so its shadow is not cut off
};

class StageCardFrame : public QScrollArea
{
    Q_OBJECT
public:
    explicit StageCardFrame(QWidget *parent = nullptr, StageCardStyle style = {});
    // A frame that fills `stage` from edge to edge.
    static StageCardFrame *filling(QWidget *stage);

    // Adds a child below the others; `alignment` places it across the card.
    void add(QWidget *child, Qt::Alignment alignment = {});
    void addLayout(QLayout *layout);
    // The card's lines, centred and wrapped, their text shown as it is: the heading in bold, and
    // the lines that tell more in the muted colour.
    QLabel *addHeading();
    QLabel *addMutedLine(const QString &text);
    QWidget *card() const { return _card; }

private:
    QWidget *_card;
    QVBoxLayout *_column;
};

} // namespace df
