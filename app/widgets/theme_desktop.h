#pragma once
// The radii and font sizes of the desktop's pieces (what floats over other programs' windows, the
// small chat, the app's window as a card) and of the home's and chat's own marks: the one table
// their style sheet rules and their painting take them from.

namespace df {

struct DesktopShapes
{
    // A friend's speech bubble on the overlay, its hug-back button and the missed badge.
    int bubbleRadius = 12;
    int bubblePixels = 12;
    int bubblePadding = 8;
    int hugRadius = 14;
    int hugPixels = 12;
    int badgePixels = 15;
    // Fennet's panel on the desktop.
    int panelRadius = 18;

    // The app's window as a card on the desktop, its title bar and Quit.
    int hostRadius = 12;
    int hostTitlePixels = 13;
    int hostQuitPixels = 12;

    // The small desktop chat: the card, its header, the lines, the gesture chips, the error.
    int chatRadius = 18;
    int chatTitlePixels = 15;
    int chatLinePixels = 13;
    int chatLineRadius = 12;
    int chatChipPixels = 12;
    int chatChipRadius = 14;
    int chatChipHeight = 28;
    int chatErrorPixels = 12;

    // The tablet's arrival banner: the friend and gesture, and the hint under it.
    int arrivalNamePixels = 16;
    int arrivalHintPixels = 13;
    // The tablet's arrival: the friend's speech bubble beside the character.
    int arrivalBubblePixels = 20;
    int arrivalBubbleRadius = 18;
};

} // namespace df
