#pragma once
// A session store that remembers, outside the keychain, a sign-out whose clear did not happen
// (a locked keychain). While that mark stands nothing is restored, and every start tries the
// clear again first: a signed-out user is never signed back in by a stale entry.

#include "frame/preferences.h"

#include <QString>
#include <df_api/account_session.h>
#include <memory>

namespace df {

class GuardedSessionStore final : public api::SessionStore
{
public:
    // The preferences key of the mark; it says only that a clear is owed, nothing secret.
    static constexpr const char *kClearPendingKey = "df.sessionClearPending";

    GuardedSessionStore(std::shared_ptr<api::SessionStore> inner, const QString &preferencesPath);

    // Nothing while a clear is owed (after trying it once more); otherwise what is stored.
    QCoro::Task<std::optional<api::AccountSession>> read() override;
    // A new session replaces the stale one, so the mark goes once it is written.
    QCoro::Task<> write(api::AccountSession session) override;
    // Marks first, then clears; a failed clear leaves the mark and passes its failure on.
    QCoro::Task<> clear() override;

    bool clearPending() const;

private:
    void setClearPending(bool pending);

    std::shared_ptr<api::SessionStore> _inner;
    Preferences _prefs;
};

} // namespace df
