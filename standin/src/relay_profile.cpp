// Profiles, the snapshot of a user's world, handles and the people search.

#include "relay_checks.h"
#include "relay_service.h"
#include "secrets.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <df_core/text.h>
#include <span>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// Someone who called within this time counts as online, unless they said they went offline.
constexpr qint64 kOnlineWindowMs = 90 * 1000;
// The cap on one people search. findPeople asks for one row more, because the caller's own row may
// be among the matches and is skipped.
constexpr int kMaxPeopleResults = 20;
// In user-perceived characters after trimming, as the client counts them.
constexpr qsizetype kMaxName = 32;
// Counted in entries. With names of at most 40 bytes and values of at most 80, the traits of one
// avatar hold at most 64 * (40 + 80) = 7680 bytes of text.
constexpr std::size_t kMaxTraits = 64;
constexpr std::size_t kMaxStateRecipients = 100;
// Exactly 32 characters, without I, L, O and U. newInviteCode picks one with the low five bits of
// a byte, so a shorter alphabet would be read past its end.
const QString kCodeAlphabet = u"0123456789ABCDEFGHJKMNPQRSTVWXYZ"_s;

// Takes capitals as well, since setHandle lowers the text only after this check. findPeople has
// its own pattern, with the same lengths but lower case only; change the two together.
bool isHandle(const QString &text)
{
    static const QRegularExpression form(u"^[A-Za-z0-9_.]{3,20}$"_s);
    return form.match(text).hasMatch();
}

// The avatar as kept: the look the client chose. A "url" is the relay's to set, never the
// client's: a friend's app would load whatever address it named.
Json checkedAvatar(const Json &avatar)
{
    // A "url" may be present and the body still passes, but its value goes no further: the result
    // is built from the other three fields alone.
    relayObject(avatar,
                { { "character", JsonType::string },
                  { "style", JsonType::integer },
                  { "traits", JsonType::object },
                  { "url", JsonType::string, false } },
                u"avatar"_s);
    const std::string &character = avatar.at("character").get_ref<const std::string &>();
    if (character.empty() || character.size() > 40)
        refuse(400, "bad_body", u"Field avatar.character must be 1 to 40 characters"_s);
    const long long style = avatar.at("style").get<long long>();
    if (style < 0 || style > 2)
        refuse(400, "bad_body", u"Field avatar.style must be from 0 to 2"_s);
    const Json &traits = avatar.at("traits");
    if (traits.size() > kMaxTraits)
        refuse(400, "bad_body", u"Field avatar.traits holds too many traits"_s);
    // The order inside the condition matters: get_ref throws on a value that is not a string, so
    // is_string has to be asked first. An object with no traits passes.
    for (const auto &[name, value] : traits.items()) {
        if (name.size() > 40 || !value.is_string()
            || value.get_ref<const std::string &>().size() > 80)
            refuse(400, "bad_body", u"Field avatar.traits must map short names to short texts"_s);
    }
    return { { "character", character }, { "style", style }, { "traits", traits } };
}

// The name as kept, or a refusal in words the person who typed it can act on.
QString checkedName(const Json &body)
{
    // Trimmed before it is measured, so a name made only of spaces is refused as empty and the
    // limit applies to the text that is kept.
    const QString name = textField(body, "name").trimmed();
    if (name.isEmpty() || graphemeCount(name) > kMaxName)
        refuse(400, "bad_name", u"Use a name of up to 32 characters."_s);
    if (const std::optional<QString> problem = nameProblem(name))
        refuse(400, "bad_name", *problem);
    return name;
}

// The month is checked before it is narrowed to int and used to build a date; the day is then held
// against the length of that month. Month 2 with day 29 passes (29 >= 29), month 4 with day 31
// does not (30 < 31).
bool isValidBirthday(long long month, long long day)
{
    // A leap year, so that 29 February is a birthday too.
    return month >= 1 && month <= 12 && day >= 1 && QDate(2024, int(month), 1).daysInMonth() >= day;
}

