/*
 * Runs a Google sign-in with PKCE: a random verifier is kept back while its SHA-256 hash goes out
 * in the authorize address, and the returned code is exchanged together with the verifier. signIn
 * fixes the order of the steps, because the redirect address from prepare goes into the authorize
 * address and is later compared with where the browser came back. A cancelled attempt ends in an
 * empty result, and an unusable answer is thrown as a DfFailure. The query helpers are strict: one
 * malformed component voids the whole query or fragment it stands in.
 */
#include "df_api/google_sign_in.h"

#include "df_api/account_auth.h"
#include "df_api/df_failure.h"

#include <QCryptographicHash>
#include <QHash>
#include <QStringDecoder>
#include <array>
#include <df_core/random_source.h>

namespace df::api {
namespace {

// 48 bytes give 64 base64 characters without padding, inside the 43 to 128 that PKCE allows.
constexpr qsizetype kVerifierBytes = 48;
constexpr qsizetype kMaxCodeLength = 2047;

using Parameters = QHash<QString, QString>;

// One query component as a browser's form encoding writes it: "+" is a space. Nothing when it
// holds a broken escape or bytes that are not UTF-8.
std::optional<QString> decodeComponent(QByteArray encoded)
{
    // This must come before the percent decoding, so that an escaped plus survives: "a+b%2Bc"
    // becomes "a b+c".
    encoded.replace('+', ' ');
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%')
            continue;
        // fromPercentEncoding does not report broken escapes, so they are refused here; "%4" at
        // the end fails the length test.
        if (i + 2 >= encoded.size() || !isxdigit(uchar(encoded[i + 1]))
            || !isxdigit(uchar(encoded[i + 2])))
            return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input. Storing the result in a QString runs the conversion, so hasError must be asked after
    // it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArray::fromPercentEncoding(encoded));
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// "a=1&b=2" into its parameters, a later repeat overriding an earlier one. Nothing when any part
// cannot be read.
std::optional<Parameters> splitQuery(const QByteArray &query)
{
    Parameters parameters;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" splits, so "a=b=c" gives "a" the value "b=c"; a part without "="
        // becomes a key with an empty value.
        const qsizetype eq = pair.indexOf('=');
        const std::optional<QString> key = decodeComponent(eq < 0 ? pair : pair.left(eq));
        const std::optional<QString> value
            = decodeComponent(eq < 0 ? QByteArray() : pair.mid(eq + 1));
        if (!key || !value)
            return std::nullopt;
        parameters.insert(*key, *value);
    }
    return parameters;
}

DfFailure signInFailure(const char *message)
{
    return DfFailure(QString::fromUtf8(message));
}

} // namespace

GoogleSignIn::GoogleSignIn(BackendConfig config,
                           AccountAuth &auth,
                           std::shared_ptr<AuthBrowser> browser,
                           RandomSource &random)
    : _config(std::move(config))
    , _auth(auth)
    , _browser(std::move(browser))
    , _random(random)
{ }

QCoro::Task<std::optional<AccountSession>> GoogleSignIn::signIn()
{
    // Kept across the awaits, because the exchange needs the same verifier the challenge was made
    // from.
    const QString verifier = makeVerifier();
    try {
        const QUrl redirect = co_await _browser->prepare();
        const QUrl returned
            = co_await _browser->authenticate(authorizeUrl(challenge(verifier), redirect));
        const QString code = parseCode(returned, redirect);
        co_return co_await _auth.exchange(code, verifier);
    } catch (const GoogleCancelled &) {
        co_return std::nullopt;
    }
}

QString GoogleSignIn::makeVerifier() const
{
    std::array<std::byte, kVerifierBytes> bytes;
    _random.fill(bytes);
    return base64Url(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

QString GoogleSignIn::challenge(const QString &verifier)
{
    // The hash covers the verifier's text, not the random bytes behind it; its 32 bytes become 43
    // characters.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString GoogleSignIn::base64Url(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding
                                                            | QByteArray::OmitTrailingEquals));
}

QUrl GoogleSignIn::authorizeUrl(const QString &challenge, const QUrl &redirect) const
{
    const std::array<std::pair<const char *, QString>, 4> parameters { {
        { "provider", QStringLiteral("google") },
        { "redirect_to", redirect.toString() },
        { "code_challenge", challenge },
        { "code_challenge_method", QStringLiteral("s256") },
    } };
    QByteArray address = _config.auth().toEncoded() + "/authorize";
    char separator = '?';
    for (const auto &[key, value] : parameters) {
        address += separator;
        address += key;
        address += '=';
        address += QUrl::toPercentEncoding(value);
        separator = '&';
    }
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

QString GoogleSignIn::parseCode(const QUrl &returned, const QUrl &redirect)
{
    // Query and fragment are left out of the comparison, since they carry the answer.
    if (returned.scheme() != redirect.scheme() || returned.host() != redirect.host()
        || returned.port() != redirect.port() || returned.path() != redirect.path())
        throw signInFailure("Google sign-in returned somewhere unexpected. Please try again.");

    // An unreadable query counts as empty, which leaves the fragment or the "did not finish"
    // failure below.
    Parameters parameters
        = splitQuery(returned.query(QUrl::FullyEncoded).toLatin1()).value_or(Parameters());
    const QString fragment = returned.fragment(QUrl::FullyEncoded);
    if (!fragment.isEmpty()) {
        // Some providers answer in the fragment; it wins. An unreadable one is ignored.
        if (const std::optional<Parameters> more = splitQuery(fragment.toLatin1())) {
            for (auto it = more->begin(); it != more->end(); ++it)
                parameters.insert(it.key(), it.value());
        }
    }

    // An error outranks a code that came with it, and the description is tried first. Presence is
    // enough, so an empty error value fails the sign-in too.
    for (const char *key : { "error_description", "error" }) {
        const auto it = parameters.constFind(QString::fromLatin1(key));
        if (it != parameters.constEnd())
            throw DfFailure(friendly(*it));
    }
    const QString code = parameters.value(QStringLiteral("code"));
    if (code.isEmpty() || code.size() > kMaxCodeLength)
        throw signInFailure("Google sign-in did not finish. Please try again.");
    return code;
}

QString GoogleSignIn::friendly(const QString &error)
{
    const QString text = error.toLower();
    const auto has = [&text](const char *part) { return text.contains(QLatin1String(part)); };
    // The order decides when several words match: "redirect denied" gets the setup message, not
    // the cancelled one. The raw error text is used only for matching and does not reach the
    // message.
    if (has("provider") && (has("not enabled") || has("unsupported")))
        return QStringLiteral("Google sign-in isn't turned on yet. Please use your email for now.");
    if (has("redirect"))
        return QStringLiteral(
            "Google sign-in isn't fully set up yet. Please use your email for now.");
    if (has("access_denied") || has("denied") || has("cancel"))
        return QStringLiteral("Google sign-in was cancelled.");
    return QStringLiteral("Google sign-in didn't work. Please try again or use your email.");
}

} // namespace df::api
