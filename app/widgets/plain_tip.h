#pragma once
// Tooltips that show outside text as it is. Qt takes a tooltip that looks like markup for rich
// text, so a name such as "<b>Bo</b>" would show in bold, or a picture tag would show a picture.

#include <QString>

namespace df {

// A tooltip that shows `text` literally, line breaks and runs of spaces kept.
QString plainToolTip(const QString &text);

} // namespace df
