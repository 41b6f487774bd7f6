#include "df_core/text.h"

#include <QTextBoundaryFinder>

namespace df {

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString cutToGraphemes(const QString &text, qsizetype maxCharacters)
{
    if (maxCharacters <= 0)
        return {};
    // Every cluster has at least one code unit, so a text this short cannot be over the limit.
    if (text.size() <= maxCharacters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype end = 0;
    while (count < maxCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
        ++count;
    }
    return text.first(end);
}

QString cutToUtf16(const QString &text, qsizetype maxUnits)
{
    if (maxUnits <= 0)
        return {};
    if (text.size() <= maxUnits)
        return text;
    qsizetype end = maxUnits;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.first(end);
}

} // namespace df
