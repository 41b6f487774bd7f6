/*
 * Checks the key directory alone, with no relay: each test feeds apply() with replies built by the
 * helpers and then asks current(), find() and listed(). User ids match in any letter case, and
 * listed() answers for the last reply only, while keys once filed stay findable. A reply with a
 * malformed record is refused whole.
 */
#include "encryption/key_directory.h"

#include <df_crypto/crypto_failure.h>
#include <df_crypto/primitives.h>
#include <df_testkit/testkit.h>

using df::Json;
using df::KeyDirectory;
using df::crypto::AccountKeys;
using df::crypto::PublicKeys;
using df::crypto::SecretKey;

namespace {

// Fixed seeds give the same keys and ids on each run. For n = 1 the two seeds are 32 bytes of 1
// and 32 bytes of 65; the numbers 1 to 3 used here never share a seed.
PublicKeys keysNumbered(char n)
{
    return AccountKeys::fromSeeds(SecretKey(QByteArray(32, n)),
                                  SecretKey(QByteArray(32, char(n + 64))))
        .publicKeys();
}

Json record(const PublicKeys &keys)
{
    Json json = { { "kid", keys.id().toStdString() } };
    json.update(keys.toJson());
    return json;
}

// Without a current key the field is written as null, not left out, which is how a reply says that
// the user has none.
Json entry(const std::optional<PublicKeys> &current, const std::vector<PublicKeys> &previous = {})
{
    Json list = Json::array();
    for (const PublicKeys &keys : previous)
        list.push_back(record(keys));
    return { { "current", current ? record(*current) : Json(nullptr) }, { "previous", list } };
}

class KeyDirectoryTest : public ::testing::Test
{
protected:
    const PublicKeys k1 = keysNumbered(1);
    const PublicKeys k2 = keysNumbered(2);
    const PublicKeys k3 = keysNumbered(3);
};

} // namespace

TEST_F(KeyDirectoryTest, FilesCurrentAndPreviousKeysByUserAndKeyId)
{
    KeyDirectory directory;
    directory.apply({ { "ana-1", entry(k2, { k1 }) }, { "BEN-2", entry(std::nullopt, { k3 }) } });

    EXPECT_EQ(directory.current(QStringLiteral("ANA-1")), k2);
    EXPECT_EQ(directory.find(QStringLiteral("Ana-1"), k1.id()), k1);
    EXPECT_EQ(directory.find(QStringLiteral("ANA-1"), k2.id()), k2);
    // k3 is filed, but under BEN-2: a key is found only under the user it was listed for.
    EXPECT_EQ(directory.find(QStringLiteral("ANA-1"), k3.id()), std::nullopt);
    EXPECT_EQ(directory.current(QStringLiteral("BEN-2")), std::nullopt);
    EXPECT_EQ(directory.find(QStringLiteral("BEN-2"), k3.id()), k3);
    EXPECT_TRUE(directory.listed(QStringLiteral("ana-1")));
    EXPECT_TRUE(directory.listed(QStringLiteral("BEN-2")));
    EXPECT_FALSE(directory.listed(QStringLiteral("CAT-3")));
}

TEST_F(KeyDirectoryTest, ReportsChangesOnlyForUsersSeenWithOtherKeys)
{
    KeyDirectory directory;
    struct Step
    {
        const char *what;
        Json reply;
        QStringList changed;
    };
    // The steps run in order on one directory, each building on the last. Changed users are
    // reported in upper case, so "ana" comes back as "ANA". BEN goes from k2 to none to k1 without
    // a report, since there is no current key to compare k1 with.
    const Step steps[] = {
        { "first sight is no change", { { "ANA", entry(k1) }, { "BEN", entry(k2) } }, {} },
        { "the same keys again", { { "ANA", entry(k1) }, { "BEN", entry(k2) } }, {} },
        { "new keys for a known user",
          { { "ana", entry(k3, { k1 }) }, { "BEN", entry(k2) } },
          { "ANA" } },
        { "a user left out keeps his keys", { { "ANA", entry(k3) } }, {} },
        { "keys withdrawn", { { "BEN", entry(std::nullopt) } }, {} },
        { "keys after none are a first sight", { { "BEN", entry(k1) } }, {} },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(directory.apply(step.reply), step.changed);
    }
    EXPECT_EQ(directory.current(QStringLiteral("ANA")), k3);
    // The last reply named only BEN, so ANA is no longer listed, yet her current key is kept.
    EXPECT_FALSE(directory.listed(QStringLiteral("ANA")));
    EXPECT_EQ(directory.current(QStringLiteral("BEN")), k1);
    // Keys are only ever added: the withdrawn and the replaced ones still open old items.
    EXPECT_EQ(directory.find(QStringLiteral("BEN"), k2.id()), k2);
    EXPECT_EQ(directory.find(QStringLiteral("ANA"), k1.id()), k1);
}

TEST_F(KeyDirectoryTest, AMalformedRecordLeavesTheDirectoryAsItWas)
{
    Json shortKey = record(k2);
    // Valid base64 of too few bytes, so only the length is wrong.
    shortKey["enc"] = df::crypto::b64(QByteArray(31, 'x')).toStdString();
    Json noKid = record(k2);
    noKid.erase("kid");
    struct Case
    {
        const char *what;
        Json reply;
    };
    const Case cases[] = {
        { "a 31-byte key", { { "ANA", { { "current", shortKey } } } } },
        { "a record without kid", { { "ANA", { { "current", noKid } } } } },
        { "a previous key that is no record", { { "ANA", { { "previous", { 7 } } } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KeyDirectory directory;
        directory.apply({ { "ANA", entry(k1) } });
        Json reply = c.reply;
        // BEN's entry is good and must still be dropped along with ANA's bad one.
        reply["BEN"] = entry(k3);
        EXPECT_ANY_THROW(directory.apply(reply));
        EXPECT_FALSE(directory.listed(QStringLiteral("BEN")));
        EXPECT_EQ(directory.current(QStringLiteral("ANA")), k1);
        EXPECT_EQ(directory.find(QStringLiteral("ANA"), k2.id()), std::nullopt);
        EXPECT_EQ(directory.current(QStringLiteral("BEN")), std::nullopt);
    }
}
