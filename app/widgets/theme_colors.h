#pragma once
// The colours of the app's views, named by role: the one table every colour comes from.

#include <QColor>
#include <QString>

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
    QColor gold { 0xFFA9783A }; // the star of a special spark
    QColor online { 0xFF59B37A }; // the dot of a friend who is online

    // Shades laid over what lies below.
    QColor press { 0, 0, 0, 18 }; // a control held down or hovered
    QColor rim { 0, 0, 0, 20 }; // the hairline round a colour swatch
    QColor shadow { 0, 0, 0, 60 }; // under panels that float on the desktop
    QColor cardShadow { 0, 0, 0, 0x40 }; // under a card over the window
    QColor scrim { 0, 0, 0, 0x47 }; // the window dimmed under a prompt
    QColor tourScrim { 0, 0, 0, 0x59 }; // the window dimmed under the intro tour

    // The desktop's own colours: what floats over other programs' windows.
    QColor bubbleGlass { 0x22, 0x1B, 0x26, 0xE0 }; // a friend's speech bubble
    QColor noticeGlass { 0x22, 0x1B, 0x26, 0xE6 }; // a reminder's notice
    QColor onGlass { 0xFFFFFFFF }; // text and rings on the desktop's dark and bright marks
    QColor hugReady { 0xFF8E5BC8 }; // the hug-back button
    QColor hugDone { 0xFF3F9E6A }; // the same button once the hug went
    QColor missed { 0xFFE0363C }; // the badge of missed moments
    QColor closeHover { 0xFFE81123 }; // the close button of the app's window under the pointer
    QColor paleLilac { 0xFFEFE6F5 }; // own lines and the header of the small desktop chat
    QColor paleCream { 0xFFFBF4E4 }; // a friend's lines there
};

// `colour` at another alpha, 0 to 255.
inline QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// A colour for a style sheet, with its alpha when it has one.
inline QString cssColor(const QColor &colour)
{
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace df
