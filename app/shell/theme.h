#pragma once
// The look of the app's views: one table of colours by role and of shape values, and the palette
// and style sheet built from it. Views mark their widgets with a "variant" property ("card",
// "outlined", "chip") instead of styling them one by one.

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

namespace df {

struct ThemeColors
{
    QColor plum { 0xFF79618A }; // primary: selection, accents, filled buttons
    QColor onPlum { 0xFFFFFFFF }; // text on primary
    QColor rose { 0xFFD1364B }; // secondary: the partner, destructive actions, error text
    QColor cream { 0xFFFAF7F1 }; // window, drawer and dialog surface
    QColor ink { 0xFF463C48 }; // text
    QColor muted { 0xFF756C78 }; // secondary text
    QColor lineGrey { 0xFFE4DCE1 }; // borders, dividers
    QColor lavender { 0xFFE8DDED }; // selected rows and chips, notice strips, own bubbles
    QColor paleRose { 0xFFF8E4E7 }; // error strips
    QColor outline { 0xFFB7A7BE }; // outlined buttons
    QColor white { 0xFFFFFFFF }; // cards, inputs, chips
};

struct ThemeShapes
{
    int cardRadius = 18;
    int inputRadius = 14;
    int controlHeight = 40; // buttons and inputs; stadium shapes use half of it
    int chipHeight = 32;
    int border = 1;
};

struct Theme
{
    ThemeColors colors;
    ThemeShapes shapes;
    QPalette palette;
    QString styleSheet;
};

class Df
{
public:
    // A fresh theme value on each call.
    static Theme theme();
    // Applies the theme to the whole application.
    static void apply(QApplication &app);
};

} // namespace df
