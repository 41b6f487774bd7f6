// The relay models reading a snapshot: any reply ends in a Snapshot whose every accessor answers
// or throws ReplyReadError, or in ReplyReadError at once. The records read from the same reply
// never throw.

#include "fuzz_support.h"

#include <df_api/relay_models.h>
#include <df_core/clock.h>

using namespace df::api;
using df::Json;

namespace {

// An accessor of a view may refuse what the reply holds, and only in its documented way.
template<typename Read> void attempt(Read read)
{
    try {
        read();
    } catch (const ReplyReadError &) { }
}

void readProfile(const Profile &profile)
{
    attempt([&] { profile.id(); });
    profile.name();
    profile.email();
    DF_FUZZ_CHECK(profile.avatar().is_object());
    profile.character();
    profile.avatarUrl();
    profile.moodKey();
    profile.status();
    profile.birthdayMonth();
    profile.birthdayDay();
    profile.privatePreview();
    profile.shareOnline();
    profile.isBirthdayToday(df::Clock::system());
    const Json body = profile.saveBody(profile.json());
    DF_FUZZ_CHECK(body.is_object());
    body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void readSnapshot(const Snapshot &snapshot)
{
    readProfile(snapshot.profile);
    for (const Profile &profile : snapshot.connections + snapshot.groupPeople) {
        readProfile(profile);
        attempt([&] { snapshot.preference(profile.id()); });
    }
    for (const Moment &moment : snapshot.moments) {
        attempt([&] { moment.sender(); });
        attempt([&] { moment.recipient(); });
        attempt([&] { moment.gesture(); });
        moment.date();
        moment.at();
        moment.circleId();
    }
    for (const FriendCircle &circle : snapshot.circles) {
        attempt([&] { circle.name(); });
        attempt([&] { circle.members(); });
        circle.isOwner();
    }
    for (const CircleMoment &moment : snapshot.groupMoments) {
        attempt([&] { moment.id(); });
        moment.date();
    }
    for (const FriendRequest &request : snapshot.requests) {
        attempt([&] { request.id(); });
        attempt([&] { request.direction(); });
        attempt([&] { readProfile(request.sender()); });
    }
    for (const WatchParty &party : snapshot.watchParties) {
        DF_FUZZ_CHECK(party.id == party.id.toUpper());
        DF_FUZZ_CHECK(party.host == party.host.toUpper());
    }
    for (const ChatPreference &preference : snapshot.chatPreferences) {
        const ChatPreference found = snapshot.preference(preference.target);
        DF_FUZZ_CHECK(found.target.toUpper() == preference.target.toUpper());
    }
    snapshot.preference(QStringLiteral("nobody"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Json parsed;
    try {
        parsed = df::parseJson(df::fuzz::bytesOf(data, size));
    } catch (const df::JsonError &) {
        return 0;
    }
    const auto reply = std::make_shared<Json>(std::move(parsed));

    attempt([&] { readSnapshot(Snapshot::fromJson(reply)); });

    // Records read with defaults: they take whatever they are given.
    WatchParty::listFrom(*reply);
    if (const auto parties = reply->find("watchParties");
        reply->is_object() && parties != reply->end())
        WatchParty::listFrom(*parties);
    DeviceList::fromJson(*reply);
    FriendReminder::fromJson(*reply);
    Device::fromJson(*reply);
    attempt([&] { ChatPreference::fromJson(*reply); });
    return 0;
}
