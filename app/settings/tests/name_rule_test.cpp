// The display-name rule shared by the profile page and the name prompt.
#include "settings/name_rule.h"
#include "settings/tests/name_samples.h"

#include <QLineEdit>
#include <df_core/text.h>
#include <df_testkit/testkit.h>

using df::testing::kFace;
using df::testing::kFamily;
using df::testing::repeated;

namespace {

// Checks both sides of the name rule: chosenName, which accepts or refuses a finished text, and
// limitNameField, which keeps a QLineEdit from holding more than the limit. Both count characters
// as a reader sees them, not UTF-16 units, so the tables use samples that take several units each.
// A cut made by units could split a surrogate pair, and a text that ends in a high surrogate has
// lost its second half.
bool endsInHalfAPair(const QString &text)
{
    return !text.isEmpty() && text.back().isHighSurrogate();
}

} // namespace

TEST(NameRule, TakesTheTrimmedTextOfOneToThirtyTwoCharacters)
{
    struct Case
    {
        const char *what;
        QString typed;
        std::optional<QString> name;
    };
    // 32 families are 32 × 11 = 352 units and pass, while 33 plain letters are 33 units and fail,
    // so a check on QString::size() could not satisfy this table.
    const Case cases[] = {
        { "empty", QString(), std::nullopt },
        { "only spaces", QStringLiteral("   "), std::nullopt },
        { "spaces and a tab", QStringLiteral(" \t "), std::nullopt },
        { "trimmed", QStringLiteral("  Ann Lee "), QStringLiteral("Ann Lee") },
        { "one character", QStringLiteral("A"), QStringLiteral("A") },
        { "32 letters", repeated(QStringLiteral("a"), 32), repeated(QStringLiteral("a"), 32) },
        { "33 letters", repeated(QStringLiteral("a"), 33), std::nullopt },
        { "32 letters between spaces",
          QStringLiteral("  ") + repeated(QStringLiteral("b"), 32) + QStringLiteral("  "),
          repeated(QStringLiteral("b"), 32) },
        { "32 emoji", repeated(kFace, 32), repeated(kFace, 32) },
        { "33 emoji", repeated(kFace, 33), std::nullopt },
        { "32 families", repeated(kFamily, 32), repeated(kFamily, 32) },
        { "33 families", repeated(kFamily, 33), std::nullopt },
        // A letter with two combining marks is one character.
        { "32 marked letters",
          repeated(QStringLiteral("e\u0301\u0323"), 32),
          repeated(QStringLiteral("e\u0301\u0323"), 32) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(df::chosenName(c.typed), c.name) << c.what;
}

TEST(NameRule, AFieldStopsAtThirtyTwoCharactersAndCutsLongerPastedNames)
{
    struct Case
    {
        const char *what;
        QString pasted;
        QString kept;
    };
    const Case cases[] = {
        { "33 letters", repeated(QStringLiteral("x"), 33), repeated(QStringLiteral("x"), 32) },
        { "40 emoji", repeated(kFace, 40), repeated(kFace, 32) },
        { "33 families", repeated(kFamily, 33), repeated(kFamily, 32) },
        { "32 families", repeated(kFamily, 32), repeated(kFamily, 32) },
        { "a short name", QStringLiteral("Zoë"), QStringLiteral("Zoë") },
    };
    for (const Case &c : cases) {
        QLineEdit field;
        // Set before the insert, since it is the insertion that must be cut.
        df::limitNameField(&field);
        field.insert(c.pasted); // what a paste does
        EXPECT_EQ(field.text(), c.kept) << c.what;
        EXPECT_FALSE(endsInHalfAPair(field.text())) << c.what;
        // The cursor counts in units: after 40 pasted emoji it stands at 32 × 2 = 64, the end of
        // what was kept.
        EXPECT_EQ(field.cursorPosition(), field.text().size()) << c.what;
    }

    // Typing into a full field changes nothing; the 32 kept are those already there.
    QLineEdit field;
    df::limitNameField(&field);
    field.setText(repeated(kFamily, 32));
    field.end(false);
    // The cursor is at the end, so a field that made room by dropping older text would show a
    // changed name here.
    field.insert(kFace);
    EXPECT_EQ(field.text(), repeated(kFamily, 32));
    EXPECT_EQ(df::graphemeCount(field.text()), df::kLongestName);
}
