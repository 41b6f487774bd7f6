/*
 * Checks the parts of GoogleSignIn that need neither a network nor a browser: the PKCE values, the
 * authorize address, reading the code from the returned address and wording a provider's error. A
 * predictable random source makes the verifier a known string, so results can be compared letter
 * by letter. Address parsing and error wording are driven by tables whose rows mark the limits and
 * the order in which rules apply.
 */
#include "failure.h"

#include <df_api/account_auth.h>
#include <df_api/google_sign_in.h>
#include <df_core/random_source.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>

using df::api::BackendConfig;
using df::api::GoogleSignIn;

namespace {

// Gives 0, 1, 2, ... so the verifier is known in advance.
class CountingRandom final : public df::RandomSource
{
public:
    void fill(std::span<std::byte> out) override
    {
        for (std::byte &b : out)
            b = std::byte(_next++);
    }

private:
    // Runs on from one fill to the next, which is why a second verifier differs from the first. It
    // wraps to 0 after 255.
    unsigned char _next = 0;
};

// The order of the members matters: `auth` is built from `config` and `clock`, so both must be
// declared before it.
struct Flow
{
    BackendConfig config { QStringLiteral("https://backend.example.org"), QStringLiteral("key") };
    df::testing::FakeClock clock;
    df::api::AccountAuth auth { config,
                                std::make_shared<df::api::SecureSessionStore>(
                                    std::make_shared<df::testing::MemorySecureStorage>()),
                                clock };
    CountingRandom random;
};

// The returned addresses in the parse table are compared with this one, and the rows that must be
// refused differ from it in a single part.
const QUrl kRedirect(QStringLiteral("http://127.0.0.1:49152/auth-callback"));

} // namespace

