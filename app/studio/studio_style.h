#pragma once
// The look of the studio: every size its page, the character designer and the picture studio
// use, in one place.

#include "widgets/theme.h"

#include <QSize>

namespace df {

struct StudioStyle
{
    // The page: its margin, the animal tiles, the own picture and the kept pictures.
    int pageMargin = 28;
    int tileGap = 12;
    QSize animalTile { 120, 150 };
    QSize libraryTile { 110, 120 };
    int ownPicture = 96;
    int ownGap = 18;

    // The character designer: the preview panel beside (or above) the choices.
    int previewColumn = 300;
    int panelGap = 20;
    int designerStackedGap = 16;
    int panelPadding = 16;
    int stageHeight = 300;
    int stageRadius = ThemeShapes {}.studioStageRadius;
    double stageTopOpacity = 0.55;
    int characterSize = 240;
    int characterLift = 8;
    QSize traitTile { 76, 96 };
    QSize presetTile { 40, 46 };
    int entryGap = 8;

    // The picture studio: the steps beside (or above) the picture.
    int pictureColumnGap = 28;
    int pictureStackedGap = 24;
    double promptPixels = ThemeType {}.studioPrompt;
    int copyIcon = 16;
    int pictureRadius = ThemeShapes {}.studioPictureRadius;
    double pictureTint = 0.5;
    int placeholderWidth = 160;
    double placeholderOpacity = 0.45;
    int pictureMargin = 8;
};

} // namespace df
