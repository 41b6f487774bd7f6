// The safety code two friends compare.

#include "df_crypto/safety_code.h"
#include "test_support.h"

#include <QRegularExpression>
#include <df_testkit/testkit.h>

namespace df::crypto {
namespace {

using test::CountingRandom;

PublicKeys publicKeysFrom(unsigned start)
{
    CountingRandom random(start);
    return AccountKeys::generate(random).publicKeys();
}

TEST(SafetyCode, GoldenValuesComputedIndependently)
{
    // From Python's hashlib over the label and the four keys, grouped by hand-written code.
    const PublicKeys alice = publicKeysFrom(0x00);
    const PublicKeys bob = publicKeysFrom(0x40);
    const QString code = QStringLiteral(
        "01167 80613 29248 71443\n06625 26025 67027 03178\n40491 66232 76449 08678");
    EXPECT_EQ(safetyCode(alice, bob), code);
    EXPECT_EQ(safetyCode(bob, alice), code);

    // Equal signing keys: the first argument comes first, so the order shows.
    const PublicKeys sameSig(bob.enc(), alice.sig());
    EXPECT_EQ(safetyCode(alice, sameSig),
              QStringLiteral("19287 22465 49469 02041\n39929 96436 74207 00190\n"
                             "36252 81674 76342 53578"));
    EXPECT_EQ(safetyCode(sameSig, alice),
              QStringLiteral("97070 46972 90405 20812\n35050 63600 48087 48440\n"
                             "43578 20741 11815 61984"));
}

TEST(SafetyCode, IsThreeLinesOfFourFiveDigitGroupsWhateverTheOrder)
{
    const QRegularExpression form(
        QStringLiteral("^(\\d{5} \\d{5} \\d{5} \\d{5}\n){2}\\d{5} \\d{5} \\d{5} \\d{5}$"));
    for (int i = 0; i < 20; ++i) {
        const PublicKeys a = AccountKeys::generate().publicKeys();
        const PublicKeys b = AccountKeys::generate().publicKeys();
        const QString code = safetyCode(a, b);
        EXPECT_EQ(code.size(), 71);
        EXPECT_TRUE(form.match(code).hasMatch()) << code.toStdString();
        EXPECT_EQ(safetyCode(b, a), code);
    }
}

} // namespace
} // namespace df::crypto
