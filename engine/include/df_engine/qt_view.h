#pragma once
// For Qt-based programs (the Linux runner): the view as a widget.

#include "df_engine/view_controller.h"

class QWidget;

namespace df::engine {

QWidget *viewWidget(ViewController &controller);

} // namespace df::engine
