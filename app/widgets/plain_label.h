#pragma once
// Labels that show their text as it is: Qt takes text that looks like markup for rich text, and
// much of what the app shows comes from friends or the network.

#include <QFont>
#include <QLabel>
#include <QString>

namespace df {

// A label showing `text` literally, wrapped at its width when `wrap`.
QLabel *plainLabel(const QString &text, QWidget *parent, bool wrap = true);

// What a label's words are, for their colour: the app's sheet colours each kind.
enum class TextTone { plain, muted, error, accent };

// A plain-text label in the colour of `tone`, at `pixels` (0 keeps the size) and `weight`.
QLabel *tonedLabel(const QString &text,
                   TextTone tone,
                   int pixels,
                   QWidget *parent,
                   QFont::Weight weight = QFont::Normal);

} // namespace df
