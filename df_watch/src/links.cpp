// Which addresses a player may open, and which streaming service hosts one. A received link is
// opened by every peer's player, so a peer must not be able to point the others at their own
// machine or their home network.

#include "df_watch/room_records.h"

#include <QStringList>
#include <QUrl>
#include <array>

namespace df::watch {

namespace {

constexpr qsizetype kMaxLinkLength = 2000;

// One part of an IPv4 address as the system's resolvers read it: decimal, octal with a leading
// 0, or hexadecimal with 0x. Nothing when the part is not a number or passes `limit`.
std::optional<quint64> addressPart(const QString &part, quint64 limit)
{
    if (part.isEmpty())
        return std::nullopt;
    int base = 10;
    QString digits = part;
    if (part.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        digits = part.mid(2);
        if (digits.isEmpty()) // "0x" alone reads as zero
            return 0;
    } else if (part.size() > 1 && part.startsWith(u'0')) {
        base = 8;
        digits = part.mid(1);
    }
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, base);
    if (!ok || value > limit)
        return std::nullopt;
    return value;
}

// The address a host of one to four numeric parts stands for ("127.1", "2130706433",
// "0x7f.0.0.1" all reach 127.0.0.1): the last part fills the bytes the others leave.
std::optional<std::array<quint64, 4>> numericAddress(const QString &host)
{
    const QStringList parts = host.split(u'.');
    if (parts.size() > 4)
        return std::nullopt;
    quint32 address = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const quint64 limit = last ? (quint64(1) << (8 * (4 - i))) - 1 : 255;
        const auto value = addressPart(parts[i], limit);
        if (!value)
            return std::nullopt;
        address |= last ? quint32(*value) : quint32(*value) << (8 * (3 - i));
    }
    return std::array<quint64, 4> {
        address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff, address & 0xff
    };
}

// A host made of digits and dots only, or whose last label reads as a number: no registered
// name looks like that, so such a host is an address or nothing.
bool looksNumeric(const QString &host)
{
    const QString lastLabel = host.section(u'.', -1);
    return addressPart(lastLabel, ~quint64(0)).has_value();
}

bool isPrivate(const std::array<quint64, 4> &quad)
{
    const quint64 a = quad[0];
    const quint64 b = quad[1];
    return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254)
        || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

struct StreamingDomain
{
    const char16_t *domain;
    const char16_t *name;
};

constexpr std::array<StreamingDomain, 16> kStreamingDomains { {
    { u"netflix.com", u"Netflix" },
    { u"primevideo.com", u"Prime Video" },
    { u"amazon.com", u"Prime Video" },
    { u"amazon.in", u"Prime Video" },
    { u"amazon.co.uk", u"Prime Video" },
    { u"hotstar.com", u"JioHotstar" },
    { u"jiocinema.com", u"JioCinema" },
    { u"youtube.com", u"YouTube" },
    { u"disneyplus.com", u"Disney+" },
    { u"zee5.com", u"ZEE5" },
    { u"sonyliv.com", u"SonyLIV" },
    { u"max.com", u"Max" },
    { u"hulu.com", u"Hulu" },
    { u"tv.apple.com", u"Apple TV+" },
    { u"mubi.com", u"MUBI" },
    { u"crunchyroll.com", u"Crunchyroll" },
} };

} // namespace

bool isPlayableLink(const QString &text)
{
    if (text.size() > kMaxLinkLength)
        return false;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return false;

    QString host = url.host().toLower();
    if (host.contains(u':')) // an IPv6 literal
        return false;
    // "localhost." is the same host as "localhost": one trailing dot goes before the checks.
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty() || host == u"localhost" || host.endsWith(u".localhost")
        || host.endsWith(u".local") || host.endsWith(u".internal"))
        return false;
    if (looksNumeric(host)) {
        const auto quad = numericAddress(host);
        return quad && !isPrivate(*quad);
    }
    return true;
}

std::optional<QString> streamingService(const QString &address)
{
    const QString host = QUrl(address).host().toLower();
    if (host.isEmpty())
        return std::nullopt;
    for (const StreamingDomain &row : kStreamingDomains) {
        const QString domain = QString::fromUtf16(row.domain);
        if (host == domain || host.endsWith(u'.' + domain))
            return QString::fromUtf16(row.name);
    }
    return std::nullopt;
}

} // namespace df::watch
