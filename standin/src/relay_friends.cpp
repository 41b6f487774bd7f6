// Friend requests by invite code, e-mail or handle; answering them; ending friendships; blocks;
// nicknames and chat preferences.

#include "relay_checks.h"
#include "relay_service.h"

#include <QRegularExpression>
#include <df_core/ids.h>
#include <df_core/text.h>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// In user-perceived characters, as the client counts them; the client's own limits are lower.
constexpr qsizetype kMaxNickname = 40;
constexpr qsizetype kMaxReason = 500;

} // namespace

// Returns only when the two are friends, since refuse does not return. setNickname and
// setChatPreference call it right before they write, so neither stores anything about a person who
// is not a friend.
void RelayService::requireFriend(const QString &userId, const QString &otherId)
{
    if (!_relay.areFriends(userId, otherId))
        refuse(403, "not_friends", u"You and this person are not friends."_s);
}

// The shared last step of connectCode and connectFriend, which have already found the target and
// ruled out blocks in either direction. It ends in one of three ways: a refusal, an immediate
// friendship when the target had asked first, or a pending request. `partner` is the caller's own
// wish for this chat.
Reply RelayService::askFriend(const Call &call, const QString &targetId, bool partner)
{
    if (targetId == call.userId)
        refuse(400, "self", u"That is you. Add a friend instead."_s);
    if (_relay.areFriends(call.userId, targetId))
        refuse(409, "already_friends", u"You are already friends."_s);
    // Asked both ways: they become friends at once.
    if (const std::optional<FriendRequestRow> theirs
        = _relay.pendingRequest(targetId, call.userId)) {
        // `theirs` is a local copy, so its partner flag can still be read after this call. Each
        // side's flag sets only that side's preference. If B asked with partner true and A now
        // asks with false, B's chat with A is marked partner and A's chat with B is left alone.
        _relay.befriend(call.userId, targetId);
        if (theirs->partner)
            _relay.setChatPreference(targetId, { call.userId, true, false });
        if (partner)
            _relay.setChatPreference(call.userId, { targetId, true, false });
        return snapshotReply(call.userId);
    }
    // Asking again changes nothing.
    if (!_relay.pendingRequest(call.userId, targetId))
        _relay.insertRequest({ newUuidUpper(_random), call.userId, targetId, partner });
    // When a request was already waiting, its first partner flag stands, even if this call carried
    // the other value.
    return snapshotReply(call.userId);
}

Reply RelayService::connectCode(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "code", JsonType::string }, { "partner", JsonType::boolean } });
    // Codes may be typed in any case and in groups: "ab12-cd 34" becomes "AB12CD34". The cleaning
    // has to come before the form check, which allows neither dashes nor spaces and counts 4 to 32
    // characters without them.
    QString code = textField(body, "code").toUpper();
    code.remove(u'-');
    code.remove(u' ');
    static const QRegularExpression form(u"^[0-9A-Z]{4,32}$"_s);
    if (!form.match(code).hasMatch())
        refuse(400, "bad_code", u"An invite code has letters and numbers only."_s);
    const std::optional<QString> target = _relay.userWithInviteCode(code);
    // Whoever blocked or was blocked is not found either, so a block cannot be probed.
    if (!target || _relay.blockedEitherWay(*target, call.userId))
        refuse(404, "not_found", u"No one has that invite code."_s);
    return askFriend(call, *target, body.at("partner").get<bool>());
}

Reply RelayService::connectFriend(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "email", JsonType::string, false },
                                  { "handle", JsonType::string, false },
                                  { "partner", JsonType::boolean } });
    // Equal answers mean both fields or neither: true == true and false == false are refused, so
    // exactly one way of searching is left below.
    if (body.contains("email") == body.contains("handle"))
        refuse(400, "bad_body", u"Give either email or handle"_s);
    std::optional<QString> target;
    QString notFound;
    if (body.contains("email")) {
        const QString email = textField(body, "email").trimmed().toLower();
        if (email.size() > 254 || !email.contains(u'@'))
            refuse(400, "bad_email", u"That is not an e-mail address."_s);
        // An unknown address leaves `target` empty instead of refusing here, so that the check
        // after both branches gives the one answer for every kind of miss.
        if (const std::optional<User> user = _store.userByEmail(email))
            target = user->id;
        notFound = u"No one with that e-mail address uses Dovel Fennet yet."_s;
    } else {
        QString handle = textField(body, "handle").trimmed();
        // One leading @ is dropped, no more: "@Ann.Lee" becomes "Ann.Lee", while "@@ann" keeps an
        // @ and fails the form.
        if (handle.startsWith(u'@'))
            handle.remove(0, 1);
        static const QRegularExpression form(u"^[A-Za-z0-9_.]{3,20}$"_s);
        if (!form.match(handle).hasMatch())
            refuse(400,
                   "bad_handle",
                   u"A Dovel ID has 3 to 20 letters, numbers, dots or underscores."_s);
        // The form accepts both cases and the lookup gets lower case, so "Ann.Lee" and "ann.lee"
        // find the same person.
        target = _relay.userWithHandle(handle.toLower());
        notFound = u"No one has that Dovel ID."_s;
    }
    // No match, an account without a profile and a block either way share one status and one
    // sentence, so the caller cannot tell them apart. The empty case must be tested first, because
    // the other two read `*target`.
    if (!target || !_relay.profile(*target) || _relay.blockedEitherWay(*target, call.userId))
        refuse(404, "not_found", notFound);
    return askFriend(call, *target, body.at("partner").get<bool>());
}

