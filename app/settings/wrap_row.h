#pragma once
// A row of widgets that wraps onto further lines when the width runs out, the same gap between
// neighbours and between lines.

#include <QLayout>
#include <QList>

namespace df {

class WrapRow : public QLayout
{
    Q_OBJECT
public:
    WrapRow(QWidget *parent, int gap);
    ~WrapRow() override;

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
