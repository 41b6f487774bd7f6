// This computer's companion settings: read leniently but never partly, written in one fixed key
// order, and changed only through copies that keep their bounds.

#include <cstring>
#include <df_core/device_settings.h>
#include <df_testkit/testkit.h>
#include <functional>

namespace df {
namespace {

DeviceSettings read(const char *text)
{
    // An empty literal becomes a present view of length zero, which is a different input from the
    // nullopt used for no text at all.
    return DeviceSettings::fromJson(QByteArrayView(text, qsizetype(std::strlen(text))));
}

TEST(DeviceSettings, DefaultsAreWhatAFirstStartGets)
{
    const DeviceSettings none = DeviceSettings::fromJson(std::nullopt);
    EXPECT_EQ(none, DeviceSettings());
    EXPECT_EQ(read("{}"), none) << "an empty object is the same as no text";
    EXPECT_EQ(none.visibility(), AvatarVisibility());
    EXPECT_FALSE(none.workMode());
    EXPECT_TRUE(none.sparksEnabled());
    EXPECT_TRUE(none.sound());
    EXPECT_FALSE(none.reduceMotion());
    EXPECT_EQ(none.avatarScale(), 1.0);
    EXPECT_TRUE(none.peekWhenIdle());
    EXPECT_TRUE(none.floatOnStart());
    EXPECT_TRUE(none.hideWhenSharing());
    EXPECT_TRUE(none.notifications());
    EXPECT_FALSE(none.launchAtLogin());
    EXPECT_EQ(none.popUpSeconds(), 30);
    EXPECT_TRUE(none.keepFriendsWithApp());
    EXPECT_TRUE(none.spots().isEmpty());
    EXPECT_EQ(none.dock(), DockPlacement(DockEdge::bottom, 0.9));
    // With work mode off and sparks enabled, both defaults above, sparks are allowed; the workMode
    // case in the next test shows work mode alone turning them off.
    EXPECT_TRUE(none.sparksAllowed());
}

TEST(DeviceSettings, ReadsEachMemberByItsOwnRule)
{
    struct Case
    {
        const char *text;
        // A predicate rather than a whole expected object, because each case looks at a different
        // getter.
        std::function<bool(const DeviceSettings &)> holds;
    };
    // Numbers are pulled into range: 0.6 to 1.5 for the scale, 5 to 600 for the seconds, whose
    // fraction is dropped (12.9 gives 12). 4294967296 is 2^32, which would wrap to 0 in a 32-bit
    // int and end up as 5, so the result 600 shows the limit is applied before narrowing. A flag
    // that is not a JSON boolean keeps its default: "false" leaves sound on and 1 leaves work mode
    // off.
    const std::vector<Case> cases = {
        { R"({"avatarScale": 3})", [](auto &s) { return s.avatarScale() == 1.5; } },
        { R"({"avatarScale": 0.1})", [](auto &s) { return s.avatarScale() == 0.6; } },
        { R"({"avatarScale": 1.25})", [](auto &s) { return s.avatarScale() == 1.25; } },
        { R"({"popUpSeconds": 2})", [](auto &s) { return s.popUpSeconds() == 5; } },
        { R"({"popUpSeconds": 900})", [](auto &s) { return s.popUpSeconds() == 600; } },
        { R"({"popUpSeconds": 12.9})", [](auto &s) { return s.popUpSeconds() == 12; } },
        { R"({"popUpSeconds": -7.9})", [](auto &s) { return s.popUpSeconds() == 5; } },
        { R"({"popUpSeconds": 4294967296})", [](auto &s) { return s.popUpSeconds() == 600; } },
        { R"({"sound": null})", [](auto &s) { return s.sound(); } },
        { R"({"sound": "false"})", [](auto &s) { return s.sound(); } },
        { R"({"sound": false})", [](auto &s) { return !s.sound(); } },
        { R"({"workMode": "true"})", [](auto &s) { return !s.workMode(); } },
        { R"({"workMode": 1})", [](auto &s) { return !s.workMode(); } },
        { R"({"workMode": true})", [](auto &s) { return s.workMode() && !s.sparksAllowed(); } },
        { R"({"peek": false, "floatStart": false, "hideSharing": false, "notify": false,
              "keepWithApp": false, "sparksEnabled": false})",
          [](auto &s) {
              // These six all default to true, so a false here can only have come from the text.
              return !s.peekWhenIdle() && !s.floatOnStart() && !s.hideWhenSharing()
                  && !s.notifications() && !s.keepFriendsWithApp() && !s.sparksEnabled();
          } },
        { R"({"atLogin": true, "reduceMotion": true})",
          [](auto &s) { return s.launchAtLogin() && s.reduceMotion(); } },
        // An unreadable visibility falls back alone; the rest is kept.
        { R"({"visibility": {"hidden": [7]}, "sound": false})",
          [](auto &s) { return s.visibility() == AvatarVisibility() && !s.sound(); } },
        { R"({"visibility": {"display": "onGreeting", "hidden": ["ab"]}})",
          [](auto &s) {
              // The person is stored as "ab" and asked for as "AB", so matching must ignore letter
              // case.
              return s.visibility().display() == AvatarDisplay::onGreeting
                  && !s.visibility().isPersonVisible(QStringLiteral("AB"));
          } },
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(read(c.text))) << c.text;
}

