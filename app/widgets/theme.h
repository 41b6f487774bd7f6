#pragma once
// The look of the app's views: the colours by role (theme_colors.h), the shape values, the font
// sizes, and the palette and style sheet built from them. Views mark their widgets with a "variant"
// property ("card", "outlined", "chip") or an object name instead of styling them one by one.

#include "widgets/theme_colors.h"

#include <QPalette>
#include <QString>

class QApplication;

namespace df {

struct ThemeShapes
{
    int cardRadius = 18;
    int inputRadius = 14;
    int controlHeight = 40; // buttons and inputs; stadium shapes use half of it
    int chipHeight = 32;
    int border = 1;
    int stripRadius = 10; // error strips and the snackbar
    int boxRadius = 12; // a box inside a card: a code to compare, a step's number
    int innerCardRadius = 14; // a card inside a dialog or a step: the add-friend cards, a prompt
    int bubbleRadius = 16; // the lines of a chat with Fennet
    int panelRadius = 20; // the Studio designer's panels
    int pillHeight = 20; // a small stadium label beside a row; its radius is half
    int roundButton = 28; // a round icon button beside a row
    int compactHeight = 32; // the buttons of a small card that floats over the window
};

// Font sizes in pixels, by role.
struct ThemeType
{
    int tiny = 11; // pills
    int small = 12; // notes, counters, captions under a title
    int text = 14; // running text
    int heading = 18; // a panel's or a dialog's title
    int title = 24; // a page's title
};

struct Theme
{
    ThemeColors colors;
    ThemeShapes shapes;
    ThemeType type;
    QPalette palette;
    QString styleSheet;
};

// A fresh theme value on each call.
Theme makeTheme();
// Applies the theme to the whole application.
void applyTheme(QApplication &app);

} // namespace df
