#pragma once
// A sign-in kept in memory only, for a run without secure storage: the user signs in again at
// the next start.

#include <df_api/account_session.h>

namespace df {

class MemorySessionStore final : public api::SessionStore
{
public:
    QCoro::Task<std::optional<api::AccountSession>> read() override { co_return _session; }
    QCoro::Task<> write(api::AccountSession session) override
    {
        _session = std::move(session);
        co_return;
    }
    QCoro::Task<> clear() override
    {
        _session.reset();
        co_return;
    }

private:
    std::optional<api::AccountSession> _session;
};

} // namespace df