TEST(DeviceSettings, AnIllTypedMemberGivesAllTheDefaults)
{
    // The first five texts pair a bad number with a flag set away from its default, so equality
    // with the defaults proves that the good member is dropped as well. 1e300 and
    // 18446744073709551615 do not fit a signed 64-bit integer and count as bad, whereas 4294967296
    // in the test above is merely limited to 600. The remaining texts are not JSON objects at all.
    const char *texts[] = {
        R"({"avatarScale": "1.2", "sound": false})",
        R"({"popUpSeconds": "30", "workMode": true})",
        R"({"popUpSeconds": 1e300, "workMode": true})",
        R"({"popUpSeconds": 18446744073709551615, "workMode": true})",
        R"({"popUpSeconds": [], "workMode": true})",
        "[]",
        "null",
        "\"settings\"",
        "{not json",
        "",
    };
    for (const char *text : texts)
        EXPECT_EQ(read(text), DeviceSettings()) << text;
}

TEST(DeviceSettings, SpotsKeepTheirOrderAndSkipWhatCannotBePlaced)
{
    // The ids are deliberately not in alphabetical order, so a reader that sorted the keys would
    // fail here.
    const DeviceSettings s = read(R"({"spots": {
        "ZED": {"edge": "left", "along": 0.25},
        "ABC": {"edge": "middle", "along": 2},
        "NOP": {"edge": "top"},
        "STR": {"edge": "top", "along": "0.5"},
        "ARR": [1, 2],
        "TOP": {"edge": "top", "along": -1}
    }})");
    // An unknown edge falls back to bottom, and along is limited to 0 to 1, so ABC's 2 becomes 1.0
    // and TOP's -1 becomes 0.0. An entry with along missing (NOP) or not a number (STR), or that
    // is no object (ARR), is left out without disturbing its neighbours.
    const QList<DockSpot> expected = {
        { QStringLiteral("ZED"), { DockEdge::left, 0.25 } },
        { QStringLiteral("ABC"), { DockEdge::bottom, 1.0 } },
        { QStringLiteral("TOP"), { DockEdge::top, 0.0 } },
    };
    EXPECT_EQ(s.spots(), expected);
    EXPECT_EQ(read(R"({"spots": [1]})").spots(), QList<DockSpot>());
    // Lookup ignores letter case too: "zed" finds the entry stored as ZED.
    EXPECT_EQ(s.spotOf(QStringLiteral("zed")), DockPlacement(DockEdge::left, 0.25));
    EXPECT_FALSE(s.spotOf(QStringLiteral("NOP")));
}

