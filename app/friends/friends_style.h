#pragma once
// The look of the friend views of the sidebar and the circle chat: every size and colour they use,
// in one place.

#include "widgets/chat_style.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

namespace df {

struct FriendsStyle
{
    ThemeColors colors;

    // The sections of the sidebar (sizes in pixels, like the sidebar's own).
    int sectionSide = 12;
    int sectionEnds = 8;
    int headingPixels = ThemeType {}.sidebarHeading;
    double headingSpacing = 1;
    int headingGap = 6; // above the second heading of the requests
    int namePixels = ThemeType {}.sidebarName;
    int smallPixels = ThemeType {}.sidebarSmall;
    int hintPixels = ThemeType {}.small;

    // Friend requests.
    int requestsHeight = 220; // at most; it scrolls beyond
    double requestsGroundOpacity = 0.5;
    int requestAvatar = 32;
    int requestRowEnds = 4;
    int answerIcon = 16;

    // The circles list.
    int circlesHeight = 190; // at most
    int addCircleIcon = 20;
    int badge = 28;
    int badgeIcon = 16;
    int circleRowHeight = 40;
    double selectedOpacity = 0.5;

    // The circle editor.
    int editorWidth = 380;
    int nameLimit = 32; // user-perceived characters in the field, code units when saved
    int memberAvatar = 30;
    int checklistHeight = 220;
    int errorPixels = ThemeType {}.error;
    int spacing = 10;

    // The circle chat.
    int headerBadge = 46;
    int headerBadgeIcon = 24;
    int wordsLimit = 120; // user-perceived characters
    int chipArea = 150;
    int chipMargin = 14;
    int bubblePadding = 14;

    // The chat's own look with the circle chat's few differences.
    ChatStyle chat() const
    {
        ChatStyle style;
        style.colors = colors;
        style.bubblePadding = bubblePadding;
        return style;
    }
    ChatStyle chips() const
    {
        ChatStyle style = chat();
        style.spacing = chipMargin;
        return style;
    }
};

} // namespace df
