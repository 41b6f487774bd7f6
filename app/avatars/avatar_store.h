#pragma once
// Friends' avatar pictures, fetched from the relay while signed in. For now it fetches nothing:
// it only knows whether it runs, until the avatar pictures arrive.

#include <df_api/relay_client.h>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace df {

class AvatarStore
{
public:
    using ClientGetter = std::function<std::shared_ptr<api::RelayClient>()>;

    explicit AvatarStore(ClientGetter client)
        : _client(std::move(client))
    { }

    void start() { _running = true; }
    void stop() { _running = false; }
    // Reads the avatar index again (the set of friends changed).
    QCoro::Task<> refresh() { co_return; }
    bool running() const { return _running; }

private:
    ClientGetter _client;
    bool _running = false;
};

} // namespace df
