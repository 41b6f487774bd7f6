#pragma once
// The colours of the watch views, named by role: the dark room of the theatre, its velvet and
// lights, the cards on its stage and the Vezor page's banner. The watch views take every colour
// from this table, as the other views take theirs from theme_colors.h.

#include "widgets/theme_colors.h"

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

// The corner radii of the watch views, in pixels.
struct TheatreShapes
{
    int pill = 15; // the top bar's invite and leave
    int stageChip = 18; // a chip on the stage: who is choosing, the shared screen
    int stageButton = 18; // the stage card's filled and outlined choices
    int stageNotice = 12; // the stage's small notice
    int stageCard = 22; // the cards on the stage
    int camPanel = 20; // the floating cameras' panel
    int inviteCard = 18;
    int toast = 12; // the room's short notices
    int sharingChip = 18; // the chip that says a screen is shared
    int sharingAction = 12; // its button
    int screenTile = 12; // a screen to share in the picker
    int couchPill = 10; // the Vezor page's "Connected"
    int couchChipAvatar = 22; // the small face that opens a friend's chip on the Vezor page
    int stage = 18; // the film's and the shared screen's corners
    int camTile = 18; // a camera tile's rim
    int camFace = 16; // the picture inside the rim
    int camName = 10; // the name under a camera picture
    int reactionHover = 20; // a reaction button under the pointer
    int cushion = 10; // an empty seat's cushion
    int couchMarquee = 22; // the Vezor page's marquee
    int miniRim = 16; // a small face's rim
    int miniFace = 14; // the picture inside it
    int screenPicture = 8; // the picture of a screen to share in the picker
};

// The font sizes of the watch views, in pixels.
struct TheatreType
{
    int barEmoji = 22; // the top bar's popcorn
    int barTitle = 16;
    int barLine = 12; // the top bar's line and its error
    int seatName = 12; // an empty seat's name
    double personSeatName = 12.5; // a seated person's name
    int camLabel = 11; // a camera tile's name and the panel's size button
    int controlEmoji = 18; // the controls' round buttons
    int controlSmall = 12; // the controls' time line
    int shareEmoji = 22; // the controls' share button
    int risingReaction = 40; // a reaction rising over the stage, at its largest (34 × 1.2)
    int popcornLine = 14; // the popcorn's message
    int popcornEmoji = 40;
    int stageChip = 12;
    int stageNotice = 12;
    int stageHeading = 19; // the theatre's card: its heading
    int stageBody = 14; // its line under the heading
    int stageSmall = 12; // its small print
    int stageError = 13;
    int cardHeading = 18; // the countdown's and the stream's cards: their heading
    int cardNote = 12; // their muted lines
    int countdownState = 13; // the countdown's state word
    int streamEmoji = 44; // the stream card's picture
    int miniName = 11; // a small face's name
    int miniEmoji = 17; // a small face's reaction
    int inviteCaption = 11;
    int invitePopcorn = 22;
    int toast = 13;
    int sharingChip = 13;
    int dialogHeading = 17; // the setup's and the screen picker's dialogs
    int extensionStep = 13; // a step of the extension's setup
    int extensionSmall = 12; // its details and grey lines
    int couchTitle = 34; // the Vezor page's banner
    int couchHeading = 16;
    int couchWayEmoji = 26;
    int couchSmall = 12;
    int couchButtonEmoji = 18; // the watch-together button's popcorn
    int countdownClock = 44; // the countdown's time field
    int countdownCount = 180; // the big count
    int miniReaction = 24; // the box of a small face's popping reaction (its emoji: 85 % of it)
    int inviteLine = 15; // the invite card's line
};

} // namespace df
