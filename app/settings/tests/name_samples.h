#pragma once
// Names that take more code units than characters, for the tests of the name rule.

#include <QString>

namespace df::testing {

inline const QString kFace = QStringLiteral("😀"); // two units
// Four people joined: one character, eleven units.
inline const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦");

inline QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace df::testing
