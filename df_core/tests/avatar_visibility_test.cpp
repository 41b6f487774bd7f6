// Which friends the companion shows: the stored form read leniently but never partly, written in
// one canonical order, and ids compared without regard to letter case.

#include <df_core/avatar_visibility.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

// Leaves letter case as given. Expected sets must therefore be written in capitals, the form in
// which AvatarVisibility keeps its ids.
QSet<QString> ids(std::initializer_list<const char *> names)
{
    QSet<QString> out;
    for (const char *name : names)
        out.insert(QString::fromLatin1(name));
    return out;
}

TEST(AvatarVisibility, DisplayLabelsAndDescriptions)
{
    EXPECT_EQ(avatarDisplayLabel(AvatarDisplay::always), "Always visible");
    EXPECT_EQ(avatarDisplayLabel(AvatarDisplay::onGreeting), "Only when someone greets me");
    EXPECT_EQ(avatarDisplayLabel(AvatarDisplay::hidden), "Hidden");
    // The three escaped bytes are the UTF-8 form of a curly apostrophe, so the text has to be
    // decoded with fromUtf8() to match.
    EXPECT_EQ(
        avatarDisplayDescription(AvatarDisplay::always),
        QString::fromUtf8("Your friends\xe2\x80\x99 little characters stay on your desktop."));
    EXPECT_EQ(avatarDisplayDescription(AvatarDisplay::onGreeting),
              "Avatars stay hidden and pop up for a moment when a friend sends something.");
    EXPECT_EQ(avatarDisplayDescription(AvatarDisplay::hidden),
              "Nothing floats on your desktop. Messages and sparks still arrive.");
}

TEST(AvatarVisibility, ReadsTheStoredObject)
{
    const AvatarVisibility read = AvatarVisibility::fromJson(
        QByteArray(R"({"display": "onGreeting", "showOwn": false, "hidden": ["ab12", "Cd34"],
                       "popUp": ["ef56"]})"));
    EXPECT_EQ(read.display(), AvatarDisplay::onGreeting);
    EXPECT_FALSE(read.showOwn());
    EXPECT_EQ(read.hiddenPeople(), ids({ "AB12", "CD34" }));
    EXPECT_EQ(read.popUpPeople(), ids({ "EF56" }));
}

TEST(AvatarVisibility, UnreadableTextGivesTheWholeDefault)
{
    // The last three texts hold a readable "display", yet it is dropped with the rest. A list that
    // is not a list, or that holds something other than texts, discards the whole object, so a
    // damaged list is never read in part.
    const char *texts[] = {
        "null",
        "[]",
        "not json at all",
        R"("always")",
        R"({"display": "hidden", "hidden": ["AB12", 7]})",
        R"({"display": "hidden", "popUp": "AB12"})",
        R"({"display": "hidden", "showOwn": false, "hidden": {"AB12": true}})",
    };
    for (const char *text : texts) {
        const AvatarVisibility read = AvatarVisibility::fromJson(QByteArray(text));
        EXPECT_EQ(read, AvatarVisibility()) << text;
        // Equality with a default value would also hold if the defaults themselves had changed, so
        // they are spelled out here too.
        EXPECT_EQ(read.display(), AvatarDisplay::always) << text;
        EXPECT_TRUE(read.showOwn()) << text;
        EXPECT_TRUE(read.hiddenPeople().isEmpty()) << text;
    }
}

TEST(AvatarVisibility, FieldsFallBackOneByOne)
{
    // Unlike a damaged list, a bad "display" or "showOwn" falls back alone. Names are matched with
    // their letter case, so "HIDDEN" is unknown, and neither the text "false" nor the number 0
    // counts as a boolean. A null list counts as absent: "onGreeting" beside it survives.
    const struct
    {
        const char *text;
        AvatarDisplay display;
        bool showOwn;
    } cases[] = {
        { R"({"display": "HIDDEN"})", AvatarDisplay::always, true },
        { R"({"display": "hidden"})", AvatarDisplay::hidden, true },
        { R"({"display": 2, "showOwn": "false"})", AvatarDisplay::always, true },
        { R"({"showOwn": 0})", AvatarDisplay::always, true },
        { R"({"showOwn": false})", AvatarDisplay::always, false },
        { R"({"display": "onGreeting", "hidden": null})", AvatarDisplay::onGreeting, true },
        { "{}", AvatarDisplay::always, true },
    };
    for (const auto &c : cases) {
        const AvatarVisibility read = AvatarVisibility::fromJson(QByteArray(c.text));
        EXPECT_EQ(read.display(), c.display) << c.text;
        EXPECT_EQ(read.showOwn(), c.showOwn) << c.text;
    }
}