// Judged by the calendar of the zone saved with the birthday, not by the server's or the viewer's.
// At 20:00 UTC it is already 05:00 the next day in Asia/Tokyo, so a birthday saved with that zone
// begins nine hours before the UTC day does.
bool isBirthdayToday(const Json &data, qint64 nowMs)
{
    if (!data.contains("birthdayMonth") || !data.contains("birthdayDay"))
        return false;
    // A missing zone reads as UTC, and a name that yields no valid zone falls back to UTC as well,
    // so there is a usable date to compare in either case.
    const QTimeZone zone(
        QByteArray::fromStdString(data.value("birthdayTimeZone", std::string("UTC"))));
    const QDate today
        = QDateTime::fromMSecsSinceEpoch(nowMs, zone.isValid() ? zone : QTimeZone::utc()).date();
    return today.month() == data.at("birthdayMonth").get<int>()
        && today.day() == data.at("birthdayDay").get<int>();
}

// A key that the data lacks is left out of the result, not written as null, so readers must test
// for its presence.
void copyKeys(Json &out, const Json &data, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (data.contains(key))
            out[key] = data.at(key);
    }
}

// What every view of a profile opens with: who it is, the look, mood and birthday; the e-mail
// address (`email`) only in its owner's own view.
Json profileOpening(const ProfileRow &row, const std::optional<std::string> &email, qint64 nowMs)
{
    const Json &data = row.data;
    // Name and avatar are read with at(), which throws when they are missing: each stored profile
    // must have both. Mood and availability have defaults and may be absent.
    Json out = { { "id", row.userId.toStdString() }, { "name", data.at("name") } };
    // An empty string still writes the field; only nullopt leaves it out. ownProfile relies on
    // this and passes an empty string when the account is not found, while profileFor passes
    // nullopt.
    if (email)
        out["email"] = *email;
    out["avatar"] = data.at("avatar");
    out["mood"] = data.value("mood", std::string("default"));
    out["availability"] = data.value("availability", std::string("online"));
    copyKeys(out, data, { "birthdayMonth", "birthdayDay", "birthdayTimeZone" });
    if (data.contains("birthdayMonth"))
        out["birthdayToday"] = isBirthdayToday(data, nowMs);
    return out;
}

} // namespace

// For callers that cannot go on without a profile. refuse leaves by an exception, so the row is
// dereferenced only when there is one. profileOf is the lenient counterpart and gives null
// instead.
ProfileRow RelayService::requireProfile(const QString &userId)
{
    std::optional<ProfileRow> row = _relay.profile(userId);
    if (!row)
        refuse(404, "no_profile", u"Set up your profile first."_s);
    return *row;
}

// The owner's view adds the settings that profileFor holds back, among them the invite code, the
// pause flag and the list of people the state is meant for. A new private field belongs here and
// not in profileOpening, which feeds both views.
Json RelayService::ownProfile(const ProfileRow &row)
{
    const std::optional<User> user = _store.userById(row.userId);
    const Json &data = row.data;
    Json out
        = profileOpening(row, user ? user->email.toStdString() : std::string(), _relay.nowMs());
    copyKeys(out,
             data,
             { "privatePreview",
               "shareOnline",
               "paused",
               "state",
               "stateUntil",
               "stateRecipients",
               "nameChosen" });
    // Owners see their own presence whether or not they share it. A row without a time counts as
    // offline, and the window is open-ended: 89999 ms after the last call is online, 90000 ms is
    // not.
    out["online"] = row.onlineAtMs && _relay.nowMs() - *row.onlineAtMs < kOnlineWindowMs;
    out["inviteCode"] = row.inviteCode.toStdString();
    return out;
}

