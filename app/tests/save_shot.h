#pragma once
// Keeps what a widget shows as build/screenshots/<name>.png, for a person to look at.

#include <QDir>
#include <QImage>
#include <QWidget>
#include <df_build/paths.h>
#include <gtest/gtest.h>

namespace df::testing {

inline void saveShot(QWidget &widget, const QString &name)
{
    QDir().mkpath(df::paths::screenshots());
    EXPECT_TRUE(widget.grab().toImage().save(df::paths::screenshots() + QStringLiteral("/") + name
                                             + QStringLiteral(".png")))
        << name.toStdString();
}

} // namespace df::testing
