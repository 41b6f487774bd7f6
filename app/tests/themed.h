#pragma once
// The look of the whole app for screenshots, put back afterwards.

#include "widgets/theme.h"

#include <QApplication>
#include <QPalette>
#include <QString>

namespace df::testing {

class Themed
{
public:
    Themed()
        : _app(*qobject_cast<QApplication *>(QCoreApplication::instance()))
        , _sheet(_app.styleSheet())
        , _palette(_app.palette())
    {
        applyTheme(_app);
    }
    ~Themed()
    {
        _app.setStyleSheet(_sheet);
        _app.setPalette(_palette);
    }

private:
    QApplication &_app;
    QString _sheet;
    QPalette _palette;
};

} // namespace df::testing