TEST(GoogleSignIn, PkceValuesFollowRfc7636)
{
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(
        GoogleSignIn::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // These three bytes split into the 6-bit values 62, 63, 63, 62, which plain Base64 writes as
    // +//+. The URL form uses - and _ instead.
    EXPECT_EQ(GoogleSignIn::base64Url(QByteArray("\xfb\xff\xfe")), QStringLiteral("-__-"));
    // Two bytes would normally end in padding as YWI=, and the padding must be gone.
    EXPECT_EQ(GoogleSignIn::base64Url(QByteArray("ab")), QStringLiteral("YWI"));

    Flow flow;
    // No browser is needed, as these tests never call signIn.
    GoogleSignIn google(flow.config, flow.auth, nullptr, flow.random);
    const QString verifier = google.makeVerifier();
    // The text is the Base64 form of the bytes 0 to 47, so a verifier takes 48 random bytes and is
    // 64 characters long.
    EXPECT_EQ(verifier,
              QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v"));
    // A SHA-256 digest has 32 bytes, which make 43 Base64 characters once the padding is dropped.
    EXPECT_EQ(GoogleSignIn::challenge(verifier).size(), 43);
    EXPECT_NE(google.makeVerifier(), verifier) << "each attempt has its own verifier";
}

TEST(GoogleSignIn, AuthorizeAddressCarriesTheChallengeAndRedirect)
{
    Flow flow;
    GoogleSignIn google(flow.config, flow.auth, nullptr, flow.random);
    // The whole encoded address is compared, so the order of the parameters counts too. The colons
    // and slashes of the redirect must be escaped, as it travels as a value inside another
    // address.
    EXPECT_EQ(
        google
            .authorizeUrl(QStringLiteral("kLfxiTSrox_ke7yPyjvQYBZ97Vxt2KfwU9deyoPONcI"), kRedirect)
            .toEncoded(),
        QByteArray("https://backend.example.org/auth/v1/authorize?provider=google"
                   "&redirect_to=http%3A%2F%2F127.0.0.1%3A49152%2Fauth-callback"
                   "&code_challenge=kLfxiTSrox_ke7yPyjvQYBZ97Vxt2KfwU9deyoPONcI"
                   "&code_challenge_method=s256"));
}

TEST(GoogleSignIn, ParseCodeTakesTheCodeOrNamesWhatWentWrong)
{
    // The two lengths sit on either side of the limit: 2047 characters are still taken as a code,
    // 2048 are refused.
    const QString code2047(2047, QLatin1Char('c'));
    const QString code2048(2048, QLatin1Char('c'));
    const QString unexpected
        = QStringLiteral("Google sign-in returned somewhere unexpected. Please try again.");
    const QString unfinished = QStringLiteral("Google sign-in did not finish. Please try again.");
    const QString cancelled = QStringLiteral("Google sign-in was cancelled.");
    struct Case
    {
        QString returned;
        QString code; // empty: a failure with `message`
        QString message;
    };
    const QString base = kRedirect.toString();
    // In a value, %2B is a plus and a bare + is a space, so a%2Bb+c reads as "a+b c". A code in
    // the fragment wins over one in the query, but a fragment value that is not valid UTF-8, such
    // as %FF, leaves the query's code standing. An error wins even when a code is present. The
    // last four rows change the port, path, host and scheme in turn, and each is refused although
    // it carries a code.
    const Case cases[] = {
        { base + QStringLiteral("?code=abc123"), QStringLiteral("abc123"), {} },
        { base + QStringLiteral("?code=a%2Bb+c"), QStringLiteral("a+b c"), {} },
        { base + QStringLiteral("?code=") + code2047, code2047, {} },
        { base + QStringLiteral("?code=") + code2048, {}, unfinished },
        { base + QStringLiteral("?code="), {}, unfinished },
        { base, {}, unfinished },
        { base + QStringLiteral("?state=1"), {}, unfinished },
        { base + QStringLiteral("?code=q#code=fromfragment"), QStringLiteral("fromfragment"), {} },
        { base + QStringLiteral("?code=q#code=%FF"), QStringLiteral("q"), {} },
        { base + QStringLiteral("#error=access_denied"), {}, cancelled },
        { base + QStringLiteral("?code=q&error=access_denied"), {}, cancelled },
        { base
              + QStringLiteral("?error=server_error&error_description=Unsupported+provider%3A+"
                               "provider+is+not+enabled"),
          {},
          QStringLiteral("Google sign-in isn't turned on yet. Please use your email for now.") },
        { QStringLiteral("http://127.0.0.1:49153/auth-callback?code=abc"), {}, unexpected },
        { QStringLiteral("http://127.0.0.1:49152/other?code=abc"), {}, unexpected },
        { QStringLiteral("http://localhost:49152/auth-callback?code=abc"), {}, unexpected },
        { QStringLiteral("https://127.0.0.1:49152/auth-callback?code=abc"), {}, unexpected },
    };
    for (const Case &c : cases) {
        // Shortened because two of the rows carry codes of about 2000 characters.
        SCOPED_TRACE(c.returned.left(120).toStdString());
        const QUrl returned(c.returned);
        if (!c.code.isEmpty()) {
            EXPECT_EQ(GoogleSignIn::parseCode(returned, kRedirect), c.code);
            continue;
        }
        try {
            GoogleSignIn::parseCode(returned, kRedirect);
            // Reached only when parseCode returns instead of throwing. It records the failure and
            // lets the remaining rows run.
            ADD_FAILURE() << "no failure";
        } catch (const df::api::DfFailure &failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
    }
}

TEST(GoogleSignIn, FriendlySentencesFirstMatchWins)
{
    const QString off
        = QStringLiteral("Google sign-in isn't turned on yet. Please use your email for now.");
    const QString setup
        = QStringLiteral("Google sign-in isn't fully set up yet. Please use your email for now.");
    const QString cancelled = QStringLiteral("Google sign-in was cancelled.");
    const QString other
        = QStringLiteral("Google sign-in didn't work. Please try again or use your email.");
    // The rows show the order of the rules. "provider redirect is not enabled" shares a word with
    // the setup row but gets the `off` sentence, while "provider failed" has only the word
    // provider and falls through to the general one. Upper and lower case make no difference, and
    // an empty error also gets the general sentence.
    const std::pair<const char *, QString> cases[] = {
        { "Unsupported provider: provider is not enabled", off },
        { "PROVIDER unsupported", off },
        { "provider redirect is not enabled", off },
        { "provider failed", other },
        { "redirect_uri_mismatch", setup },
        { "Access_Denied", cancelled },
        { "access denied by the user", cancelled },
        { "The user cancelled the Google sign-in.", cancelled },
        { "server_error", other },
        { "", other },
    };
    for (const auto &[error, sentence] : cases) {
        SCOPED_TRACE(error);
        EXPECT_EQ(GoogleSignIn::friendly(QString::fromUtf8(error)), sentence);
    }
}
