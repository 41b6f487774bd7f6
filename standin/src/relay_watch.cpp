// Watch parties: a host and up to four friends invited or joined. Invitations go to friends of
// whoever invites, seats are counted over everyone invited or in, and only the host ends a party
// for everyone; a host who leaves hands it to the others, and it ends once nobody is in it.
// One person hosts a few parties at most and has a bounded number of invitations waiting, since
// every party a person is in or invited to travels in each of their syncs.

#include "relay_checks.h"
#include "relay_service.h"

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kSeats = 5;
constexpr int kMaxHostedParties = 8;
constexpr int kMaxWaitingInvitations = 20;
const QString kJoined = u"joined"_s;
const QString kInvited = u"invited"_s;

[[noreturn]] void refuseFull()
{
    refuse(409, "party_full", u"A watch party has room for five people."_s);
}

const PartyMember *memberOf(const PartyRow &party, const QString &userId)
{
    for (const PartyMember &member : party.members) {
        if (member.userId == userId)
            return &member;
    }
    return nullptr;
}

// The first member besides `userId` who has joined, in the party's order.
const PartyMember *firstJoinedBesides(const PartyRow &party, const QString &userId)
{
    for (const PartyMember &member : party.members) {
        if (member.userId != userId && member.state == kJoined)
            return &member;
    }
    return nullptr;
}

Json partyJson(const PartyRow &party, const QString &viewer)
{
    Json members = Json::array();
    for (const PartyMember &member : party.members)
        members.push_back(
            { { "id", member.userId.toStdString() }, { "state", member.state.toStdString() } });
    const PartyMember *me = memberOf(party, viewer);
    return { { "id", party.id.toStdString() },
             { "host", party.host.toStdString() },
             { "me", me ? me->state.toStdString() : kInvited.toStdString() },
             { "members", std::move(members) },
             { "createdAt", double(party.createdAtMs) / 1000.0 } };
}

} // namespace

Json RelayService::partiesOf(const QString &userId)
{
    Json out = Json::array();
    for (const PartyRow &party : _relay.partiesOf(userId))
        out.push_back(partyJson(party, userId));
    return out;
}

QStringList RelayService::checkedInvitees(const Json &body, const QString &inviter)
{
    const Json &list = body.at("invite");
    if (list.size() > std::size_t(kSeats))
        refuseFull();
    QStringList out;
    for (const Json &item : list) {
        const QString id
            = item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString();
        if (!isUpperUuid(id))
            refuse(400, "bad_id", u"Field invite must hold ids in upper case"_s);
        if (id == inviter || out.contains(id))
            continue;
        if (!_relay.areFriends(inviter, id))
            refuse(403, "not_friends", u"You can only invite friends to watch with you."_s);
        out.append(id);
    }
    return out;
}

void RelayService::requireRoomForInvitations(const QStringList &invitees)
{
    for (const QString &invitee : invitees) {
        if (_relay.invitationsWaitingFor(invitee) >= kMaxWaitingInvitations)
            refuse(409,
                   "limit_reached",
                   u"Someone you invited has too many watch party invitations waiting."_s);
    }
}

PartyRow RelayService::requireParty(const Call &call)
{
    // Party ids travel lower-cased in paths and are kept upper-cased.
    const QString id = call.params.value(0);
    if (!isLowerUuid(id))
        refuse(400, "bad_id", u"The party's id must be in lower case in the path"_s);
    const std::optional<PartyRow> party = _relay.party(id.toUpper());
    if (!party || !memberOf(*party, call.userId))
        refuse(404, "not_found", u"This watch party is over or you are not in it."_s);
    return *party;
}

Reply RelayService::startParty(const Call &call)
{
    const Json body
        = relayBody(call.request, { { "id", JsonType::string }, { "invite", JsonType::array } });
    const QString id = upperUuidField(body, "id");
    const QStringList invitees = checkedInvitees(body, call.userId);
    if (1 + invitees.size() > kSeats)
        refuseFull();
    if (_relay.party(id))
        refuse(409, "duplicate_id", u"A watch party with this id already exists."_s);
    if (_relay.partiesHostedBy(call.userId) >= kMaxHostedParties)
        refuse(
            409,
            "limit_reached",
            u"You are hosting %1 watch parties already. End one first."_s.arg(kMaxHostedParties));
    requireRoomForInvitations(invitees);
    PartyRow party { id, call.userId, 0, { { call.userId, kJoined } } };
    for (const QString &invitee : invitees)
        party.members.push_back({ invitee, kInvited });
    _relay.insertParty(party);
    return Reply::json(200, { { "parties", partiesOf(call.userId) } });
}

Reply RelayService::inviteToParty(const Call &call)
{
    const Json body = relayBody(call.request, { { "invite", JsonType::array } });
    const PartyRow party = requireParty(call);
    if (memberOf(party, call.userId)->state != kJoined)
        refuse(403, "not_joined", u"Join the watch party before inviting others."_s);
    QStringList added;
    for (const QString &invitee : checkedInvitees(body, call.userId)) {
        if (!memberOf(party, invitee))
            added.append(invitee);
    }
    if (party.members.size() + added.size() > kSeats)
        refuseFull();
    requireRoomForInvitations(added);
    for (const QString &invitee : added)
        _relay.setPartyMember(party.id, { invitee, kInvited });
    return Reply::json(200, { { "parties", partiesOf(call.userId) } });
}

Reply RelayService::answerParty(const Call &call)
{
    const Json body = relayBody(call.request, { { "decision", JsonType::string } });
    const QString decision = textField(body, "decision");
    if (decision != u"join"_s && decision != u"decline"_s && decision != u"leave"_s)
        refuse(400, "bad_body", u"Field decision must be join, decline or leave"_s);
    const PartyRow party = requireParty(call);
    if (decision == u"join"_s) {
        _relay.setPartyMember(party.id, { call.userId, kJoined });
    } else if (const PartyMember *next = firstJoinedBesides(party, call.userId)) {
        // The others watch on; hosting passes to whoever of them came first.
        _relay.dropPartyMember(party.id, call.userId);
        if (party.host == call.userId)
            _relay.setPartyHost(party.id, next->userId);
        if (_partyLeft)
            _partyLeft(party.id, call.userId);
    } else {
        // Nobody is left in it: the invitations would lead to an empty room.
        _relay.deleteParty(party.id);
        if (_partyLeft)
            _partyLeft(party.id, std::nullopt);
    }
    return Reply::json(200, { { "parties", partiesOf(call.userId) } });
}

Reply RelayService::endParty(const Call &call)
{
    relayBody(call.request, {});
    const PartyRow party = requireParty(call);
    if (party.host != call.userId)
        refuse(403, "not_host", u"Only the host can end this watch party."_s);
    _relay.deleteParty(party.id);
    if (_partyLeft)
        _partyLeft(party.id, std::nullopt);
    return Reply::json(200, { { "parties", partiesOf(call.userId) } });
}

Reply RelayService::watchIce(const Call &call)
{
    requireNoBody(call.request);
    return Reply::json(200, { { "iceServers", _settings.iceServers }, { "now", _relay.nowMs() } });
}

} // namespace df::standin
