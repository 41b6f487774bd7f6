// The image-tool prompt: the cleaned description, the style and pose it names, the numbers it
// takes from the specification, and its exact lines.

#include <df_core/avatar_prompt.h>
#include <df_core/json_limits.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

// The order matters here: "wave" comes first and is required while "main" comes second and is not,
// and "sticker" stands before "clay". A choice made by position or by the required flag therefore
// gives another line than a choice made by name.
Json promptSpecJson()
{
    return Json::parse(R"({
        "image": {"size": 640, "maxBytes": 1048576, "minBytes": 64},
        "layout": {"characterHeightFraction": 0.8, "baselineFraction": 0.9,
                   "paddingFraction": 0.05},
        "poses": [
            {"id": "wave", "label": "Wave", "required": true, "hint": "waving"},
            {"id": "main", "label": "Main", "required": false, "hint": "standing tall"}],
        "styles": [{"id": "sticker", "label": "Sticker", "prompt": "a die-cut sticker"},
                   {"id": "clay", "label": "Clay", "prompt": "a clay figure"}]})");
}

// Goes through JSON text and the real reader, so a specification edited by a test is checked on
// the way, and one the reader refuses throws AvatarSpecError.
AvatarPrompt promptOver(const Json &json)
{
    return AvatarPrompt(AvatarSpec::fromJson(QByteArray::fromStdString(json.dump())));
}

// split() keeps empty parts, so the blank lines of the prompt count as entries in the fixed
// indexes used below.
QStringList promptLines(const QString &prompt)
{
    return prompt.split(QLatin1Char('\n'));
}

TEST(AvatarPrompt, CleansTheDescription)
{
    // Each run of spaces, tabs and line breaks becomes one space, and the ends are trimmed. A
    // closing run of full stops and exclamation marks is cut as well: "Dr. Fox. Really.!." loses
    // ".!." but keeps its inner stops, and "a fox?!" is cut back to the question mark.
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        { "  a   red fox  ", "a red fox" },
        { "a fox\n\twith\r\n a hat", "a fox with a hat" },
        { "a happy fox!!", "a happy fox" },
        { "Dr. Fox. Really.!.", "Dr. Fox. Really" },
        { "a fox! ", "a fox" },
        { "!!!", "" },
        { "   ", "" },
        { "a fox?!", "a fox?" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AvatarPrompt::_clean(c.in), c.out) << c.in.toStdString();
}

TEST(AvatarPrompt, WritesEveryLineInOrder)
{
    const QString prompt = promptOver(promptSpecJson()).build("a cat in a scarf", "clay", false);
    EXPECT_FALSE(prompt.endsWith('\n'));
    // Neighbouring literals without a comma between them join into one entry, so a long prompt
    // line stays one line. The 640, 80% and 5% come from the size 640 and the shares 0.8 and 0.05.
    const QStringList expected {
        "Create ONE image of a character for a small desktop companion app.",
        "",
        "Character: a cat in a scarf.",
        "Style: a clay figure.",
        "Pose: standing tall.",
        "",
        "Strict format rules (follow every one):",
        "- A single square image, 640 x 640 pixels, PNG.",
        "- ONE character only, full body from head to feet, facing the camera, standing upright. "
        "Nothing cropped.",
        "- Centred horizontally. The character is about 80% of the image height, with feet near "
        "the bottom and at least 5% empty space on every side.",
        "- Transparent background. If you cannot make it transparent, use one flat, plain white "
        "background with no gradient, shadow, floor, border or scenery.",
        "- No text, letters, logos, watermarks, speech bubbles or extra objects floating around.",
        "- Soft, clean edges. Keep the same simple look for the whole body.",
        "",
        "Return only the image file.",
    };
    EXPECT_EQ(promptLines(prompt), expected);
}

TEST(AvatarPrompt, ChoicesChangeTheirLinesOnly)
{
    Json json = promptSpecJson();
    const AvatarPrompt prompt = promptOver(json);
    const QStringList plain = promptLines(prompt.build("a cat", "sticker", false));

    // A reference adds one line at index 5, right after the pose. Taking it out again must give
    // the plain prompt, which shows that no other line changed.
    const QStringList withReference = promptLines(prompt.build("a cat", "sticker", true));
    ASSERT_EQ(plain.size(), 15);
    ASSERT_EQ(withReference.size(), 16);
    EXPECT_TRUE(withReference[5].startsWith("I am attaching a reference image."));
    QStringList without = withReference;
    without.removeAt(5);
    EXPECT_EQ(without, plain);

    // An unknown style id does not throw; the prompt takes "sticker", the first style in the list.
    EXPECT_EQ(promptLines(prompt.build("a cat", "unknown", false))[3], "Style: a die-cut sticker.");
    // " !! " is cleaned to an empty text, and a stock description takes its place.
    EXPECT_EQ(promptLines(prompt.build(" !! ", "clay", false))[2],
              "Character: a friendly, cute character.");

    // Without a pose named "main" the first required pose stands in.
    json["poses"][1]["id"] = "hug";
    // "hug" is still in the list but is not required, so the hint comes from "wave".
    EXPECT_EQ(promptLines(promptOver(json).build("a cat", "clay", false))[4], "Pose: waving.");
    json["poses"][0]["required"] = false;
    EXPECT_THROW(promptOver(json).build("a cat", "clay", false), AvatarSpecError);
}

TEST(AvatarPrompt, RoundsTheSharesHalfAwayFromZero)
{
    // 0.125 is 12.5% and prints as 13, and 0.005 is 0.5% and prints as 1; rounding half to even
    // would give 12 and 0. 0.004 is 0.4% and prints as 0.
    const struct
    {
        double height;
        double padding;
        QString line;
    } cases[] = {
        { 0.8, 0.05, "about 80% of the image height, with feet near the bottom and at least 5%" },
        { 0.125,
          0.005,
          "about 13% of the image height, with feet near the bottom and at least 1%" },
        { 1, 0.004, "about 100% of the image height, with feet near the bottom and at least 0%" },
    };
    for (const auto &c : cases) {
        Json json = promptSpecJson();
        json["layout"]["characterHeightFraction"] = c.height;
        json["layout"]["paddingFraction"] = c.padding;
        // Index 9 is the layout line as long as no reference line is put in before it.
        EXPECT_TRUE(promptLines(promptOver(json).build("x", "clay", false))[9].contains(c.line))
            << c.height << " " << c.padding;
    }
}

TEST(AvatarPrompt, TipsInOrder)
{
    const QStringList tips = AvatarPrompt::tips();
    ASSERT_EQ(tips.size(), 3);
    EXPECT_TRUE(tips[0].startsWith("Copy the prompt, paste it into ChatGPT"));
    EXPECT_TRUE(tips[1].startsWith("No transparent background?"));
    EXPECT_TRUE(tips[2].startsWith("Do not use a photo"));
}

} // namespace
} // namespace df