Reply RelayService::answerRequest(const Call &call)
{
    const Json body
        = relayBody(call.request, { { "id", JsonType::string }, { "decision", JsonType::string } });
    const QString id = upperUuidField(body, "id");
    const QString decision = textField(body, "decision");
    // Other words must be refused here: the last branch below deletes the request for anything
    // that is not "accept".
    if (decision != u"accept"_s && decision != u"decline"_s && decision != u"cancel"_s)
        refuse(400, "bad_body", u"Field decision must be accept, decline or cancel"_s);
    const std::optional<FriendRequestRow> request = _relay.friendRequest(id);
    // Only the person asked answers; only the person asking cancels.
    if (!request || (decision == u"cancel"_s ? request->sender : request->recipient) != call.userId)
        refuse(404, "not_found", u"That friend request is no longer open."_s);
    if (decision == u"accept"_s) {
        // The partner flag belongs to the person who asked, so accepting sets the sender's
        // preference only. The one who accepts chooses their own through setChatPreference.
        _relay.befriend(request->sender, request->recipient);
        if (request->partner)
            _relay.setChatPreference(request->sender, { request->recipient, true, false });
    } else {
        _relay.deleteRequest(id);
    }
    return snapshotReply(call.userId);
}

Reply RelayService::disconnect(const Call &call)
{
    requireNoBody(call.request);
    const QString friendId = call.params.value(0);
    if (!isUpperUuid(friendId))
        refuse(400, "bad_id", u"The person's id must be in upper case"_s);
    // Checked first so that ending a friendship that does not exist is reported, not answered as a
    // success.
    if (!_relay.areFriends(call.userId, friendId))
        refuse(404, "not_friends", u"You are not friends with this person."_s);
    _relay.unfriend(call.userId, friendId);
    return snapshotReply(call.userId);
}

// Works on anyone with a profile, friend or not, and answers with a short confirmation where the
// other changes in this file answer with a snapshot.
Reply RelayService::block(const Call &call)
{
    const Json body = relayBody(
        call.request, { { "id", JsonType::string }, { "reason", JsonType::string, false } });
    const QString id = upperUuidField(body, "id");
    // The reason is optional. Left out or sent empty, it does not stop the block; a longer one
    // than the limit does.
    const QString reason
        = body.contains("reason") ? boundedCharacters(body, "reason", kMaxReason, true) : QString();
    if (id == call.userId)
        refuse(400, "self", u"You cannot block yourself."_s);
    if (!_relay.profile(id))
        refuse(404, "not_found", u"No such person."_s);
    _relay.block(call.userId, id, reason);
    return Reply::json(200, { { "blocked", true } });
}

Reply RelayService::setNickname(const Call &call)
{
    const Json body
        = relayBody(call.request, { { "id", JsonType::string }, { "nickname", JsonType::string } });
    const QString id = upperUuidField(body, "id");
    // An empty nickname gets past the length check, and nameProblem then has its say on the text.
    // Both run before the friendship check, so a bad name is reported first.
    const QString nickname = boundedCharacters(body, "nickname", kMaxNickname, true);
    if (const std::optional<QString> problem = nameProblem(nickname))
        refuse(400, "bad_name", *problem);
    requireFriend(call.userId, id);
    // Stored for the caller about the other person; the order of the two ids decides whose view of
    // whom changes.
    _relay.setNickname(call.userId, id, nickname);
    return snapshotReply(call.userId);
}

Reply RelayService::setChatPreference(const Call &call)
{
    // Both flags are required and written together, so a client that changes one must send the
    // other's present value too. Sending pinned true with a stale partner value would overwrite
    // the partner setting.
    const Json body = relayBody(call.request,
                                { { "kind", JsonType::string },
                                  { "target", JsonType::string },
                                  { "partner", JsonType::boolean },
                                  { "pinned", JsonType::boolean } });
    if (textField(body, "kind") != u"friend"_s)
        refuse(400, "bad_body", u"Field kind must be friend"_s);
    const QString target = upperUuidField(body, "target");
    requireFriend(call.userId, target);
    _relay.setChatPreference(
        call.userId, { target, body.at("partner").get<bool>(), body.at("pinned").get<bool>() });
    return snapshotReply(call.userId);
}

} // namespace df::standin