TEST(AvatarVisibility, WritesSortedListsInAFixedKeyOrder)
{
    // Both values get the same ids in another order and another letter case. A QSet has no fixed
    // iteration order, so equal bytes come out only if the writer sorts the ids.
    AvatarVisibility a;
    for (const char *id : { "zz9", "AB12", "b7", "aa" })
        a = a.withPerson(QString::fromLatin1(id), false);
    AvatarVisibility b;
    for (const char *id : { "aa", "B7", "ab12", "ZZ9" })
        b = b.withPerson(QString::fromLatin1(id), false);
    // Passing false puts a person on the pop-up list, just as false in withPerson() puts one on
    // the hidden list.
    b = b.withAlwaysOn(QStringLiteral("x1"), false).withAlwaysOn(QStringLiteral("C3"), false);
    a = a.withAlwaysOn(QStringLiteral("c3"), false).withAlwaysOn(QStringLiteral("X1"), false);
    a = a.copyWith({ .display = AvatarDisplay::hidden, .showOwn = false });
    b = b.copyWith({ .display = AvatarDisplay::hidden, .showOwn = false });

    // The two raw strings join into one text. The comparison is byte for byte, so key order,
    // capitals, sorting and the lack of spaces all count.
    const QByteArray expected = R"({"display":"hidden","showOwn":false,)"
                                R"("hidden":["AA","AB12","B7","ZZ9"],"popUp":["C3","X1"]})";
    EXPECT_EQ(a.toJson(), expected);
    EXPECT_EQ(b.toJson(), expected);
    EXPECT_EQ(AvatarVisibility::fromJson(expected), a);
    EXPECT_EQ(AvatarVisibility().toJson(),
              R"({"display":"always","showOwn":true,"hidden":[],"popUp":[]})");
}

TEST(AvatarVisibility, ChangesMakeNewValuesAndIgnoreLetterCase)
{
    // Visibility is stored as a list of exceptions: an id that is not on the hidden list is
    // visible, as "cd34" shows.
    const AvatarVisibility start = AvatarVisibility().withPerson(QStringLiteral("ab12"), false);
    EXPECT_FALSE(start.isPersonVisible(QStringLiteral("ab12")));
    EXPECT_FALSE(start.isPersonVisible(QStringLiteral("AB12")));
    EXPECT_TRUE(start.isPersonVisible(QStringLiteral("cd34")));

    // The same id in other letters must not add a second entry, or showing the person again could
    // leave one behind.
    const AvatarVisibility again = start.withPerson(QStringLiteral("AB12"), false);
    EXPECT_EQ(again.hiddenPeople(), ids({ "AB12" })) << "one entry";
    EXPECT_EQ(start.withPerson(QStringLiteral("cd34"), true), start) << "absent and visible";
    const AvatarVisibility shown = start.withPerson(QStringLiteral("aB12"), true);
    EXPECT_TRUE(shown.hiddenPeople().isEmpty());
    EXPECT_EQ(start.hiddenPeople(), ids({ "AB12" })) << "the old value is unchanged";

    // The two lists are independent. "ab12" is hidden and still counts as always on, and adding
    // "Ef56" leaves the hidden people as they were.
    const AvatarVisibility popUp = start.withAlwaysOn(QStringLiteral("Ef56"), false);
    EXPECT_FALSE(popUp.isAlwaysOn(QStringLiteral("ef56")));
    EXPECT_FALSE(popUp.isAlwaysOn(QStringLiteral("EF56")));
    EXPECT_TRUE(popUp.isAlwaysOn(QStringLiteral("ab12")));
    EXPECT_TRUE(popUp.withAlwaysOn(QStringLiteral("EF56"), true).popUpPeople().isEmpty());
    EXPECT_EQ(popUp.hiddenPeople(), start.hiddenPeople());

    // Ids handed in through copyWith() are put into capitals as well, so this way in cannot bring
    // in an entry that lookups would miss. Fields not named in the braces keep their values.
    const AvatarVisibility copied = popUp.copyWith({ .hiddenPeople = ids({ "gh78", "Ij90" }) });
    EXPECT_EQ(copied.hiddenPeople(), ids({ "GH78", "IJ90" }));
    EXPECT_EQ(copied.popUpPeople(), popUp.popUpPeople());
    EXPECT_EQ(copied.display(), AvatarDisplay::always);
    EXPECT_TRUE(copied.showOwn());
    EXPECT_EQ(popUp.copyWith({}), popUp);
}

} // namespace
} // namespace df
