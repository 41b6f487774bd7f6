#include "watch/room/room_relay.h"

namespace df {

QCoro::Task<api::WatchIceReply> RelayRoomRelay::watchIce()
{
    const auto client = _client;
    api::WatchIceReply reply = co_await client->watchIce();
    co_return reply;
}

QCoro::Task<> RelayRoomRelay::leaveParty(QString partyId)
{
    const auto client = _client;
    co_await client->answerWatchParty(partyId, api::WatchDecision::leave);
}

QCoro::Task<> RelayRoomRelay::endParty(QString partyId)
{
    const auto client = _client;
    co_await client->endWatchParty(partyId);
}

} // namespace df
