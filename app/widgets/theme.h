#pragma once
// The look of the app's views: the colours by role (theme_colors.h), the shape values, and the
// palette and style sheet built from them. Views mark their widgets with a "variant" property
// ("card", "outlined", "chip") instead of styling them one by one.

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
};

struct Theme
{
    ThemeColors colors;
    ThemeShapes shapes;
    QPalette palette;
    QString styleSheet;
};

// A fresh theme value on each call.
Theme makeTheme();
// Applies the theme to the whole application.
void applyTheme(QApplication &app);

} // namespace df
