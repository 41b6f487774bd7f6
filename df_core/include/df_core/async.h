#pragma once
// Starting work that nobody awaits. Every such task goes through detach(), which logs what it
// throws instead of letting it vanish or end the process.

#include <QString>
#include <qcoro/qcorotask.h>

namespace df {

// Runs `task` to its end in the background; an exception it throws is logged with `what`.
void detach(QCoro::Task<> task, const QString &what);

} // namespace df
