#pragma once
// An on/off switch drawn in the theme: while on, a track in its colour with a white thumb; while
// off, a pale outlined track with a small thumb. Focus from the keyboard shows as a ring.

#include <QAbstractButton>
#include <QColor>

namespace df {

class SwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    // `scale` sizes the whole switch (1 is 52 by 32).
    explicit SwitchButton(QColor onColour, double scale = 1, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QColor _on;
    double _scale;
    bool _focusShown = false; // only for focus that came from the keyboard
};

} // namespace df