TEST(DeviceSettings, WritesEveryKeyInItsOrderAndReadsBackTheSame)
{
    // The comparison is byte for byte, so key order, the absence of spaces and the form 1.0 for a
    // whole scale are all part of the expected output.
    EXPECT_EQ(DeviceSettings().toJson(),
              QByteArray(R"({"visibility":{"display":"always","showOwn":true,"hidden":[],)"
                         R"("popUp":[]},"workMode":false,"sparksEnabled":true,"sound":true,)"
                         R"("reduceMotion":false,"avatarScale":1.0,"peek":true,)"
                         R"("floatStart":true,"hideSharing":true,"notify":true,)"
                         R"("atLogin":false,"popUpSeconds":30,"keepWithApp":true,"spots":{}})"));

    // Designated initialisers must follow the order in which the fields are declared, so keep that
    // order when adding one. Fields not named keep the value of the object being copied.
    const DeviceSettings changed
        = DeviceSettings()
              .copyWith({ .visibility = AvatarVisibility().withPerson(QStringLiteral("b2"), false),
                          .workMode = true,
                          .avatarScale = 1.3,
                          .peekWhenIdle = false,
                          .launchAtLogin = true,
                          .popUpSeconds = 45 })
              .withSpot(QStringLiteral("zz9"), { DockEdge::right, 0.5 })
              .withSpot(QStringLiteral("aa1"), { DockEdge::top, 0.125 });
    const QByteArray text = changed.toJson();
    // Ids are written in upper case and in the order they were added, so zz9 comes out as ZZ9
    // ahead of AA1.
    EXPECT_TRUE(text.contains(R"("spots":{"ZZ9":{"edge":"right","along":0.5},)"
                              R"("AA1":{"edge":"top","along":0.125}})"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("dock"));
    // The round trip can be exact because 1.3 and 45 already lie within the limits applied on
    // reading.
    EXPECT_EQ(DeviceSettings::fromJson(QByteArrayView(text)), changed);
    EXPECT_EQ(DeviceSettings::fromJson(QByteArrayView(DeviceSettings().toJson())),
              DeviceSettings());
}

TEST(DeviceSettings, CopiesKeepTheScaleInBoundsAndSpotsInOrder)
{
    const DeviceSettings base;
    // Copies hold the scale to the same 0.6 to 1.5 as reading does.
    EXPECT_EQ(base.copyWith({ .avatarScale = 9 }).avatarScale(), 1.5);
    EXPECT_EQ(base.copyWith({ .avatarScale = 0 }).avatarScale(), 0.6);
    EXPECT_EQ(base.copyWith({ .popUpSeconds = 2 }).popUpSeconds(), 2) << "not clamped on copy";
    // The second copy names nothing and must keep the false it started from, not return to the
    // default true.
    EXPECT_EQ(base.copyWith({ .sound = false }).copyWith({}).sound(), false);

    // "a" and "A" are the same person, so the third call replaces the first placement instead of
    // adding a third entry.
    const DeviceSettings spotted = base.withSpot(QStringLiteral("a"), { DockEdge::left, 0.1 })
                                       .withSpot(QStringLiteral("b"), { DockEdge::top, 0.2 })
                                       .withSpot(QStringLiteral("A"), { DockEdge::right, 0.3 });
    const QList<DockSpot> expected = {
        { QStringLiteral("A"), { DockEdge::right, 0.3 } },
        { QStringLiteral("B"), { DockEdge::top, 0.2 } },
    };
    EXPECT_EQ(spotted.spots(), expected) << "a known person keeps their place in the order";
    EXPECT_TRUE(base.spots().isEmpty()) << "the original is untouched";
    // Spots belong to single people; adding them leaves the general dock at its default.
    EXPECT_EQ(spotted.dock(), DockPlacement(DockEdge::bottom, 0.9));
}

} // namespace
} // namespace df
