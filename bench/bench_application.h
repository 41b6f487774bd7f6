#pragma once
// Widgets and fonts need an application; benchmarks run without a screen.

#include <QApplication>

namespace df::bench {

inline void ensureApplication()
{
    if (QApplication::instance())
        return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "df_bench";
    static char *argv[] = { name, nullptr };
    static QApplication app(argc, argv);
}

} // namespace df::bench
