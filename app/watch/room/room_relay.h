#pragma once
// The relay's watch-party calls a room makes: timed requests for the server clock and the call's
// servers, telling the relay that the user left or ended the party, and asking whether the user is
// still in it.

#include <df_api/relay_client.h>
#include <memory>

namespace df {

class RoomRelay
{
public:
    virtual ~RoomRelay() = default;
    virtual QCoro::Task<api::WatchIceReply> watchIce() = 0;
    virtual QCoro::Task<> leaveParty(QString partyId) = 0;
    virtual QCoro::Task<> endParty(QString partyId) = 0;
    // Whether the relay lists the party with the user joined; throws when it cannot be asked.
    virtual QCoro::Task<bool> listsMe(QString partyId) = 0;
};

// The calls over the account's relay client.
class RelayRoomRelay final : public RoomRelay
{
public:
    explicit RelayRoomRelay(std::shared_ptr<api::RelayClient> client)
        : _client(std::move(client))
    { }
    QCoro::Task<api::WatchIceReply> watchIce() override;
    QCoro::Task<> leaveParty(QString partyId) override;
    QCoro::Task<> endParty(QString partyId) override;
    QCoro::Task<bool> listsMe(QString partyId) override;

private:
    std::shared_ptr<api::RelayClient> _client;
};

} // namespace df
