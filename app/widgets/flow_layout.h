#pragma once
// Widgets left to right that wrap onto further lines when the width runs out, with the same gap
// between neighbours and between lines, inside the layout's margins.

#include <QLayout>
#include <QList>

namespace df {

class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    FlowLayout(QWidget *parent, int gap);
    // Lines centred in the width instead of starting at the left, each item in the middle of its
    // line's height; and a gap between lines of its own (the neighbours' gap when negative).
    void setCentred(bool centred) { _centred = centred; }
    void setLineGap(int gap) { _lineGap = gap; }
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect` (moving them unless `dryRun`); gives the height used.
    int arrange(const QRect &rect, bool dryRun) const;

    QList<QLayoutItem *> _items;
    int _gap;
    int _lineGap = -1;
    bool _centred = false;
};

} // namespace df
