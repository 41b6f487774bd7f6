#pragma once
// The colours of the app's views, named by role: the one table every colour comes from.

#include <QColor>

namespace df {

struct ThemeColors
{
    QColor plum { 0xFF79618A }; // primary: selection, accents, filled buttons
    QColor onPlum { 0xFFFFFFFF }; // text and marks on primary
    QColor rose { 0xFFD1364B }; // secondary: the partner, destructive actions, error text
    QColor cream { 0xFFFAF7F1 }; // window, drawer and dialog surface
    QColor ink { 0xFF463C48 }; // text
    QColor muted { 0xFF756C78 }; // secondary text
    QColor lineGrey { 0xFFE4DCE1 }; // borders, dividers
    QColor lavender { 0xFFE8DDED }; // selected rows and chips, notice strips, own bubbles, tracks
    QColor paleRose { 0xFFF8E4E7 }; // error strips
    QColor outline { 0xFFB7A7BE }; // outlined buttons
    QColor white { 0xFFFFFFFF }; // cards, inputs, chips
};

} // namespace df
