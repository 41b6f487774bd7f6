#pragma once
// Labels that show their text as it is: Qt takes text that looks like markup for rich text, and
// much of what the app shows comes from friends or the network.

#include <QLabel>
#include <QString>

namespace df {

// A label showing `text` literally, wrapped at its width when `wrap`.
QLabel *plainLabel(const QString &text, QWidget *parent, bool wrap = true);

} // namespace df
