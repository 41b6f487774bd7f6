#pragma once
// The look of the chat pane: every size and colour its views use, in one place. Text sizes are in
// pixels, as everywhere else in the app.

#include "widgets/theme_colors.h"

#include <QColor>

namespace df {

struct ChatStyle
{
    ThemeColors colors;

    int stageHeight = 190;
    int stageCharacter = 120;
    int stageGap = 40;
    double stageTopOpacity = 0.35;

    int headerAvatar = 46;
    double switchScale = 0.75; // the partner switch beside the header's small text
    int namePixels = 22; // the app's large title
    int statusPixels = 12;
    int partnerPixels = 13;
    int stripPixels = 13;
    double noticeOpacity = 0.6;
    double plannedOpacity = 0.45;

    int bubbleWidth = 420;
    int bubbleRadius = 16;
    int bubblePadding = 12;
    int textPixels = 14; // a moment's words
    int sparkLinePixels = 11;
    int timeLinePixels = 10;
    double partnerBorderOpacity = 0.4;

    int tileArea = 190;
    int tileRadius = 10;
    int tilePixels = 12;
    int tilePadding = 12;
    int tileHeight = 36;
    int tileSpacing = 8;
    double tileFillOpacity = 0.08;
    double tileBorderOpacity = 0.6;

    int composerLimit = 120; // user-perceived characters
    int spacing = 12;
};

} // namespace df
