/*
 * Passes a room's party calls on to the relay client as coroutines; membership is read from a
 * fresh sync rather than kept here.
 */
#include "watch/room/room_relay.h"

namespace df {

QCoro::Task<api::WatchIceReply> RelayRoomRelay::watchIce()
{
    // The copy lives in the coroutine, so the client stays alive through the wait even if this
    // object is destroyed meanwhile.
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

QCoro::Task<bool> RelayRoomRelay::listsMe(QString partyId)
{
    const auto client = _client;
    const api::Snapshot snapshot = co_await client->sync();
    for (const api::WatchParty &party : snapshot.watchParties) {
        // Ids match in either letter case. The first match decides: a listed party the user has
        // not joined gives false, as does no match.
        if (party.id.toUpper() == partyId.toUpper())
            co_return party.me == QStringLiteral("joined");
    }
    co_return false;
}

} // namespace df
