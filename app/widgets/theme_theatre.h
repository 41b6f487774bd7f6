#pragma once
// The colours of the watch views, named by role: the dark room of the theatre, its velvet and
// lights, the cards on its stage and the Vezor page's banner. The watch views take every colour
// from this table, as the other views take theirs from theme_colors.h.

#include <QColor>
#include <QString>

namespace df {

struct TheatreColors
{
    // The velvet of the curtains, the valance and the seats.
    QColor deepWine { 0xFF7E2E40 };
    QColor velvet { 0xFFB4485C };
    QColor velvetHighlight { 0xFFCB6577 };
    QColor gold { 0xFFFFDF94 }; // the curtains' tie-backs
    // The fairy lights and their wire.
    QColor bulbPink { 0xFFF7B9C8 };
    QColor bulbMint { 0xFFCDE7D8 };
    QColor bulbLilac { 0xFFD8CCF0 };
    QColor wire { 0xBF, 0xB2, 0xC6, 0x55 };
    QColor innerShade { 0, 0, 0, 0x33 }; // the curtains' edge toward the stage
    // The dark room and what is drawn on it.
    QColor night { 0xFF2A1830 }; // the room's plum night, ink on light controls
    QColor roomTop { 0xFF3A2044 }; // the room's background, top to bottom
    QColor roomBottom { 0xFF1A0E22 };
    QColor faceNight { 0xFF1E1722 }; // behind a small face, the mini window
    QColor toast { 0xFF221B26 }; // the room's short notices
    QColor lightInk { 0xFFF3E6F5 }; // text and marks on the dark room
    QColor dimInk { 0xFFBCA8C4 }; // secondary text on the dark room
    QColor messageInk { 0xFFF6EEF8 }; // the popcorn's message
    QColor warmError { 0xFFFFD3A8 }; // an error on the dark room
    QColor peach { 0xFFF6B99B }; // accents of the controls and seats
    QColor facePeach { 0xFFFFC8A8 }; // a small face's skin
    QColor seatLilac { 0xFFBCA8D8 }; // an empty seat
    QColor recording { 0xFFE0455A }; // the dot that says a seat is live
    QColor light { 0xFFFFFFFF }; // marks on dark and coloured grounds
    QColor dark { 0xFF000000 }; // the film's letterbox; shadows and dimming at an alpha
    // The cards on the stage.
    QColor card { 0xFFFDF8FC };
    QColor cardInk { 0xFF3A2440 };
    QColor cardMuted { 0xFF7A6880 };
    QColor cardLine { 0xFFD8C4D0 };
    QColor cardError { 0xFFC62828 };
    // Steps of the setup and stream stages.
    QColor stepDone { 0xFF3AA65B };
    QColor stepWaiting { 0xFFE6E2E6 };
    // The Vezor page: its night banner, its light title and its chips.
    QColor bannerTop { 0xFF2A1B33 };
    QColor bannerBottom { 0xFF140E19 };
    QColor bannerInk { 0xFFFAF3E8 };
    QColor paleGreen { 0xFFDDF3E3 };
    QColor paleLilac { 0xFFEEE6F4 };
};

// The one table, made once.
inline const TheatreColors &theatreColors()
{
    static const TheatreColors colors;
    return colors;
}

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
