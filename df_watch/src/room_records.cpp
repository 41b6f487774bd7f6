/*
 * Reads and writes the room's playback and media records as JSON, and decides which of two records
 * stands. Each fromJson checks the required fields first and gives nothing if one is absent, of
 * the wrong type or out of range, while a bad optional field is merely left out. Accepted records
 * are then ranked through isNewerThan by sequence number and author, so peers holding the same
 * records settle on the same one. The number readers at the end apply the same 2^53 limit to
 * single JSON values.
 */
#include "df_watch/room_records.h"

#include <cmath>
#include <cstdint>
#include <df_core/text.h>
#include <df_watch/wire_names.h>

namespace df::watch {

namespace {

// A peer's number as a double, or nothing when it is not a number at all.
std::optional<double> number(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// A number that may become an integer: finite and within ±2^53.
bool exact(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kExactLimit;
}

std::optional<QString> text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Sequence numbers outrank by number, then by author.
bool outranks(qint64 seq, const QString &by, qint64 otherSeq, const QString &otherBy)
{
    // (8, "a") beats (7, "b"), which beats (7, "a"). A record never outranks an equal one, so a
    // repeat is not taken as news.
    if (seq != otherSeq)
        return seq > otherSeq;
    return by > otherBy;
}

// Each MediaKind needs a row here: wireNameOf treats a value without one as unreachable.
constexpr WireName<MediaKind> kKindNames[] = {
    { MediaKind::file, "file" },
    { MediaKind::link, "link" },
    { MediaKind::stream, "stream" },
    { MediaKind::countdown, "countdown" },
};

// Halves away from zero, as std::llround does; only called on checked values.
qint64 rounded(double value)
{
    return std::llround(value);
}

} // namespace

Json Playback::toJson() const
{
    Json json { { "playing", playing },
                { "pos", position.count() },
                { "at", at },
                { "seq", seq },
                { "by", by.toStdString() } };
    // The usual rate is left off the wire; fromJson then keeps the default of a new Playback.
    if (rate != 1.0)
        json["rate"] = rate;
    return json;
}

std::optional<Playback> Playback::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto pos = number(json, "pos");
    const auto at = number(json, "at");
    const auto seq = number(json, "seq");
    const auto by = text(json, "by");
    const auto playing = json.find("playing");
    if (!pos || !at || !seq || !by || playing == json.end() || !playing->is_boolean())
        return std::nullopt;
    if (!exact(*at) || !exact(*seq) || *seq > kSeqLimit)
        return std::nullopt;
    Playback state;
    state.playing = playing->get<bool>();
    // Clamped as a double first: a huge position must not reach the integer conversion.
    state.position = Millis(rounded(std::clamp(*pos, 0.0, double(kMaxPosition))));
    state.at = rounded(*at);
    // Truncated, not rounded: 7.9 becomes 7, so a number that passed the limit cannot be lifted
    // above it.
    state.seq = qint64(std::trunc(*seq));
    state.by = *by;
    // A rate outside 0.25 to 4 is ignored and the rest of the record still counts.
    if (const auto rate = number(json, "rate"); rate && *rate >= 0.25 && *rate <= 4.0)
        state.rate = *rate;
    return state;
}

Millis Playback::positionAt(qint64 serverMs) const
{
    if (!playing)
        return position;
    // With position 60000, at 1000 and rate 1.5, asking at 5000 gives 60000 + 6000 = 66000. A
    // record whose `at` lies ahead, as in a countdown, gives a negative elapsed time and stays at
    // its position. The film's length is not known here, so the result can run past the end.
    const qint64 elapsed = std::llround(double(serverMs - at) * rate);
    return position + Millis(std::max<qint64>(elapsed, 0));
}

bool Playback::isNewerThan(const std::optional<Playback> &other) const
{
    return !other || outranks(seq, by, other->seq, other->by);
}

QString WatchMedia::shownTitle(const QString &title)
{
    // The cut comes first, so characters removed afterwards shorten the title and pull no later
    // text in.
    return withoutDirectionControls(cutToUtf16(title, kMaxTitleUnits));
}

std::optional<QString> WatchMedia::service() const
{
    return url ? streamingService(*url) : std::nullopt;
}

Json WatchMedia::toJson() const
{
    Json json { { "kind", wireNameOf<MediaKind>(kKindNames, kind) },
                { "title", title.toStdString() } };
    if (length)
        json["dur"] = length->count();
    if (url)
        json["url"] = url->toStdString();
    json["seq"] = seq;
    json["by"] = by.toStdString();
    return json;
}

std::optional<WatchMedia> WatchMedia::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto kindText = text(json, "kind");
    // An unknown kind leaves this empty, and the whole record is refused below.
    const auto kind = kindText ? valueNamed<MediaKind>(kKindNames, *kindText) : std::nullopt;
    const auto title = text(json, "title");
    const auto seq = number(json, "seq");
    const auto by = text(json, "by");
    if (!kind || !title || !seq || !by)
        return std::nullopt;
    if (!exact(*seq) || *seq > kSeqLimit)
        return std::nullopt;
    std::optional<QString> url = text(json, "url");
    // An address that may not be opened is dropped here; that refuses a link or stream, but a file
    // or countdown survives without it.
    if (url && !isPlayableLink(*url))
        url.reset();
    const bool addressed = *kind == MediaKind::link || *kind == MediaKind::stream;
    if (addressed && !url)
        return std::nullopt;

