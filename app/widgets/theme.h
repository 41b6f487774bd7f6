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
    int rowRadius = 12; // a row that can be chosen: a friend in the list, an entry of the settings
    int navRadius = 10; // the navigation buttons
    int noticeRadius = 12; // a reminder's short notice
    int tourStageRadius = 14; // the picture at the top of the intro tour's card
    int thumbRadius = 14; // a tile of a character in the Studio
    int studioStageRadius = 16; // the Studio designer's stage
    int studioPictureRadius = 18; // the picture studio's picture
    int libraryTileRadius = 16; // a saved picture in the Studio's library
};

// Font sizes in pixels, by role.
struct ThemeType
{
    int tiny = 11; // pills
    int small = 12; // notes, counters, captions under a title
    int text = 14; // running text
    int heading = 18; // a panel's or a dialog's title
    int title = 24; // a page's title

    int error = 13; // an error line of a form
    int rowTitle = 14; // a row's title: a switch's, an expandable's, a device's name
    int cardTitle = 16; // a settings card's title
    int dialogTitle = 19; // a confirmation's title
    int screenTitle = 22; // the title of a screen beside the sidebar: Fennet's, the settings'
    int accountTitle = 28; // the sign-in screen's title
    int homeTitle = 20; // the home's top bar
    int pickerBox = 16; // the figures of a time picker
    int stepMark = 13; // a step's number in getting started

    // The sidebar: its section headings, the names in its lists, its small lines (the email,
    // captions, a friend's status) and the navigation buttons' labels.
    int sidebarHeading = 10;
    int sidebarName = 13;
    int sidebarSmall = 11;
    int navLabel = 11;

    // Adding a friend: the dialog's title, its link, a handle, a line, a card row's title.
    int addFriendTitle = 20;
    int addFriendLink = 14;
    int addFriendHandle = 17;
    int addFriendLine = 13;
    int addFriendRowTitle = 15;

    // The encryption's screens: the title, the text, the codes to compare, the gate's check.
    int encryptionTitle = 19;
    int encryptionBody = 13;
    int encryptionCode = 18;
    int encryptionSafetyCode = 15;
    int encryptionCheck = 14;

    // A reminder's card (its title and text) and its short notice.
    int reminderTitle = 11;
    int reminderText = 15;
    int reminderNotice = 13;

    // The settings: an entry of the list, a page's title and subtitle, the about page's lines and
    // answers, the account's email.
    int settingsRow = 14;
    int settingsPageTitle = 22;
    int settingsPageSubtitle = 13;
    int aboutLine = 13;
    int aboutAnswer = 13;
    int accountEmail = 15;

    // An update: the prompt's title and small print, the settings card's notes and status.
    int updateTitle = 22;
    int updateSmall = 13;
    int updateNotes = 13;
    int updateStatus = 13;

    // The Studio: a character tile's label, the picture studio's prompt.
    double thumbLabel = 10.5;
    double studioPrompt = 12.5;
};

// Font sizes in points, by role: the intro's cards size their headings in points.
struct ThemePoints
{
    int tourTitle = 20; // a step of the intro tour
    int namePromptHeading = 17; // the prompt that asks for a name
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
