// Sealed envelopes: the exact bytes a sender produces, who can open them, and which failure each
// kind of change to an envelope ends in.

#include "df_crypto/envelope.h"
#include "df_crypto/labels.h"
#include "test_support.h"

#include <df_testkit/testkit.h>

namespace df::crypto {
namespace {

using test::alice;
using test::CountingRandom;
using test::failureOf;
using test::keysFrom;

// The signed text as the envelope format lays it out, written here independently of the sealer.
QByteArray signedText(const MessageContext &context, const Json &envelope)
{
    // Takes in every entry, not just the reader's own, so a change to someone else's entry breaks
    // the signature for all. The parts are base64url, which contains none of the separators ":",
    // "," and "|".
    QStringList entries;
    for (const Json &e : envelope.at("keys")) {
        entries += QString::fromStdString(
            e.at("kid").get<std::string>() + ":" + e.at("epk").get<std::string>() + ":"
            + e.at("n").get<std::string>() + ":" + e.at("c").get<std::string>());
    }
    // All fields are filled in by one arg call, so a value is not searched for place markers
    // itself. at() throws on a missing field, so an envelope can be signed again only while these
    // fields are present.
    const QString tail = QStringLiteral("|1|%1|%2|%3|%4")
                             .arg(QString::fromStdString(envelope.at("from").get<std::string>()),
                                  QString::fromStdString(envelope.at("n").get<std::string>()),
                                  QString::fromStdString(envelope.at("body").get<std::string>()),
                                  entries.join(u','));
    return context.bytes() + tail.toUtf8();
}

// Another base64url character at `at`, so the text differs whatever it decodes to.
void changeCharacter(Json &value, qsizetype at = 3)
{
    // The index must lie inside the text. Length and alphabet stay valid, so the change itself
    // cannot cause a decoding error about foreign characters.
    std::string text = value.get<std::string>();
    text[at] = text[at] == 'A' ? 'B' : 'A';
    value = text;
}

// A byte of the decoded value changed, written back in the same form.
void changeByte(Json &value, qsizetype at = 0)
{
    QByteArray bytes = unb64(QByteArray::fromStdString(value.get<std::string>()));
    // Flipping the lowest bit always changes the byte, and the text stays proper base64url. The
    // failure then comes from the cipher and not from decoding.
    bytes[at] = char(bytes[at] ^ 0x01);
    value = b64(bytes).toStdString();
}

class Envelope : public ::testing::Test
{
public:
    // Within the fixture this member hides the alice function brought in by the using declaration
    // above.
    const AccountKeys alice = keysFrom(0x00);
    const AccountKeys bob = keysFrom(0x40);
    const AccountKeys carol = keysFrom(0x90);
    const MessageContext context { QStringLiteral("m-1"),
                                   QStringLiteral("alice-id"),
                                   QStringLiteral("bob-id") };
    const Json payload = Json::parse(R"({"gesture":"wave","text":"hi ✨"})");

