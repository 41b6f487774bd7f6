/*
 * Checks two judgments about an address: whether the player may open it, and which streaming
 * service it belongs to. Both take plain text and are driven by tables of independent rows, with
 * the address printed when a row fails. The link rows work inward from the scheme to the host and
 * then to the ways a numeric host can be written. A separate test pins the length limit, because
 * it depends on whether trimming comes first.
 */
#include <df_testkit/testkit.h>
#include <df_watch/room_records.h>

using namespace df::watch;

namespace {

struct LinkRow
{
    QString link;
    bool playable;
};

// A link needs the https scheme in any letter case, a host and no user name. Names and numbers
// that lead to the own machine or a private network are refused, and so are the bracketed IPv6
// hosts listed.
TEST(PlayableLink, OpensOnlyPublicHttpsAddresses)
{
    const LinkRow rows[] = {
        { "https://films.example/trip.mp4", true },
        { "https://films.example:8443/trip.mp4", true },
        { "  https://films.example/trip.mp4\n", true },
        { "HTTPS://films.example/a", true },
        { "http://films.example/trip.mp4", false },
        { "ftp://films.example/trip.mp4", false },
        { "films.example/trip.mp4", false },
        { "https:///trip.mp4", false },
        { "https://ann@films.example/trip.mp4", false },
        { "https://ann:pw@films.example/trip.mp4", false },
        { "https://localhost/a", false },
        { "https://LOCALHOST/a", false },
        { "https://tv.local/a", false },
        { "https://db.internal/a", false },
        { "https://10.1.2.3/a", false },
        { "https://172.20.0.1/a", false },
        { "https://172.16.0.1/a", false },
        { "https://172.31.255.255/a", false },
        { "https://192.168.1.5/a", false },
        { "https://169.254.1.1/a", false },
        { "https://127.0.0.1/a", false },
        { "https://0.1.2.3/a", false },
        { "https://172.32.0.1/a", true },
        { "https://172.15.0.1/a", true },
        { "https://169.253.1.1/a", true },
        { "https://8.8.8.8/a", true },
        { "https://[::1]/a", false },
        { "https://[2001:db8::1]/a", false },
        // One trailing dot names the same host.
        { "https://localhost./a", false },
        { "https://127.0.0.1./a", false },
        { "https://tv.local./a", false },
        { "https://films.example./a", true },
        // Many desktops resolve every .localhost name to loopback.
        { "https://x.localhost/a", false },
        { "https://a.b.localhost./a", false },
        { "https://notlocalhost.example/a", true },
        // Shorter and other-base forms of loopback and private addresses.
        { "https://127.1/a", false },
        { "https://2130706433/a", false },
        { "https://0x7f.0.0.1/a", false },
        { "https://0x7f000001/a", false },
        { "https://0177.0.0.1/a", false },
        { "https://10.65535/a", false },
        { "https://192.168.257/a", false },
        { "https://134744072/a", true }, // 8.8.8.8
        // Numbers too large for any address, and too large for 64 bits, answer without failing.
        { "https://300.1.2.3/a", false },
        { "https://99999999999999999999999.1.1.1/a", false },
        { "https://1.2.3.4.5/a", false },
        { "https://films.123/a", false },
    };
    for (const LinkRow &row : rows)
        EXPECT_EQ(isPlayableLink(row.link), row.playable) << row.link.toStdString();
}

TEST(PlayableLink, CountsLengthBeforeTrimming)
{
    const QString base = "https://films.example/";
    // The base has 22 characters, so 1978 letters bring the link to exactly 2000, the longest one
    // accepted.
    const QString fits = base + QString(2000 - base.size(), u'a');
    EXPECT_TRUE(isPlayableLink(fits));
    EXPECT_FALSE(isPlayableLink(fits + u'a'));
    // The table above accepts a link with spaces around it, so only the length can refuse this
    // one. Trimming first would leave 2000 characters and let it through.
    EXPECT_FALSE(isPlayableLink(u' ' + fits)) << "2001 characters with the space";
}

TEST(StreamingService, NamesADomainAndItsSubdomainsOnly)
{
    // A service matches its own domain or a name that ends in a dot and that domain, in any letter
    // case. Comparing bare endings would accept notnetflix.com, and searching anywhere in the host
    // would accept netflix.com.evil.example. One service may have several domains, and a domain
    // may count only below a certain subdomain, as tv.apple.com does while apple.com does not.
    const std::pair<QString, std::optional<QString>> rows[] = {
        { "https://netflix.com/watch/1", "Netflix" },
        { "https://www.NETFLIX.com/watch/1", "Netflix" },
        { "https://notnetflix.com/watch/1", std::nullopt },
        { "https://netflix.com.evil.example/", std::nullopt },
        { "https://www.primevideo.com/detail/1", "Prime Video" },
        { "https://www.amazon.co.uk/gp/video/1", "Prime Video" },
        { "https://tv.apple.com/show/1", "Apple TV+" },
        { "https://apple.com/tv", std::nullopt },
        { "https://m.youtube.com/watch?v=1", "YouTube" },
        { "https://www.crunchyroll.com/watch/1", "Crunchyroll" },
        { "https://films.example/a", std::nullopt },
        { "not an address", std::nullopt },
        { "", std::nullopt },
    };
    // Text that is no address, or is empty, gives no name instead of an error.
    for (const auto &[address, name] : rows)
        EXPECT_EQ(streamingService(address), name) << address.toStdString();
}

} // namespace
