#pragma once
// The engine's diagnostic lines. They go to the toolkit's debug output, not to the log file, and
// a burst of them (a sync reply full of moments that do not open) is cut short.

#include <QString>
#include <df_core/clock.h>
#include <optional>

namespace df {

class DiagnosticLines
{
public:
    static constexpr int kLinesPerWindow = 20;
    static constexpr Millis kWindow { 60000 };

    explicit DiagnosticLines(Clock &clock);

    void print(const QString &line);

private:
    Clock &_clock;
    std::optional<Millis> _windowStart;
    int _printed = 0;
    int _left = 0;
};

} // namespace df