    Json sealForBobAndAlice()
    {
        // A new source for each call, so every envelope from here has the same bytes.
        CountingRandom random(0x80);
        return seal(payload, context, alice, { bob.publicKeys(), alice.publicKeys() }, random);
    }
    // What a sender holding Alice's keys would produce for a changed envelope.
    void resign(Json &envelope)
    {
        // The signature is taken over the envelope as it stands, so any change has to be made
        // before this call.
        envelope["sig"] = b64(alice.sig().sign(signedText(context, envelope))).toStdString();
    }
    // Returns a reference into the envelope, through which the cases change the entry in place. A
    // reader without an entry is a mistake in the test itself, hence the logic_error.
    Json &entryOf(Json &envelope, const AccountKeys &reader)
    {
        for (Json &e : envelope["keys"]) {
            if (e["kid"] == reader.publicKeys().id().toStdString())
                return e;
        }
        throw std::logic_error("no entry for the reader");
    }
};

TEST_F(Envelope, ContextBytesAreTheLabelAndUpperCasedNames)
{
    EXPECT_EQ(context.bytes(), QByteArray("DF1|M-1|ALICE-ID|BOB-ID"));
    // An accented letter shows that upper-casing follows Unicode and is not limited to ASCII.
    EXPECT_EQ(
        (MessageContext { QStringLiteral("é1"), QStringLiteral("a"), QStringLiteral("b") }.bytes()),
        QByteArray("DF1|É1|A|B"));
}

TEST_F(Envelope, GoldenVectorWithPinnedRandomness)
{
    // Recomputed independently in Python: OpenSSL's X25519, Ed25519 and ChaCha20-Poly1305 (with
    // HChaCha20 written out for the 24-byte nonce), HKDF over the hmac module, the signed text
    // laid out as above. Random bytes 80.. : content key, body nonce, then per reader in the
    // order given (Bob, Alice) a one-time seed and a nonce.
    const Json envelope = sealForBobAndAlice();
    EXPECT_EQ(
        envelope.dump(),
        R"({"v":1,"from":"rKMa8EQdgdvscegt","n":"oKGio6SlpqeoqaqrrK2ur7CxsrO0tba3",)"
        R"("body":"hbzWR6nZIJTOJoQ7ns4ru82ScsitS4sRruBk1pBfWY3L8ct5vOx9pOBrjd93-uGnalE",)"
        R"("keys":[{"kid":"BpCSoDwZRjkgchnd","epk":"tCQLIb2Iu8NbWPfn2vZrAAd_CMR4VSye7GQ8spCErgY",)"
        R"("n":"2Nna29zd3t_g4eLj5OXm5-jp6uvs7e7v",)"
        R"("c":"LlILERrZ0gQEI6zLJLa-kGq1gwPzf_Ej4S7n8t5DrtafOMu6-NcHrzvCLNMlNLuK"},)"
        R"({"kid":"rKMa8EQdgdvscegt","epk":"PnPOFignoy_5I3j89PNkZNjPCoETY4aQp3Xytpmr1m4",)"
        R"("n":"EBESExQVFhcYGRobHB0eHyAhIiMkJSYn",)"
        R"("c":"xcL93smeIGNv5RuK7vDgkZvTAiCgh2MOxw61B5GIjFM3rq3khXjQhfBwmjPixo1I"}],)"
        R"("sig":"hOLHjTpdvTxRyLaDsSeU2PGPKbXAFj4z0BlGQVoFVaU-DeHIm5k1RV9ZO4ojlA7sB0QRpPZ6HISJTsbRVk2-AQ"})");
    // Checks the signature against the text laid out in this test, so the sealer and signedText
    // must agree byte for byte.
    EXPECT_TRUE(
        ed25519Verify(alice.publicKeys().sig(),
                      signedText(context, envelope),
                      unb64(QByteArray::fromStdString(envelope["sig"].get<std::string>()))));
    EXPECT_EQ(envelopeSigner(envelope), alice.publicKeys().id());
}

TEST_F(Envelope, EveryReaderOpensItAndOthersCannot)
{
    const Json envelope = sealForBobAndAlice();
    EXPECT_EQ(open(context, envelope, bob, alice.publicKeys()), payload);
    // The sender can read her own message only because she is listed among the readers.
    EXPECT_EQ(open(context, envelope, alice, alice.publicKeys()), payload);
    // The names are compared upper-cased.
    const MessageContext shouted { QStringLiteral("M-1"),
                                   QStringLiteral("ALICE-ID"),
                                   QStringLiteral("Bob-Id") };
    EXPECT_EQ(open(shouted, envelope, bob, alice.publicKeys()), payload);
    // Signature and sender are fine here; Carol merely has no entry.
    EXPECT_EQ(failureOf([&] { open(context, envelope, carol, alice.publicKeys()); }),
              QStringLiteral("CryptoFailure: not addressed to these keys"));
}

TEST_F(Envelope, OpensOnlyForItsOwnContextAndSender)
{
    const Json envelope = sealForBobAndAlice();
    const QString badSignature = QStringLiteral("CryptoFailure: bad signature");
    // Each row differs from the real context in one name: the id, the sender, then the target. The
    // envelope does not carry these names, so a mismatch can show only through the signed text.
    const MessageContext others[] = {
        { QStringLiteral("m-2"), context.sender, context.target },
        { context.id, QStringLiteral("carol-id"), context.target },
        { context.id, context.sender, QStringLiteral("circle-1") },
    };
    for (const MessageContext &other : others)
        EXPECT_EQ(failureOf([&] { open(other, envelope, bob, alice.publicKeys()); }), badSignature)
            << other.bytes().toStdString();
    // The sender's id is compared before the signature is checked, which is why this is not
    // reported as a bad signature.
    EXPECT_EQ(failureOf([&] { open(context, envelope, bob, carol.publicKeys()); }),
              QStringLiteral("CryptoFailure: signed by different keys"));
}

TEST_F(Envelope, OneEntryPerDistinctReaderInKeyIdOrder)
{
    CountingRandom random(0x10);
    // Alice is given first, yet Bob's entry is expected first.
    const Json once
        = seal(payload, context, alice, { alice.publicKeys(), bob.publicKeys() }, random);
    // Five readers but three distinct ones. Bob's second appearance is a separately built object,
    // so duplicates have to be found by the value of the keys.
    const Json twice = seal(payload,
                            context,
                            alice,
                            { bob.publicKeys(),
                              carol.publicKeys(),
                              PublicKeys(bob.publicKeys().enc(), bob.publicKeys().sig()),
                              alice.publicKeys(),
                              carol.publicKeys() },
                            random);
    const auto kids = [](const Json &envelope) {
        std::vector<std::string> out;
        for (const Json &e : envelope.at("keys"))
            out.push_back(e.at("kid").get<std::string>());
        return out;
    };
    const std::string a = alice.publicKeys().id().toStdString();
    const std::string b = bob.publicKeys().id().toStdString();
    const std::string c = carol.publicKeys().id().toStdString();
    EXPECT_EQ(kids(once), (std::vector<std::string> { b, a })); // "B…" sorts before "r…"
    std::vector<std::string> expected { a, b, c };
    // Plain byte order of the ids, in which capitals come before small letters. Sorting here
    // spares the test from assuming where Carol's id falls.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kids(twice), expected);
    EXPECT_EQ(open(context, twice, carol, alice.publicKeys()), payload);
}

TEST_F(Envelope, SealingForNobodyIsAnArgumentError)
{
    // An empty list is a mistake of the calling code, so it is an invalid_argument and not a
    // CryptoFailure.
    EXPECT_EQ(failureOf([&] { seal(payload, context, alice, {}); }),
              QStringLiteral("invalid_argument: no readers"));
}

// The rows follow the order in which open checks: version, sender id, signature, the reader's
// entry, the wrapped key, the length of the body, and the body itself. Rows that are not signed
// again get no further than the signature; signing again is what lets a change reach the later
// checks.
TEST_F(Envelope, EachChangeEndsInTheFailureOfTheFirstCheckItBreaks)
{
    struct Case
    {
        const char *change;
        std::function<void(Envelope &, Json &)> apply;
        bool resigned; // changed by someone holding the sender's keys
        const char *failure;
    };
    // The signature rows touch every signed field, then the list of entries by swapping, dropping
    // and adding. The shortened signature of 80 characters still decodes, to 60 bytes, so it fails
    // by its length. The "!!" row shows that undecodable text ends in the same failure.
    const Case cases[] = {
        { "v is 2", [](Envelope &, Json &e) { e["v"] = 2; }, false, "unknown envelope version" },
        { "v is gone",
          [](Envelope &, Json &e) { e.erase("v"); },
          false,
          "unknown envelope version" },
        { "v and from both changed",
          [](Envelope &, Json &e) {
              // Breaks two checks at once to show that the version is looked at first.
              e["v"] = 2;
              changeCharacter(e["from"]);
          },
          false,
          "unknown envelope version" },
        { "from names other keys",
          [](Envelope &t, Json &e) { e["from"] = t.carol.publicKeys().id().toStdString(); },
          false,
          "signed by different keys" },
        { "from is gone",
          [](Envelope &, Json &e) { e.erase("from"); },
          false,
          "signed by different keys" },
        { "n", [](Envelope &, Json &e) { changeCharacter(e["n"]); }, false, "bad signature" },
        { "body", [](Envelope &, Json &e) { changeCharacter(e["body"]); }, false, "bad signature" },
        { "an entry's kid",
          [](Envelope &, Json &e) { changeCharacter(e["keys"][1]["kid"]); },
          false,
          "bad signature" },
        { "an entry's epk",
          [](Envelope &, Json &e) { changeCharacter(e["keys"][0]["epk"]); },
          false,
          "bad signature" },
        { "an entry's n",
          [](Envelope &, Json &e) { changeCharacter(e["keys"][0]["n"]); },
          false,
          "bad signature" },
        { "an entry's c",
          [](Envelope &, Json &e) { changeCharacter(e["keys"][0]["c"]); },
          false,
          "bad signature" },
        { "entries swapped",
          [](Envelope &, Json &e) { std::swap(e["keys"][0], e["keys"][1]); },
          false,
          "bad signature" },
        { "an entry dropped",
          [](Envelope &, Json &e) { e["keys"].erase(1); },
          false,
          "bad signature" },
        { "an entry added",
          [](Envelope &, Json &e) { e["keys"].push_back(e["keys"][0]); },
          false,
          "bad signature" },
        { "sig",
          [](Envelope &, Json &e) { changeCharacter(e["sig"], 10); },
          false,
          "bad signature" },
        { "sig cut short",
          [](Envelope &, Json &e) { e["sig"] = e["sig"].get<std::string>().substr(0, 80); },
          false,
          "bad signature" },
        { "sig is gone", [](Envelope &, Json &e) { e.erase("sig"); }, false, "bad signature" },
        { "sig is not base64",
          [](Envelope &, Json &e) { e["sig"] = "!!"; },
          false,
          "bad signature" },
        { "the reader's entry dropped",
          [](Envelope &, Json &e) { e["keys"].erase(e["keys"].begin()); },
          true,
          "not addressed to these keys" },
        { "the reader's wrapped key",
          [](Envelope &t, Json &e) { changeByte(t.entryOf(e, t.bob)["c"], 5); },
          true,
          "wrapped key was changed" },
        { "the reader's one-time key",
          [](Envelope &t, Json &e) {
              // Carol's key is a valid X25519 key, so the agreement succeeds with a different
              // secret and it is the unwrapping that fails.
              t.entryOf(e, t.bob)["epk"] = b64(t.carol.publicKeys().enc()).toStdString();
          },
          true,
          "wrapped key was changed" },
        { "the reader's wrapping nonce",
          [](Envelope &t, Json &e) { changeByte(t.entryOf(e, t.bob)["n"], 23); },
          true,
          "wrapped key was changed" },
        { "body cut below a tag",
          [](Envelope &, Json &e) {
              const QByteArray body
                  = unb64(QByteArray::fromStdString(e["body"].get<std::string>()));
              // One byte less than the 16-byte tag, the longest body that cannot be a ciphertext
              // at all.
              e["body"] = b64(body.left(15)).toStdString();
          },
          true,
          "short body" },
        { "body bytes",
          [](Envelope &, Json &e) { changeByte(e["body"], 2); },
          true,
          "body was changed" },
        { "body nonce",
          [](Envelope &, Json &e) { changeByte(e["n"], 0); },
          true,
          "body was changed" },
    };
    for (const Case &c : cases) {
        Json envelope = sealForBobAndAlice();
        // Several rows reach for entry 0 or erase the first one, and mean Bob's.
        ASSERT_EQ(entryOf(envelope, bob), envelope["keys"][0]); // the cases above rely on it
        // Change first, then sign: in the other order the new signature would not cover the
        // change.
        c.apply(*this, envelope);
        if (c.resigned)
            resign(envelope);
        EXPECT_EQ(failureOf([&] { open(context, envelope, bob, alice.publicKeys()); }),
                  QStringLiteral("CryptoFailure: ") + QString::fromUtf8(c.failure))
            << c.change;
    }
}

} // namespace
} // namespace df::crypto
