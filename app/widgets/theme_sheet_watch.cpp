#include "widgets/theme_sheets.h"

namespace df {

QString watchSheet(const ThemeColors &, const ThemeShapes &)
{
    return {};
}

} // namespace df