// Builds what one particular viewer may see. The list of state recipients itself is never copied,
// so a viewer who gets no state is not told that it went to others.
Json RelayService::profileFor(const ProfileRow &row, const QString &viewer)
{
    const Json &data = row.data;
    Json out = profileOpening(row, std::nullopt, _relay.nowMs());
    const bool shares = data.value("shareOnline", false);
    out["shareOnline"] = shares;
    // Without sharing, friends see nobody online, however recently the person called.
    out["online"] = shares && row.onlineAtMs && _relay.nowMs() - *row.onlineAtMs < kOnlineWindowMs;
    // The state goes to the people it was meant for: everyone when nobody is named.
    const Json recipients = data.value("stateRecipients", Json::array());
    // Ids are compared as exact text, which is why saveProfile insists on upper case. With
    // recipients A and B, viewer C gets a profile with no "state" or "stateUntil" at all; with an
    // empty list C gets both.
    if (recipients.empty()
        || std::find(recipients.begin(), recipients.end(), Json(viewer.toStdString()))
            != recipients.end())
        copyKeys(out, data, { "state", "stateUntil" });
    return out;
}

// Gives JSON null for someone without a profile. snapshotFrame tests for that and skips the
// person, so one missing profile does not spoil the whole snapshot.
Json RelayService::profileOf(const QString &userId, const QString &viewer)
{
    const std::optional<ProfileRow> row = _relay.profile(userId);
    return row ? profileFor(*row, viewer) : Json(nullptr);
}

// Works in three steps whose order matters: collect everything, let fitFrame cut the frame to
// size, then choose the window of moments from the conversations and circles that are left and the
// bytes already used. Both moment lists stay empty here; what belongs in them is described by
// `window`, which is set only on success.
Json RelayService::snapshotFrame(const QString &userId, MomentWindow &window)
{
    const ProfileRow me = requireProfile(userId);
    const QStringList friends = _relay.friendsOf(userId);

    Json connections = Json::array();
    for (const QString &id : friends) {
        if (Json profile = profileOf(id, userId); !profile.is_null())
            connections.push_back(std::move(profile));
    }
    Json circles = Json::array();
    QStringList circlePeople;
    // Kept in a variable because the end of this method takes its first entries again, by the
    // number of circles left in the frame. The loop must therefore add one entry for each circle,
    // in this order; skipping one would pair the wrong circles.
    const std::vector<CircleRow> ownCircles = _relay.circlesOf(userId);
    for (const CircleRow &circle : ownCircles) {
        Json members = Json::array();
        // The owner comes first in the member list, followed by the members. The caller's own id
        // stays in that list but is kept out of circlePeople.
        for (const QString &id : QStringList { circle.owner } + circle.members) {
            members.push_back(id.toStdString());
            // Someone who shares two circles with the caller is collected once. Friends are not
            // filtered out, so a friend in a circle can appear under both "connections" and
            // "groupPeople".
            if (id != userId && !circlePeople.contains(id))
                circlePeople.append(id);
        }
        circles.push_back({ { "id", circle.id.toStdString() },
                            { "name", circle.name.toStdString() },
                            { "members", std::move(members) },
                            { "isOwner", circle.owner == userId } });
    }
    Json groupPeople = Json::array();
    for (const QString &id : circlePeople) {
        if (Json profile = profileOf(id, userId); !profile.is_null())
            groupPeople.push_back(std::move(profile));
    }
    Json requests = Json::array();
    for (const FriendRequestRow &request : _relay.requestsOf(userId)) {
        // A request is stored once for both sides; the direction depends on who is looking. The
        // field "sender" below holds the other person, even when the caller sent the request.
        const bool outgoing = request.sender == userId;
        const std::optional<ProfileRow> other
            = _relay.profile(outgoing ? request.recipient : request.sender);
        if (!other)
            continue;
        // Not friends yet: the name and the look, nothing more.
        requests.push_back({ { "id", request.id.toStdString() },
                             { "direction", outgoing ? "outgoing" : "incoming" },
                             { "sender",
                               { { "id", other->userId.toStdString() },
                                 { "name", other->data.at("name") },
                                 { "avatar", other->data.at("avatar") } } } });
    }
    Json preferences = Json::array();
    for (const ChatPreferenceRow &preference : _relay.chatPreferences(userId)) {
        // Preferences and, further down, nicknames are shown only for current friends. Entries
        // about other people are passed over here, not deleted.
        if (!friends.contains(preference.target))
            continue;
        preferences.push_back({ { "kind", "friend" },
                                { "target", preference.target.toStdString() },
                                { "partner", preference.partner },
                                { "pinned", preference.pinned } });
    }
    Json nicknames = Json::object();
    for (const auto &[friendId, nickname] : _relay.nicknames(userId)) {
        if (friends.contains(friendId))
            nicknames[friendId.toStdString()] = nickname.toStdString();
    }
    Json frame = { { "profile", ownProfile(me) },
                   { "connections", std::move(connections) },
                   { "moments", Json::array() },
                   { "circles", std::move(circles) },
                   { "groupPeople", std::move(groupPeople) },
                   { "groupMoments", Json::array() },
                   { "requests", std::move(requests) },
                   { "chatPreferences", std::move(preferences) },
                   { "nicknames", std::move(nicknames) },
                   { "watchParties", partiesOf(userId) } };
    // Counted before fitFrame, which may shorten the list in place; afterwards there would be
    // nothing to compare with.
    const std::size_t friendsShown = frame.at("connections").size();
    const qint64 frameBytes = fitFrame(frame);
    // Conversations cut from the frame bring no moments either. History with people who are no
    // longer friends stays stored but out of sight.
    QStringList talking = friends;
    // The ids are read back from the frame, since only it knows who was kept: if 9 of 12
    // connections remain, `talking` shrinks to those 9. When nothing was cut it stays the full
    // friend list, including friends skipped above for want of a profile.
    if (frame.at("connections").size() < friendsShown) {
        talking.clear();
        for (const Json &profile : frame.at("connections"))
            talking.append(QString::fromStdString(profile.at("id").get<std::string>()));
    }
    // The circles are listed one for one, so the kept ones are the first.
    const std::vector<CircleRow> circlesKept(
        ownCircles.begin(), ownCircles.begin() + std::ptrdiff_t(frame.at("circles").size()));
    window = momentWindow(userId, talking, circlesKept, frameBytes);
    return frame;
}

