#pragma once
// A segmented choice: its segments side by side as one outlined stadium, or, in a row too
// narrow for them all, stacked as one rounded column, so the choice never makes its page wider
// than the room it has. The chosen segment is filled in lavender.

#include <QWidget>

class QAbstractButton;

namespace df {

class SegmentedRow : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedRow(QWidget *parent = nullptr);

    // Appends a segment; the row becomes its parent.
    void addSegment(QAbstractButton *segment);
    QList<QAbstractButton *> segments() const { return _segments; }
    // Whether the segments stand side by side now (else stacked).
    bool sideBySide() const { return _sideBySide; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The width the segments need side by side.
    int rowWidth() const;
    void place();
    void mark();

    QList<QAbstractButton *> _segments;
    bool _sideBySide = true;
};

} // namespace df
