/*
 * Checks how random bytes become UUIDs and hex strings, and that the system's random source
 * behaves. Exact results come from a scripted source whose bytes are known and which counts how
 * many were taken. The system source cannot be predicted, so its output is checked for form,
 * distinctness and staying within the given span. Tables of cases feed the parameterised tests,
 * while plain tests cover the rest.
 */
#include <QRegularExpression>
#include <QSet>
#include <df_core/ids.h>
#include <df_testkit/testkit.h>
#include <vector>

namespace {

// Hands out the given bytes in order, starting again from the first when they run out, and
// counts how many were asked for.
class ScriptedRandomSource final : public df::RandomSource
{
public:
    // The list must not be empty, since fill() takes the position modulo its size.
    explicit ScriptedRandomSource(std::vector<std::uint8_t> bytes)
        : _bytes(std::move(bytes))
    { }
    void fill(std::span<std::byte> out) override
    {
        for (std::byte &b : out) {
            // The position carries on from one call to the next, so two short fills give the same
            // bytes as one long one.
            b = std::byte { _bytes[_next++ % _bytes.size()] };
            ++taken;
        }
    }
    // A running total over all fills; it is not reset between calls, so tests compare against the
    // sum so far.
    std::size_t taken = 0;

private:
    std::vector<std::uint8_t> _bytes;
    std::size_t _next = 0;
};

// Gives the bytes 0 to n - 1; past 256 the cast would wrap round to 0 again.
std::vector<std::uint8_t> counting(int n)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

struct UuidCase
{
    // Also becomes the last part of the test's name, see the generator at the end of the
    // instantiation.
    const char *name;
    // The raw bytes, before the version and variant bits are set.
    df::UuidBytes bytes;
    const char *upper;
    const char *lower;
};

// GoogleTest finds this through the argument's namespace and prints the name instead of a dump of
// the struct's bytes.
void PrintTo(const UuidCase &c, std::ostream *os)
{
    *os << c.name;
}

// Empty because TEST_P only needs a class that carries the parameter. The plain TEST(Uuid, ...)
// cases do not use it, and do not clash with it, as the instantiated suite is called Cases/Uuid.
class Uuid : public ::testing::TestWithParam<UuidCase>
{
};

TEST_P(Uuid, SetsVersionAndVariantAndGroupsTheDigits)
{
    const UuidCase &c = GetParam();
    // The formatter sets the fixed bits itself: the high half of byte 6 becomes 4, and the top two
    // bits of byte 8 become 10. From all ones, byte 6 turns into 4F and byte 8 into BF.
    EXPECT_EQ(df::formatUuid(c.bytes, df::LetterCase::upper), QString::fromLatin1(c.upper));
    EXPECT_EQ(df::formatUuid(c.bytes, df::LetterCase::lower), QString::fromLatin1(c.lower));
}

// Zeros show which bits get set and ones show which get cleared. In "counting", byte 6 goes from
// 06 to 46 and byte 8 from 08 to 88. In "bitsReplaced", C5 becomes 45, and 49 (binary 01001001)
// becomes 89 (10001001).
INSTANTIATE_TEST_SUITE_P(Cases,
                         Uuid,
                         ::testing::Values(UuidCase { "zeros",
                                                      {},
                                                      "00000000-0000-4000-8000-000000000000",
                                                      "00000000-0000-4000-8000-000000000000" },
                                           UuidCase { "ones",
                                                      { 0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF,
                                                        0xFF },
                                                      "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF",
                                                      "ffffffff-ffff-4fff-bfff-ffffffffffff" },
                                           UuidCase { "counting",
                                                      { 0x00,
                                                        0x01,
                                                        0x02,
                                                        0x03,
                                                        0x04,
                                                        0x05,
                                                        0x06,
                                                        0x07,
                                                        0x08,
                                                        0x09,
                                                        0x0A,
                                                        0x0B,
                                                        0x0C,
                                                        0x0D,
                                                        0x0E,
                                                        0x0F },
                                                      "00010203-0405-4607-8809-0A0B0C0D0E0F",
                                                      "00010203-0405-4607-8809-0a0b0c0d0e0f" },
                                           // Version nibble 0xC and variant bits 0b01 are replaced,
                                           // the other bits of those bytes kept.
                                           UuidCase { "bitsReplaced",
                                                      { 0xDE,
                                                        0xAD,
                                                        0xBE,
                                                        0xEF,
                                                        0x12,
                                                        0x34,
                                                        0xC5,
                                                        0x67,
                                                        0x49,
                                                        0xAB,
                                                        0xCD,
                                                        0xEF,
                                                        0x01,
                                                        0x23,
                                                        0x45,
                                                        0x67 },
                                                      "DEADBEEF-1234-4567-89AB-CDEF01234567",
                                                      "deadbeef-1234-4567-89ab-cdef01234567" }),
                         [](const ::testing::TestParamInfo<UuidCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name and needs each to be unique, so case names cannot contain
                             // spaces.
                             return std::string(info.param.name);
                         });

TEST(Uuid, NewUuidTakesSixteenBytesFromTheSource)
{
    // Exactly one id's worth of bytes: the second id starts again at byte 0 and so has the same
    // digits as the first, apart from letter case.
    ScriptedRandomSource random(counting(16));
    EXPECT_EQ(df::newUuidUpper(random), QStringLiteral("00010203-0405-4607-8809-0A0B0C0D0E0F"));
    EXPECT_EQ(random.taken, 16u);
    EXPECT_EQ(df::newUuidLower(random), QStringLiteral("00010203-0405-4607-8809-0a0b0c0d0e0f"));
    // The total covers both calls, 16 bytes each; taking more or fewer would also shift the digits
    // of the second id.
    EXPECT_EQ(random.taken, 32u);
}

TEST(Uuid, SystemSourceGivesWellFormedDistinctIds)
{
    // The fixed 4 is the version. The class [89AB] is the variant, since top bits 10 leave only 8,
    // 9, A and B for that digit.
    const QRegularExpression upper(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    const QRegularExpression lower(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString u = df::newUuidUpper(df::RandomSource::system());
        EXPECT_TRUE(upper.match(u).hasMatch()) << u.toStdString();
        EXPECT_TRUE(lower.match(df::newUuidLower(df::RandomSource::system())).hasMatch());
        // Only the upper-case ids are collected; the lower-case ones are checked for form alone.
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200);
}

struct HexCase
{
    int digits;
    const char *expected; // from the bytes 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, repeated
    // Half the digits, rounded up, and 0 when no digits are asked for.
    std::size_t bytesTaken;
};

void PrintTo(const HexCase &c, std::ostream *os)
{
    *os << c.digits << " digits";
}

class RandomHex : public ::testing::TestWithParam<HexCase>
{
};

TEST_P(RandomHex, GivesLowercaseDigitsFromWholeBytes)
{
    const HexCase &c = GetParam();
    ScriptedRandomSource random({ 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF });
    // Each byte gives two digits, high half first. For an odd count the low half of the last byte
    // is dropped: 5 digits use 01, 23 and 45 and give "01234".
    EXPECT_EQ(df::randomHex(random, c.digits), QString::fromLatin1(c.expected));
    EXPECT_EQ(random.taken, c.bytesTaken);
}

// Zero and negative counts give an empty string and take nothing from the source. Twenty digits
// need 10 bytes, two more than the script holds, so its first two bytes appear again at the end.
INSTANTIATE_TEST_SUITE_P(Cases,
                         RandomHex,
                         ::testing::Values(HexCase { -3, "", 0 },
                                           HexCase { 0, "", 0 },
                                           HexCase { 1, "0", 1 },
                                           HexCase { 2, "01", 1 },
                                           HexCase { 5, "01234", 3 },
                                           HexCase { 16, "0123456789abcdef", 8 },
                                           HexCase { 20, "0123456789abcdef0123", 10 }));

TEST(RandomHex, InstallIdIsThirtyTwoLowercaseDigits)
{
    // The anchors make this a check of the whole string, with no dashes or upper-case letters let
    // through.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    const QString a = df::newInstallId(df::RandomSource::system());
    const QString b = df::newInstallId(df::RandomSource::system());
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
}

TEST(RandomSource, SystemSourceFillsOddLengthsAndVaries)
{
    // 8192 bytes of a secure source: every byte value shows up (the chance that one is missing is
    // about 256 * (255/256)^8192, below 1e-11) and no two runs agree.
    std::vector<std::byte> a(8192), b(8192);
    df::RandomSource::system().fill(a);
    df::RandomSource::system().fill(b);
    EXPECT_NE(a, b);
    QSet<int> values;
    for (std::byte x : a)
        values.insert(std::to_integer<int>(x));
    // A byte has 256 possible values, so this size means that none is missing.
    EXPECT_EQ(values.size(), 256);

    // A length that is not a multiple of the generator's word is filled to the last byte.
    for (std::size_t n : { std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(7) }) {
        // One byte longer than the part to be filled, so a guard byte exists at buf[n] even when n
        // is 0.
        std::vector<std::byte> buf(n + 1, std::byte { 0x5A });
        // The source is given only the first n bytes, so the guard must keep its 0x5A.
        df::RandomSource::system().fill(std::span(buf).first(n));
        EXPECT_EQ(buf[n], std::byte { 0x5A }) << "wrote past the end for n = " << n;
    }
}

} // namespace