Reply RelayService::registerProfile(const Call &call)
{
    const Json body
        = relayBody(call.request, { { "name", JsonType::string }, { "avatar", JsonType::object } });
    // Registering must not overwrite an existing profile with the defaults below; later changes go
    // through saveProfile.
    if (_relay.profile(call.userId))
        refuse(409, "already_registered", u"This account already has a profile."_s);
    const QString name = checkedName(body);
    const Json data = { { "name", name.toStdString() },
                        { "avatar", checkedAvatar(body.at("avatar")) },
                        { "mood", "default" },
                        { "availability", "online" },
                        { "paused", false },
                        { "privatePreview", false },
                        { "state", "Awake" },
                        { "stateUntil", 0 },
                        { "stateRecipients", Json::array() },
                        // Friends see a new account resting until it chooses to share.
                        { "shareOnline", false },
                        { "nameChosen", false } };
    // The first handle comes from the part of the e-mail address before the "@", or from the name
    // when the account is not found. It is only a starting point: freeHandle strips it down and
    // makes it unique.
    const std::optional<User> user = _store.userById(call.userId);
    const QString handleBase = user ? user->email.section(u'@', 0, 0) : name;
    _relay.insertProfile({ call.userId, data, freeHandle(handleBase), newInviteCode(), {} });
    return snapshotReply(call.userId);
}

