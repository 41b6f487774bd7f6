// Reading and judging the maker's manifest: the version form, the archive's address on the
// maker's own site, the digest, the fallbacks to the root, and the version order.

#include <df_core/json_limits.h>
#include <df_testkit/testkit.h>
#include <df_updater/release.h>
#include <df_updater/update_site.h>

namespace df {
namespace {

// Exactly 64 hex digits in lower case, with letters among them, so the cases can cut it to 63,
// lengthen it to 65, or change its letter case and still differ from a good digest in one respect
// only.
const QString kReleaseDigest
    = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// The optional is dereferenced unchecked, so this setting has to stay one that fromSetting
// accepts; the first row of the UpdateSite test below covers the same text.
UpdateSite publicSite()
{
    return *UpdateSite::fromSetting(QStringLiteral("updates.dovel.example"));
}

// Nothing is checked here, so a malformed version, address or digest reaches the parser exactly as
// the case spells it.
Json entry(const std::string &version,
           const std::string &url,
           const QString &digest = kReleaseDigest)
{
    return { { "version", version }, { "url", url }, { "sha256", digest.toStdString() } };
}

// A braced list of pairs that each start with a string becomes a JSON object, so manifest("1.2.3")
// gives {"platforms":{"linux":"1.2.3"}}. Cases that need a real array must therefore say
// Json::array.
Json manifest(const Json &linux)
{
    return { { "platforms", { { "linux", linux } } } };
}

// Host and ending satisfy publicSite(), so a case built on this address is refused for its own
// flaw and not for the address. Change the host here and in publicSite() together.
const std::string kUrl = "https://updates.dovel.example/releases/df-1.2.3.zip";

// Only acceptance is checked, not the reason for a refusal, so each bad row should break a single
// rule; with two flaws it would still pass after one of the checks was lost. The accepted rows
// mark the tolerated variants: port 443 written out, an upper-case host, an upper-case digest, and
// a query after a path that itself ends in .zip.
TEST(Release, ManifestEntriesAreValidatedStrictly)
{
    const struct
    {
        const char *what;
        // The member shares its name with the helper function, but only inside the struct; the
        // rows below still call the function.
        Json manifest;
        bool valid;
    } cases[] = {
        { "a plain entry", manifest(entry("0.21.10", kUrl)), true },
        { "two parts", manifest(entry("0.22", kUrl)), false },
        { "a leading letter", manifest(entry("v1.2.3", kUrl)), false },
        { "a suffix", manifest(entry("1.2.3-beta", kUrl)), false },
        { "a trailing line break", manifest(entry("1.2.3\n", kUrl)), false },
        { "a number",
          manifest(
              { { "version", 1 }, { "url", kUrl }, { "sha256", kReleaseDigest.toStdString() } }),
          false },
        { "http", manifest(entry("1.2.3", "http://updates.dovel.example/releases/df.zip")), false },
        { "another host",
          manifest(entry("1.2.3", "https://mirror.example/releases/df.zip")),
          false },
        { "a subdomain",
          manifest(entry("1.2.3", "https://cdn.updates.dovel.example/df.zip")),
          false },
        { "a parent domain", manifest(entry("1.2.3", "https://dovel.example/df.zip")), false },
        { "user information",
          manifest(entry("1.2.3", "https://me@updates.dovel.example/df.zip")),
          false },
        { "a port", manifest(entry("1.2.3", "https://updates.dovel.example:8443/df.zip")), false },
        { "the default port",
          manifest(entry("1.2.3", "https://updates.dovel.example:443/df.zip")),
          true },
        { "upper-case ZIP",
          manifest(entry("1.2.3", "https://updates.dovel.example/df.ZIP")),
          false },
        { "a query after .zip",
          manifest(entry("1.2.3", "https://updates.dovel.example/df.zip?x=1")),
          true },
        { "a query holding .zip",
          manifest(entry("1.2.3", "https://updates.dovel.example/df?x=.zip")),
          false },
        { "an upper-case host",
          manifest(entry("1.2.3", "https://UPDATES.dovel.example/df.zip")),
          true },
        { "an address that does not parse",
          manifest(entry("1.2.3", "https://updates.dovel.example:99999/df.zip")),
          false },
        { "63 digits", manifest(entry("1.2.3", kUrl, kReleaseDigest.left(63))), false },
        { "65 digits", manifest(entry("1.2.3", kUrl, kReleaseDigest + u'0')), false },
        { "a g", manifest(entry("1.2.3", kUrl, kReleaseDigest.left(63) + u'g')), false },
        { "an upper-case digest", manifest(entry("1.2.3", kUrl, kReleaseDigest.toUpper())), true },
        { "no linux entry", { { "platforms", { { "windows", entry("1.2.3", kUrl) } } } }, false },
        { "root keys only", entry("1.2.3", kUrl), false },
        { "platforms not an object",
          { { "platforms", Json::array({ entry("1.2.3", kUrl) }) } },
          false },
        { "an entry that is no object", manifest("1.2.3"), false },
        { "an array", Json::array({ manifest(entry("1.2.3", kUrl)) }), false },
        { "no url",
          manifest({ { "version", "1.2.3" }, { "sha256", kReleaseDigest.toStdString() } }),
          false },
        { "url at the root only",
          { { "url", kUrl },
            { "platforms",
              { { "linux",
                  { { "version", "1.2.3" }, { "sha256", kReleaseDigest.toStdString() } } } } } },
          false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Going through dump() tests the parser on text as it would arrive. The line break in
        // "1.2.3\n" is escaped on the way out and is a real line break again once parsed.
        const std::optional<Release> release = Release::fromManifest(
            QString::fromStdString(c.manifest.dump()), QStringLiteral("linux"), publicSite());
        EXPECT_EQ(release.has_value(), c.valid);
    }
}

// A missing or null field in the entry takes the root's value, but one of the wrong type refuses
// the whole manifest: notes of 5 give no release, neither with empty notes nor with the root's.
// The address has no such fallback, as the "url at the root only" row above shows.
TEST(Release, VersionAndNotesFallBackToTheRoot)
{
    const struct
    {
        const char *what;
        Json manifest;
        // Empty when the manifest must be refused; the notes of such a row are then never
        // compared.
        std::optional<QString> version;
        QString notes;
    } cases[] = {
        { "the entry's own",
          { { "version", "9.9.9" },
            { "notes", "root" },
            { "platforms",
              { { "linux",
                  { { "version", "1.2.3" },
                    { "url", kUrl },
                    { "sha256", kReleaseDigest.toStdString() },
                    { "notes", "own" } } } } } },
          "1.2.3",
          "own" },
        { "missing in the entry",
          { { "version", "9.9.9" },
            { "notes", "root" },
            { "platforms",
              { { "linux", { { "url", kUrl }, { "sha256", kReleaseDigest.toStdString() } } } } } },
          "9.9.9",
          "root" },
        { "null in the entry",
          { { "version", "9.9.9" },
            { "notes", "root" },
            { "platforms",
              { { "linux",
                  { { "version", nullptr },
                    { "url", kUrl },
                    { "sha256", kReleaseDigest.toStdString() },
                    { "notes", nullptr } } } } } },
          "9.9.9",
          "root" },
        { "no notes anywhere", manifest(entry("1.2.3", kUrl)), "1.2.3", "" },
        { "numeric notes in the entry",
          { { "platforms",
              { { "linux",
                  { { "version", "1.2.3" },
                    { "url", kUrl },
                    { "sha256", kReleaseDigest.toStdString() },
                    { "notes", 5 } } } } } },
          std::nullopt,
          "" },
        { "numeric notes at the root",
          { { "notes", 5 }, { "platforms", { { "linux", entry("1.2.3", kUrl) } } } },
          std::nullopt,
          "" },
        { "no version anywhere",
          manifest({ { "url", kUrl }, { "sha256", kReleaseDigest.toStdString() } }),
          std::nullopt,
          "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Release> release = Release::fromManifest(
            QString::fromStdString(c.manifest.dump()), QStringLiteral("linux"), publicSite());
        // This must be an ASSERT: past it, a release that exists implies an expected version,
        // which the dereference of c.version below relies on.
        ASSERT_EQ(release.has_value(), c.version.has_value());
        if (!release)
            continue;
        EXPECT_EQ(release->version(), *c.version);
        EXPECT_EQ(release->notes(), c.notes);
        // Holds for every accepted row because they all carry kUrl; a row with another address
        // would need its own expected value.
        EXPECT_EQ(release->url(), QUrl(QString::fromStdString(kUrl)));
    }
}

TEST(Release, OnlyMacosTakesTheRootAsItsEntry)
{
    // Version, address and digest sit at the top level with no "platforms" key, and the same text
    // is given to each platform, so only the platform's name can change the result.
    const QString rootOnly = QString::fromStdString(entry("1.2.3", kUrl).dump());
    EXPECT_TRUE(Release::fromManifest(rootOnly, QStringLiteral("macos"), publicSite()));
    for (const char *platform : { "linux", "windows", "ios" })
        EXPECT_FALSE(Release::fromManifest(rootOnly, QString::fromLatin1(platform), publicSite()))
            << platform;
}

TEST(Release, ManifestTextIsCappedAndMustBeJson)
{
    const QString text = QString::fromStdString(manifest(entry("1.2.3", kUrl)).dump());
    // Trailing spaces are legal JSON whitespace, so the padding brings the text to exactly the cap
    // without changing its content. The manifest has to be shorter than the cap for this to work.
    const QString atCap = text + QString(Release::kMaxManifestChars - text.size(), u' ');
    EXPECT_TRUE(Release::fromManifest(atCap, QStringLiteral("linux"), publicSite()));
    // One more space is still the same valid JSON, so the length alone causes the refusal.
    EXPECT_FALSE(Release::fromManifest(atCap + u' ', QStringLiteral("linux"), publicSite()));
    // The first three do not parse; the last three are valid JSON but not objects, and must be
    // refused without an exception escaping.
    for (const char *bad : { "", "not json", "{", "null", "\"text\"", "[]" })
        EXPECT_FALSE(
            Release::fromManifest(QString::fromLatin1(bad), QStringLiteral("linux"), publicSite()))
            << bad;
}

// Parts compare as numbers from the left: 0.21.10 beats 0.21.1 because 10 > 1, and 01.0.0 equals
// 1.0.0. If either side lacks the three-part form the answer is false, so 0.22 is not newer than
// 0.21.1 although 22 > 21.
TEST(Release, VersionsCompareByNumbers)
{
    const struct
    {
        const char *a;
        const char *b;
        bool newer;
    } cases[] = {
        { "0.21.10", "0.21.1", true }, { "0.21.1", "0.21.10", false },
        { "0.21.1", "0.21.1", false }, { "0.20.9", "0.21.1", false },
        { "1.0.0", "0.99.99", true },  { "0.1.1", "0.1.0", true },
        { "01.0.0", "1.0.0", false },  { "0.22", "0.21.1", false },
        { "0.21.2", "0.21", false },   { "1.2.3-beta", "1.2.2", false },
        { "2.0.0", "local", false },   { "2.0.0", "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Release::isNewer(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.newer)
            << c.a << " vs " << c.b;
    // A part past 64 bits cannot be read at all; the check reports that as a failure.
    EXPECT_THROW(
        Release::isNewer(QStringLiteral("0.0.9223372036854775808"), QStringLiteral("0.0.1")),
        std::out_of_range);
    // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit value, so it is still read and
    // compared; one more throws, as above.
    EXPECT_TRUE(
        Release::isNewer(QStringLiteral("0.0.9223372036854775807"), QStringLiteral("0.0.1")));
}

// A loopback setting may carry a port and gets an http feed, while a public host gets https and is
// refused with a port, a path or user information. A trailing space is refused too, not trimmed.
TEST(UpdateSite, SettingsAndTheAddressesTheyAllow)
{
    const struct
    {
        const char *setting;
        const char *feed; // "" when the setting is refused
    } settings[] = {
        { "updates.dovel.example", "https://updates.dovel.example/updates.json" },
        { "127.0.0.1:54321", "http://127.0.0.1:54321/updates.json" },
        { "localhost:8080", "http://localhost:8080/updates.json" },
        { "updates.dovel.example:8443", "" },
        { "updates.dovel.example/x", "" },
        { "me@updates.dovel.example", "" },
        { "", "" },
        { "updates.dovel.example ", "" },
    };
    for (const auto &s : settings) {
        SCOPED_TRACE(s.setting);
        const std::optional<UpdateSite> site
            = UpdateSite::fromSetting(QString::fromLatin1(s.setting));
        // An empty feed string marks a refused setting, so its first character decides whether a
        // site is expected.
        ASSERT_EQ(site.has_value(), *s.feed != '\0');
        if (site) {
            EXPECT_EQ(site->feed().toString(), QString::fromLatin1(s.feed));
        }
    }

    // Dereferenced without a check because the table above holds this same setting, and its ASSERT
    // would already have ended the test had it been refused.
    const UpdateSite loopback = *UpdateSite::fromSetting(QStringLiteral("127.0.0.1:54321"));
    // For a loopback site both http and https pass, but host and port must match as written: an
    // address without a port means 80, not 54321, and localhost does not stand in for 127.0.0.1.
    const struct
    {
        const char *address;
        bool allowed;
    } archives[] = {
        { "http://127.0.0.1:54321/releases/a.zip", true },
        { "https://127.0.0.1:54321/releases/a.zip", true },
        { "http://127.0.0.1:54322/releases/a.zip", false },
        { "http://127.0.0.1/releases/a.zip", false },
        { "http://localhost:54321/releases/a.zip", false },
        { "http://x@127.0.0.1:54321/releases/a.zip", false },
        { "ftp://127.0.0.1:54321/releases/a.zip", false },
    };
    for (const auto &a : archives)
        EXPECT_EQ(loopback.allowsArchive(QUrl(QString::fromLatin1(a.address))), a.allowed)
            << a.address;
}

} // namespace
} // namespace df
