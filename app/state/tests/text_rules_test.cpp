// The small text rules: a new account's starter name and profile, the cut of a moment's text,
// and how a typed friend address is read.

#include "state/social_text.h"
#include "state_support.h"

#include <df_core/text.h>

namespace df {
namespace {

using Kind = FriendAddress::Kind;

struct NameCase
{
    const char *email;
    const char *name;
};

TEST(StarterName, ComesFromTheAddressBeforeTheFirstAt)
{
    const QString forty(40, QLatin1Char('k'));
    const NameCase cases[] = {
        { "mia.rose_lee@example.com", "Mia rose lee" },
        { "a.b@c@d", "A b" },
        { "..__++--@example.com", "Friend" },
        { "@example.com", "Friend" },
        { "", "Friend" },
        { "  spaced  ", "Spaced" },
        { "no-at-sign", "No at sign" },
        { "x+tag--y@example.com", "X tag y" },
        { "élodie@example.com", "Élodie" },
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(starterName(QString::fromUtf8(c.email)), QString::fromUtf8(c.name)) << c.email;

    EXPECT_EQ(starterName(forty + QStringLiteral("@example.com")),
              QStringLiteral("K") + QString(31, QLatin1Char('k')));
    // Characters, not code units: 40 emoji (two units each) keep 32 of them.
    const QString emoji = QString::fromUtf8("😀");
    EXPECT_EQ(starterName(emoji.repeated(40) + QStringLiteral("@x.y")), emoji.repeated(32));
}

TEST(StarterName, RegistersHumanOneWithItsDefaultChoices)
{
    const Json profile = starterProfile(QStringLiteral("sam_bo@example.com"));
    EXPECT_EQ(profile["name"], "Sam bo");
    const Json &avatar = profile["avatar"];
    EXPECT_EQ(avatar["character"], "human-1");
    EXPECT_EQ(avatar["style"], 0);
    // Human 1's preset over the defaults; every trait of the choices table is there.
    EXPECT_EQ(avatar["traits"]["skinTone"], "Wheatish");
    EXPECT_EQ(avatar["traits"]["facialHair"], "Full beard");
    EXPECT_EQ(avatar["traits"]["topColor"], "Sage");
    EXPECT_EQ(avatar["traits"].size(), 19u);
    for (const auto &[trait, value] : avatar["traits"].items())
        EXPECT_TRUE(value.is_string()) << trait;
}

TEST(MomentText, CutsToCharactersOrCodeUnits)
{
    const Gesture hug { QStringLiteral("hug"), QStringLiteral("Hug"), QStringLiteral("A hug!") };
    const QString family
        = QString::fromUtf8("👩‍👩‍👧"); // one character, eight code units
    const QString grin = QString::fromUtf8("😀");

    struct Case
    {
        QString typed;
        QString sent;
    } cases[] = {
        { QStringLiteral("   "), QStringLiteral("A hug!") },
        { QString(), QStringLiteral("A hug!") },
        { QStringLiteral("  hi  "), QStringLiteral("hi") },
        { family.repeated(130), family.repeated(120) },
        { QString(130, QLatin1Char('a')), QString(120, QLatin1Char('a')) },
        // What a prober sent: 1,000 letters under four accents each come to 120 of them; 8,501
        // emoji joined into one character to its first 1,920 code units, as the relay takes.
        { QStringLiteral("a\u0301\u0301\u0301\u0301").repeated(1000),
          QStringLiteral("a\u0301\u0301\u0301\u0301").repeated(120) },
        { (grin + QStringLiteral("\u200D")).repeated(8500) + grin,
          (grin + QStringLiteral("\u200D")).repeated(640) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(momentMessage(c.typed, hug), c.sent) << c.typed.size();

    struct PlainCase
    {
        QString text;
        QString sent;
    } plain[] = {
        { QString(130, QLatin1Char('a')), QString(120, QLatin1Char('a')) },
        // Not trimmed.
        { QStringLiteral("  hi  "), QStringLiteral("  hi  ") },
        // A pair across the 120th unit goes whole or not at all.
        { QString(119, QLatin1Char('a')) + grin + QStringLiteral("b"),
          QString(119, QLatin1Char('a')) },
        { QString(118, QLatin1Char('a')) + grin + QStringLiteral("b"),
          QString(118, QLatin1Char('a')) + grin },
        { grin.repeated(70), grin.repeated(60) },
    };
    for (const PlainCase &c : plain) {
        const QString sent = plainMessage(c.text);
        EXPECT_EQ(sent, c.sent) << c.text.size();
        EXPECT_FALSE(!sent.isEmpty() && sent.back().isHighSurrogate());
    }
}

TEST(FriendAddress, ReadsLinksAddressesCodesAndHandles)
{
    struct Case
    {
        const char *typed;
        Kind kind;
        const char *value;
    } cases[] = {
        { "https://dovel.example/invite?add=@Mia.Rose", Kind::handle, "mia.rose" },
        { "  dovel.example?ref=x&add=Sam_01 ", Kind::handle, "sam_01" },
        { "see dovel.example/a/b?x=1&add=ABCDEFGHIJKLMNOPQRSTUVWXYZ",
          Kind::handle,
          "abcdefghijklmnopqrst" },
        // Another host (the host is matched with its case), or a handle too short for a link:
        // no link, so the text is read as it stands.
        { "https://other.example/?add=mia", Kind::handle, "https://other.example/?add=mia" },
        { "https://DOVEL.EXAMPLE/?add=mia", Kind::handle, "https://DOVEL.EXAMPLE/?add=mia" },
        { "dovel.example/?add=mi", Kind::handle, "dovel.example/?add=mi" },
        { "x@dovel.example/?add=mi", Kind::email, "x@dovel.example/?add=mi" },
        { "mia@example.com", Kind::email, "mia@example.com" },
        { " Mia@Example.COM ", Kind::email, "Mia@Example.COM" },
        { "AB12CD", Kind::code, "AB12CD" },
        { "AB-12 CD", Kind::code, "AB-12 CD" },
        { "@mia", Kind::handle, "mia" },
        { "@AB12", Kind::handle, "AB12" },
        { "mia", Kind::handle, "mia" },
        { "AB.12", Kind::handle, "AB.12" },
        { "AB_12", Kind::handle, "AB_12" },
    };
    for (const Case &c : cases) {
        const FriendAddress read
            = readFriendAddress(QString::fromUtf8(c.typed), testing::kInviteHost);
        EXPECT_EQ(read.kind, c.kind) << c.typed;
        EXPECT_EQ(read.value, QString::fromUtf8(c.value)) << c.typed;
    }
}

} // namespace
} // namespace df
