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
};

} // namespace df
