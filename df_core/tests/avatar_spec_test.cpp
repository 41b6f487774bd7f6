// The avatar specification: a strict reader, the main and named poses, and the shipped asset.

#include <QFile>
#include <df_build/paths.h>
#include <df_core/avatar_spec.h>
#include <df_core/json_limits.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

// Two poses share the id "main", and the first pose is not required. This lets the tests tell the
// first match from a later one, and the first required pose from the first pose.
Json validSpec()
{
    return Json::parse(R"({
        "image": {"size": 512, "maxBytes": 1048576, "minBytes": 64},
        "layout": {"characterHeightFraction": 0.8, "baselineFraction": 0.9,
                   "paddingFraction": 0.05},
        "poses": [
            {"id": "wave", "label": "Wave", "required": false, "hint": "waving"},
            {"id": "main", "label": "Main", "required": true, "hint": "standing"},
            {"id": "main", "label": "Again", "required": true, "hint": "second"}],
        "styles": [{"id": "sticker", "label": "Sticker", "prompt": "a sticker"},
                   {"id": "clay", "label": "Clay", "prompt": "clay"}]})");
}

AvatarSpec read(const Json &json)
{
    return AvatarSpec::fromJson(QByteArray::fromStdString(json.dump()));
}

TEST(AvatarSpec, ReadsEveryField)
{
    const AvatarSpec spec = read(validSpec());
    EXPECT_EQ(spec.size(), 512);
    EXPECT_EQ(spec.maxBytes(), 1048576);
    EXPECT_DOUBLE_EQ(spec.characterHeightFraction(), 0.8);
    EXPECT_DOUBLE_EQ(spec.baselineFraction(), 0.9);
    EXPECT_DOUBLE_EQ(spec.paddingFraction(), 0.05);
    ASSERT_EQ(spec.poses().size(), 3);
    // The pose read back holds id, required flag and hint. Its label does not appear here, yet the
    // reader insists on it, as the case "a pose without label" shows. A style keeps its label.
    EXPECT_EQ(spec.poses()[0], (AvatarPose { "wave", false, "waving" }));
    EXPECT_EQ(
        spec.styles(),
        (QList<AvatarStyle> { { "sticker", "Sticker", "a sticker" }, { "clay", "Clay", "clay" } }));
    EXPECT_EQ(spec.main(), (AvatarPose { "main", true, "standing" }));
    EXPECT_EQ(spec.pose("main")->hint, "standing") << "the first of two";
    EXPECT_EQ(spec.pose("wave")->hint, "waving");
    EXPECT_FALSE(spec.pose("hug"));
    EXPECT_FALSE(spec.pose("Main"));
}

TEST(AvatarSpec, IntegerFractionsReadAsReals)
{
    Json json = validSpec();
    // A whole number is accepted where a fraction is expected. The reverse does not hold: a size
    // of 512.0 is refused below.
    json["layout"]["characterHeightFraction"] = 1;
    EXPECT_DOUBLE_EQ(read(json).characterHeightFraction(), 1.0);
}

