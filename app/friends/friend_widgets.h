#pragma once
// Small pieces the friend views share: plain-text labels at a pixel size, the spaced capital
// headings of the sidebar's sections, and the round badge that stands for a circle.

#include "widgets/plain_label.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace df {

// A plain-text label of `pixels` in the colour of `tone`.
QLabel *pixelLabel(const QString &text,
                   int pixels,
                   TextTone tone,
                   QWidget *parent,
                   QFont::Weight weight = QFont::Normal);

// A bold heading with its letters spaced `spacing` pixels apart.
QLabel *
sectionHeading(const QString &text, int pixels, TextTone tone, double spacing, QWidget *parent);

// A disc of `ground` with the group glyph in `ink`.
class CircleBadge : public QWidget
{
    Q_OBJECT
public:
    CircleBadge(int side, int iconSide, QColor ink, QColor ground, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _iconSide;
    QColor _ink;
    QColor _ground;
};

} // namespace df
