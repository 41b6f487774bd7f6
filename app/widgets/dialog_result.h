#pragma once
// Awaiting a dialog without a nested event loop: show it, and go on once it has closed.

#include <qcoro/qcorotask.h>

class QDialog;

namespace df {

// Opens `dialog` (window-modal when it is modal, else beside its parent) and completes with its
// result once it has closed. A dialog that goes before it closes counts as rejected. The dialog is
// deleted once it has closed.
QCoro::Task<int> dialogResult(QDialog *dialog);

} // namespace df
