#pragma once
// The parts of the app's one style sheet that belong to one family of views: each family keys its
// rules by a "variant" property or an object name, so the views set no sheets of their own.

#include "widgets/theme.h"

#include <QString>

namespace df {

// The desktop's pieces (the overlay, its bubbles and notices, the small chat, the app's window)
// and the few rules of the home's rows, the chat's labels and tabs and the arrival banner.
QString desktopSheet(const ThemeColors &colors, const ThemeShapes &shapes);
// The watch views: the Vezor page, the theatre and its stage cards.
QString watchSheet(const ThemeColors &colors, const ThemeShapes &shapes);

} // namespace df
