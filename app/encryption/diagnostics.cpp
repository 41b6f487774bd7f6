/*
 * Prints at most 20 lines in a window and only counts the rest.
 */
#include "encryption/diagnostics.h"

#include <QDebug>

namespace df {

DiagnosticLines::DiagnosticLines(Clock &clock)
    : _clock(clock)
{ }

void DiagnosticLines::print(const QString &line)
{
    const Millis now = _clock.elapsed();
    if (!_windowStart || now - *_windowStart >= kWindow) {
        // The count is printed only when a later line opens a new window; no timer flushes it.
        if (_left > 0)
            qDebug().noquote() << QStringLiteral("(%1 more lines left out)").arg(_left);
        _windowStart = now;
        _printed = 0;
        _left = 0;
    }
    if (_printed >= kLinesPerWindow) {
        ++_left;
        return;
    }
    ++_printed;
    qDebug().noquote() << line;
}

} // namespace df
