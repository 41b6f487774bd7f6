#include "keychain_leftover.h"

namespace df::plugins {

// The credential store has no lock that hides entries from a delete.
QCoro::Task<bool> lockedEntryRemains(QString service, QString key)
{
    Q_UNUSED(service);
    Q_UNUSED(key);
    co_return false;
}

} // namespace df::plugins
