#pragma once
// The parts of the app's one style sheet that belong to one family of views: each family keys its
// rules by a "variant" property or an object name, so the views set no sheets of their own.

#include "widgets/theme.h"

#include <QString>
#include <utility>
#include <vector>

namespace df {

// `sheet` with each of its %names replaced by its value; longer names first, so "%chiph" is not
// read as "%chip" followed by "h".
QString fillSheet(QString sheet, std::vector<std::pair<QString, QString>> values);

// The desktop's pieces (the overlay, its bubbles and notices, the small chat, the app's window)
// and the few rules of the home's rows, the chat's labels and tabs and the arrival banner.
QString desktopSheet(const ThemeColors &colors, const ThemeShapes &shapes);
// The watch views: the Vezor page, the theatre and its stage cards.
QString watchSheet(const ThemeColors &colors, const ThemeShapes &shapes);

} // namespace df
