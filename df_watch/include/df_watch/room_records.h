#pragma once
// What a watch room shares: the playback state and the chosen media, both immutable and ordered
// by sequence number with ties to the larger author id, the six reactions, the events the sync
// engine reports, and the checks on links and peer ids every peer runs on what it receives.

#include <QString>
#include <array>
#include <df_core/clock.h>
#include <df_core/json_limits.h>
#include <optional>
#include <variant>

namespace df::watch {

// Numbers from peers become integers only inside this range; beyond it a double is no longer an
// exact integer and the conversion would be undefined.
inline constexpr double kExactLimit = 9007199254740992.0; // 2^53
// A sequence number must leave the counter room to grow, or every later change would overflow.
inline constexpr double kSeqLimit = 4503599627370496.0; // 2^52
// The furthest a film position may lie.
inline constexpr qint64 kMaxPosition = 1099511627776; // 2^40 ms

// What plays and where: `position` held at server time `at` (ms since the epoch).
struct Playback
{
    bool playing = false;
    Millis position { 0 };
    qint64 at = 0;
    qint64 seq = 0;
    QString by;
    double rate = 1.0;

    Json toJson() const;
    // Nothing when the value is not a usable state.
    static std::optional<Playback> fromJson(const Json &json);
    // The film position at server time `serverMs`; a state that starts in the future stays put.
    Millis positionAt(qint64 serverMs) const;
    bool isNewerThan(const std::optional<Playback> &other) const;
    bool operator==(const Playback &) const = default;
};

// What a room can watch: a film each peer holds a copy of, a link every peer plays in the app, a
// film on a streaming site in the browser, or something outside the app counted in together.
enum class MediaKind { file, link, stream, countdown };

// What the room watches.
struct WatchMedia
{
    MediaKind kind = MediaKind::file;
    QString title;
    std::optional<Millis> length; // when known
    std::optional<QString> url; // only for links and streams
    qint64 seq = 0;
    QString by;

    static constexpr qsizetype kMaxTitleUnits = 120;
    // A title as every screen of the room shows it, whoever gave it: cut to kMaxTitleUnits and
    // never turned around.
    static QString shownTitle(const QString &title);

    bool isFile() const { return kind == MediaKind::file; }
    bool isLink() const { return kind == MediaKind::link; }
    bool isStream() const { return kind == MediaKind::stream; }
    bool isCountdown() const { return kind == MediaKind::countdown; }
    // The streaming service's name for `url`, when there is one.
    std::optional<QString> service() const;

    Json toJson() const;
    static std::optional<WatchMedia> fromJson(const Json &json);
    bool isNewerThan(const std::optional<WatchMedia> &other) const;
    // Whether a copy `copyLength` long fits the chosen film (within 5 s, or when a length is
    // unknown).
    bool sameLengthAs(std::optional<Millis> copyLength) const;
    bool operator==(const WatchMedia &) const = default;
};

// The six reactions, in the order the controls show them.
const std::array<QString, 6> &reactions();
bool isReaction(const QString &text);

// Whether a typed or received address may be opened by a player: https, a public host, no user
// name, at most 2000 characters.
bool isPlayableLink(const QString &text);
// The display name of the streaming service hosting `address`, when it is one we know.
std::optional<QString> streamingService(const QString &address);
// Whether this side offers the call to `peer`: exactly one of two distinct ids does.
bool shouldCall(const QString &me, const QString &peer);

// A peer's number as a whole number: finite and within ±2^53, cut toward zero. Nothing for
// anything else, so a huge value never reaches the integer conversion.
std::optional<qint64> wholeNumber(const Json &value);
// A peer's milliseconds: a finite number from 0 to 2^53, to the nearest whole millisecond (halves
// upward). Zero for anything else.
Millis millisFrom(const Json &value);

// Events the sync engine reports to its room.
struct PlaybackChanged
{
    // The shared state before (none at first) and after the change.
    std::optional<Playback> before;
    Playback now;

    bool startedOrStopped() const { return !before || before->playing != now.playing; }
    bool operator==(const PlaybackChanged &) const = default;
};
struct MediaChosen
{
    WatchMedia media;
    bool operator==(const MediaChosen &) const = default;
};
struct Reaction
{
    QString from;
    QString emoji;
    bool operator==(const Reaction &) const = default;
};
struct AvChanged
{
    QString from;
    bool mic = false;
    bool cam = false;
    bool screen = false;
    // They came back and ask for everyone's switches again.
    bool asks = false;
    bool operator==(const AvChanged &) const = default;
};
struct CallSignal
{
    QString from;
    Json payload; // the call's own message, read by the call
    bool operator==(const CallSignal &) const = default;
};
struct PeerLeft
{
    QString from;
    // They said goodbye; otherwise their seat went, which the service may give back.
    bool saidBye = false;
    bool operator==(const PeerLeft &) const = default;
};
// What a person does to the film for everyone.
enum class OwnAct { play, pause, seek };
// An act the person made while the room's link is out has not reached the others yet; it will
// once the link is back.
struct ActNotShared
{
    OwnAct act = OwnAct::play;
    bool operator==(const ActNotShared &) const = default;
};
using WatchEvent = std::
    variant<PlaybackChanged, MediaChosen, Reaction, AvChanged, CallSignal, PeerLeft, ActNotShared>;

enum class RoomStatus { joining, live, failed, left };
enum class CallLink { connecting, connected, failed };

} // namespace df::watch
