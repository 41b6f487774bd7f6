#pragma once

#include <QWidget>

class QVariantAnimation;

namespace df {

// What the window shows while the app starts: a spinner on the window's surface. It animates only
// while it is shown.
class StartingView : public QWidget
{
    Q_OBJECT
public:
    explicit StartingView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *_turn;
};

} // namespace df
