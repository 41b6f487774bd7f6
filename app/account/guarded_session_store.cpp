/*
 * Wraps another session store and keeps a flag in the preferences around each clear, so that a
 * later read() can finish one that failed.
 */
#include "account/guarded_session_store.h"

namespace df {

GuardedSessionStore::GuardedSessionStore(std::shared_ptr<api::SessionStore> inner,
                                         const QString &preferencesPath)
    : _inner(std::move(inner))
    , _prefs(preferencesPath)
{ }

bool GuardedSessionStore::clearPending() const
{
    return _prefs.flag(QString::fromLatin1(kClearPendingKey));
}

void GuardedSessionStore::setClearPending(bool pending)
{
    // Writes only on a change, so repeated sign-ins leave the preferences alone.
    if (pending != clearPending())
        _prefs.setFlag(QString::fromLatin1(kClearPendingKey), pending);
}

QCoro::Task<std::optional<api::AccountSession>> GuardedSessionStore::read()
{
    if (clearPending()) {
        try {
            co_await clear();
        } catch (const std::exception &) {
            // Still locked: the mark stays for the next start.
        }
        // Also returned when the retry succeeds, since the entry it removed belonged to a
        // signed-out user.
        co_return std::nullopt;
    }
    co_return co_await _inner->read();
}

QCoro::Task<> GuardedSessionStore::write(api::AccountSession session)
{
    co_await _inner->write(std::move(session));
    setClearPending(false);
}

QCoro::Task<> GuardedSessionStore::clear()
{
    setClearPending(true);
    co_await _inner->clear();
    setClearPending(false);
}

} // namespace df
