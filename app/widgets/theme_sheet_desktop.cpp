#include "widgets/theme_sheets.h"

namespace df {

QString desktopSheet(const ThemeColors &, const ThemeShapes &)
{
    return {};
}

} // namespace df
