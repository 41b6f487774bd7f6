#pragma once
// Whether an entry the keychain was asked to delete is still there behind a lock. A locked
// Secret Service collection hides its entries from a delete, which then reports nothing to
// delete as if it had succeeded.

#include <QString>
#include <qcoro/qcorotask.h>

namespace df::plugins {

// True only when the keychain still holds `key` of `service` locked; false when it does not, or
// when there is no way to ask.
QCoro::Task<bool> lockedEntryRemains(QString service, QString key);

} // namespace df::plugins