// Replaces the stored data as a whole. The new object starts from nothing, so an optional field
// left out of the body is reset: mood to "default", availability to "online", and the birthday is
// removed. All checks come before saveProfileData, so a refused body leaves the old profile as it
// was.
Reply RelayService::saveProfile(const Call &call)
{
    const Json body = relayBody(call.request,
                                { { "name", JsonType::string },
                                  { "avatar", JsonType::object },
                                  { "paused", JsonType::boolean },
                                  { "privatePreview", JsonType::boolean },
                                  { "state", JsonType::string },
                                  { "stateUntil", JsonType::number },
                                  { "stateRecipients", JsonType::array },
                                  { "shareOnline", JsonType::boolean },
                                  { "nameChosen", JsonType::boolean },
                                  { "availability", JsonType::string, false },
                                  { "mood", JsonType::string, false },
                                  { "birthdayMonth", JsonType::integer, false },
                                  { "birthdayDay", JsonType::integer, false },
                                  { "birthdayTimeZone", JsonType::string, false } });
    Json data = { { "name", checkedName(body).toStdString() },
                  { "avatar", checkedAvatar(body.at("avatar")) } };

    const QString availability
        = body.contains("availability") ? textField(body, "availability") : u"online"_s;
    if (availability != u"online"_s && availability != u"afk"_s && availability != u"dnd"_s)
        refuse(400, "bad_body", u"Field availability must be online, afk or dnd"_s);
    data["availability"] = availability.toStdString();
    data["mood"] = body.contains("mood") ? boundedText(body, "mood", 40, false).toStdString()
                                         : std::string("default");

    const bool hasMonth = body.contains("birthdayMonth");
    // Month and day come together or not at all, and a zone is accepted only beside them. A body
    // with none of the three passes and stores no birthday.
    if (hasMonth != body.contains("birthdayDay")
        || (body.contains("birthdayTimeZone") && !hasMonth))
        refuse(400, "bad_body", u"A birthday needs both birthdayMonth and birthdayDay"_s);
    if (hasMonth) {
        const long long month = body.at("birthdayMonth").get<long long>();
        const long long day = body.at("birthdayDay").get<long long>();
        if (!isValidBirthday(month, day))
            refuse(400, "bad_body", u"That birthday is not a day of the year"_s);
        const QString zone = body.contains("birthdayTimeZone")
            ? boundedText(body, "birthdayTimeZone", 64, false)
            : u"UTC"_s;
        // Built only to test the name. Refusing unknown zones here keeps isBirthdayToday from
        // quietly counting in UTC for someone who chose another zone.
        if (!QTimeZone(zone.toUtf8()).isValid())
            refuse(400, "bad_body", u"Field birthdayTimeZone must name a time zone"_s);
        data["birthdayMonth"] = month;
        data["birthdayDay"] = day;
        data["birthdayTimeZone"] = zone.toStdString();
    }

    for (const char *flag : { "paused", "privatePreview", "shareOnline", "nameChosen" })
        data[flag] = body.at(flag);
    data["state"] = boundedText(body, "state", 40, true).toStdString();
    // The double serves only the comparison. The JSON value itself is stored, so a large integer
    // is not rounded on its way through.
    const double until = body.at("stateUntil").get<double>();
    if (until < 0)
        refuse(400, "bad_body", u"Field stateUntil must not be negative"_s);
    data["stateUntil"] = body.at("stateUntil");
    const Json &recipients = body.at("stateRecipients");
    if (recipients.size() > kMaxStateRecipients)
        refuse(400, "bad_body", u"Field stateRecipients names too many people"_s);
    // Only the form of each id is checked, not whether the person exists or is a friend. An id in
    // lower case would never equal a viewer's id in profileFor, and the state would silently reach
    // nobody.
    for (const Json &id : recipients) {
        if (!id.is_string() || !isUpperUuid(QString::fromStdString(id.get<std::string>())))
            refuse(400, "bad_id", u"Field stateRecipients must hold ids in upper case"_s);
    }
    data["stateRecipients"] = recipients;

    _relay.saveProfileData(call.userId, data);
    return snapshotReply(call.userId);
}

Reply RelayService::offline(const Call &call)
{
    relayBody(call.request, {});
    // serve has already marked the caller online for this very request, so this has to run after
    // it to take effect. The next request of any other kind marks the caller online again.
    _relay.noteOffline(call.userId);
    return snapshotReply(call.userId);
}

Reply RelayService::handle(const Call &call)
{
    requireNoBody(call.request);
    const QString handle = requireProfile(call.userId).handle;
    // A profile without a handle stores an empty string; the client gets null for it.
    return Reply::json(
        200, { { "handle", handle.isEmpty() ? Json(nullptr) : Json(handle.toStdString()) } });
}