TEST(AvatarSpec, RefusesWhatIsMissingOrMistyped)
{
    // Each row spoils one place of a valid specification, so a refusal can be traced to that
    // place. 4294967296 is 2 to the power 32, which a plain cast to a 32-bit int would turn into
    // 0. 512.0 is written by dump() with its decimal point, so the reader still meets a real.
    const struct
    {
        const char *what;
        Json::json_pointer at;
        std::optional<Json> value; // none: removed
    } cases[] = {
        { "size as a real", Json::json_pointer("/image/size"), 512.0 },
        { "size as text", Json::json_pointer("/image/size"), "512" },
        { "size of zero", Json::json_pointer("/image/size"), 0 },
        { "size past int", Json::json_pointer("/image/size"), 4294967296LL },
        { "maxBytes missing", Json::json_pointer("/image/maxBytes"), std::nullopt },
        { "minBytes missing", Json::json_pointer("/image/minBytes"), std::nullopt },
        { "minBytes as a real", Json::json_pointer("/image/minBytes"), 64.5 },
        { "image not an object", Json::json_pointer("/image"), Json::array() },
        { "layout missing", Json::json_pointer("/layout"), std::nullopt },
        { "a fraction as text", Json::json_pointer("/layout/baselineFraction"), "0.9" },
        { "padding missing", Json::json_pointer("/layout/paddingFraction"), std::nullopt },
        { "poses not a list", Json::json_pointer("/poses"), Json::object() },
        { "a pose not an object", Json::json_pointer("/poses/0"), "main" },
        { "a pose without label", Json::json_pointer("/poses/1/label"), std::nullopt },
        { "required as text", Json::json_pointer("/poses/1/required"), "true" },
        { "hint missing", Json::json_pointer("/poses/0/hint"), std::nullopt },
        { "styles missing", Json::json_pointer("/styles"), std::nullopt },
        { "a style prompt as a number", Json::json_pointer("/styles/1/prompt"), 3 },
        { "a style without label", Json::json_pointer("/styles/0/label"), std::nullopt },
    };
    for (const auto &c : cases) {
        Json json = validSpec();
        if (c.value) {
            json[c.at] = *c.value;
        } else {
            // The reference matters, since erasing from a copy would leave the document whole. For
            // "/poses/1/label" the parent is the second pose and back() is "label"; for "/layout"
            // the parent is the whole document. Erasing by key needs an object as parent, which
            // holds for the rows that remove something.
            Json &parent = json[c.at.parent_pointer()];
            parent.erase(c.at.back());
        }
        EXPECT_THROW(read(json), AvatarSpecError) << c.what;
    }
    // Empty text, JSON that is no object, and text cut off in the middle must end in the same
    // error type as a bad field, so a caller has one type to catch.
    for (const char *text : { "", "[]", "null", "{\"image\": " })
        EXPECT_THROW(AvatarSpec::fromJson(QByteArray(text)), AvatarSpecError) << text;
}

TEST(AvatarSpec, MainNeedsARequiredPose)
{
    Json json = validSpec();
    for (Json &pose : json["poses"])
        pose["required"] = false;
    // Reading succeeds without a required pose; the error comes from main(). Looking a pose up by
    // name ignores the flag.
    const AvatarSpec spec = read(json);
    EXPECT_THROW(spec.main(), AvatarSpecError);
    EXPECT_TRUE(spec.pose("main")) << "the named pose is still there";
}

TEST(AvatarSpec, ShippedAssetReadsAndHasWhatTheAppAsksFor)
{
    QFile file(df::paths::avatarSpecAsset());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AvatarSpec spec = AvatarSpec::fromJson(file.readAll());
    // main() depends on the required flags, so a changed flag in the asset could make it give
    // another pose. The id pins it down.
    EXPECT_EQ(spec.main().id, "main");
    // The pictures a set can hold: the poses views ask for by gesture.
    for (const char *id : { "main", "wave", "hug", "heart", "sleep", "cheer" })
        EXPECT_TRUE(spec.pose(QString::fromLatin1(id))) << id;
    const auto sticker = std::find_if(spec.styles().begin(),
                                      spec.styles().end(),
                                      [](const AvatarStyle &s) { return s.id == "sticker"; });
    EXPECT_NE(sticker, spec.styles().end()) << "the studio preselects it";
    // The character fits the square.
    EXPECT_GT(spec.characterHeightFraction(), 0);
    // With the feet on the baseline, the head is at baseline minus height. For 0.9 and 0.8 that
    // leaves 0.1 above the head; a height larger than the baseline would push the head out of the
    // square.
    EXPECT_LE(spec.characterHeightFraction(), spec.baselineFraction());
    EXPECT_LE(spec.baselineFraction(), 1);
    // Padding counts on both sides, so 0.5 would leave no room at all.
    EXPECT_LT(spec.paddingFraction(), 0.5);
}

} // namespace
} // namespace df
