#pragma once
// Switching a widget's "variant" while it shows: the app's style sheet reads a property only when
// it polishes the widget.

class QString;
class QWidget;

namespace df {

// Sets the variant and styles the widget again, as a new style sheet of its own would: its size
// hints are asked again too (a tab bar measures its tabs anew).
void setVariant(QWidget *widget, const QString &variant);

} // namespace df
