#include "plain_tip.h"

namespace df {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Always markup, so Qt never guesses: escaped, the text comes out exactly as given.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}

} // namespace df