    WatchMedia media;
    media.kind = *kind;
    media.title = shownTitle(*title);
    if (const auto dur = number(json, "dur"); dur && exact(*dur) && *dur > 0)
        media.length = Millis(rounded(*dur));
    // A file or countdown carries no address, even if a playable one was sent.
    if (addressed)
        media.url = url;
    media.seq = qint64(std::trunc(*seq));
    media.by = *by;
    return media;
}

bool WatchMedia::isNewerThan(const std::optional<WatchMedia> &other) const
{
    return !other || outranks(seq, by, other->seq, other->by);
}

bool WatchMedia::sameLengthAs(std::optional<Millis> copyLength) const
{
    // An unknown length counts as a match. Zero is tested too, since a `dur` of 0.4 passes
    // fromJson and rounds to 0.
    if (!copyLength || !length || *length <= Millis(0))
        return true;
    // Five seconds either way still match: 7200000 and 7205000 do, 7205001 does not.
    return std::llabs((*copyLength - *length).count()) <= 5000;
}

const std::array<QString, 6> &reactions()
{
    static const std::array<QString, 6> all {
        QStringLiteral("\u2764\uFE0F"), // red heart, with the emoji variation selector
        QString::fromUcs4(U"\U0001F602"), // tears of joy
        QString::fromUcs4(U"\U0001F62E"), // open mouth
        QString::fromUcs4(U"\U0001F62D"), // loudly crying
        QString::fromUcs4(U"\U0001F37F"), // popcorn
        QString::fromUcs4(U"\U0001F44F"), // clapping hands
    };
    return all;
}

bool isReaction(const QString &text)
{
    const auto &all = reactions();
    // Whole strings are compared, so a heart sent without its variation selector is refused.
    return std::find(all.begin(), all.end(), text) != all.end();
}

bool shouldCall(const QString &me, const QString &peer)
{
    // QString orders by UTF-16 code units, as both peers must agree.
    return me < peer;
}

std::optional<qint64> wholeNumber(const Json &value)
{
    // Integers are judged as written: 2^53 + 1 would round onto the limit as a double.
    constexpr auto limit = qint64(kExactLimit);
    // Unsigned goes first because is_number_integer() is true for it as well: 2^64 - 1 read as
    // signed would become -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= std::uint64_t(limit) ? std::optional(qint64(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= -limit && number <= limit ? std::optional(qint64(number)) : std::nullopt;
    }
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!exact(number))
        return std::nullopt;
    // Fractions are cut toward zero: 7.9 gives 7 and -7.9 gives -7.
    return qint64(std::trunc(number));
}

// Anything unusable, negative values included, becomes zero, so a caller cannot tell it from a
// real 0. Fractions are rounded here, unlike in wholeNumber: 1500.5 gives 1501.
Millis millisFrom(const Json &value)
{
    if (value.is_number_integer()) {
        const std::optional<qint64> whole = wholeNumber(value);
        return whole && *whole >= 0 ? Millis(*whole) : Millis(0);
    }
    if (!value.is_number())
        return Millis(0);
    const double number = value.get<double>();
    if (!exact(number) || number < 0)
        return Millis(0);
    return Millis(rounded(number));
}

} // namespace df::watch