Reply RelayService::setHandle(const Call &call)
{
    const Json body = relayBody(call.request, { { "handle", JsonType::string } });
    const QString handle = textField(body, "handle").trimmed();
    if (!isHandle(handle))
        refuse(
            400, "bad_handle", u"A Dovel ID has 3 to 20 letters, numbers, dots or underscores."_s);
    // Handles are stored and looked up in lower case, so "Ann.Lee" and "ann.lee" are the same one.
    // Looking up the text as typed would miss an existing owner.
    const QString stored = handle.toLower();
    const std::optional<QString> owner = _relay.userWithHandle(stored);
    // Finding the caller as the owner is no conflict, so saving one's own handle again succeeds.
    if (owner && *owner != call.userId)
        refuse(409, "handle_taken", u"That Dovel ID is taken. Try another one."_s);
    _relay.setHandle(call.userId, stored);
    return Reply::json(200, { { "handle", stored.toStdString() } });
}

// Searches by the beginning of a handle. One leading "@" is dropped, and text that could not begin
// a handle search, such as "an" or "@@ann", gives an empty list with status 200, not an error, so
// a client may ask while someone is still typing.
Reply RelayService::findPeople(const Call &call)
{
    requireNoBody(call.request);
    QString query = call.request.queryValue(u"q"_s).trimmed();
    if (query.startsWith(u'@'))
        query.remove(0, 1);
    query = query.toLower();
    Json people = Json::array();
    static const QRegularExpression form(u"^[a-z0-9_.]{3,20}$"_s);
    if (!form.match(query).hasMatch())
        return Reply::json(200, { { "people", people } });
    for (const ProfileRow &row : _relay.handlesStartingWith(query, kMaxPeopleResults + 1)) {
        // Nobody finds someone who blocked them, nor someone they blocked.
        if (row.userId == call.userId || _relay.blockedEitherWay(row.userId, call.userId))
            continue;
        // Friendship is asked first, so a request left pending between two friends would still
        // show as "friend".
        const char *status = _relay.areFriends(call.userId, row.userId) ? "friend"
            : _relay.pendingRequest(call.userId, row.userId)            ? "requested"
                                                                        : "none";
        people.push_back({ { "id", row.userId.toStdString() },
                           { "name", row.data.at("name") },
                           { "handle", row.handle.toStdString() },
                           { "status", status },
                           { "avatar", row.data.at("avatar") } });
        // Tested after each addition, so the extra row fetched above is shown only when an earlier
        // one was skipped.
        if (people.size() == kMaxPeopleResults)
            break;
    }
    return Reply::json(200, { { "people", std::move(people) } });
}

Reply RelayService::deleteAccount(const Call &call)
{
    requireNoBody(call.request);
    // The account goes with everything kept for it: the other people's views of it, its
    // moments both ways, its circles, pictures and keys.
    _store.deleteUser(call.userId);
    // A bare confirmation, unlike the snapshot other handlers return: building one needs the
    // profile, which went with the account.
    return Reply::json(200, { { "deleted", true } });
}

// Keeps only a to z, digits, "_" and "." after lowering, so accented letters are dropped, not
// replaced. "Ann-Lee" becomes "annlee", and if that is taken "annlee2", then "annlee3". Bases with
// fewer than three usable characters start from "friend".
QString RelayService::freeHandle(const QString &base)
{
    QString handle;
    for (const QChar c : base.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.')
            handle += c;
    }
    // Sixteen characters leave room for a number of up to four digits within the 20 that isHandle
    // allows.
    handle = handle.left(16);
    if (handle.size() < 3)
        handle = u"friend"_s;
    for (int suffix = 1;; ++suffix) {
        const QString candidate = suffix == 1 ? handle : handle + QString::number(suffix);
        if (!_relay.userWithHandle(candidate))
            return candidate;
    }
}

// Makes eight characters from eight random bytes and draws again while the code is in use. As 256
// is a multiple of 32, the mask favours no character: byte 42 gives 42 & 31 = 10, which is "A".
// Eight characters carry 40 random bits.
QString RelayService::newInviteCode()
{
    for (;;) {
        std::array<std::byte, 8> bytes {};
        _random.fill(std::span(bytes));
        QString code;
        for (const std::byte b : bytes)
            code += kCodeAlphabet.at(std::to_integer<int>(b) & 31);
        if (!_relay.userWithInviteCode(code))
            return code;
    }
}

} // namespace df::standin
