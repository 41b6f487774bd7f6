#pragma once
// The theatre's decisions, apart from its widgets: what the top bar says, whom the invite menu
// offers, which layers the stage shows, where seats, reactions and camera tiles go. Each is a
// function of what it is given, so it can be checked alone.

#include "watch/room/room_reads.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <optional>

namespace df {

class AppState;
class WatchCenter;

namespace theatre {

// Five seats a room: the host and up to four friends.
inline constexpr int kSeats = 5;
inline constexpr double kSeatCap = 150;
inline constexpr int kMaxRising = 30;

// "0:00", "1:05", "1:02:05".
QString clockText(Millis time);

// A person's display name, or "A friend" when nobody with that id is known.
QString nameOf(const AppState &state, const QString &id);

// The room party's members as the centre heard last: its newest party record for the room's
// party, else the room's own record, which is fixed when the room is made.
QList<api::WatchMember> membersOf(const WatchCenter *center, const RoomReads &room);
// Members not among `people` (ids compared upper-cased), in the party's order.
QStringList waitingMembers(const QList<api::WatchMember> &members, const QStringList &people);

// The muted line under "Vezor".
QString seatsLine(int present, const std::optional<watch::WatchMedia> &media);
// Friends the user may invite now, in snapshot order; empty when the party is full.
QList<api::Profile> inviteCandidates(const QList<api::Profile> &friends,
                                     const QStringList &people,
                                     const QList<api::WatchMember> &members);

// The title a chosen file gets from its name.
QString fileTitle(const QString &fileName);

struct StageFacts
{
    bool sharer = false; // a friend shares a screen
    std::optional<watch::MediaKind> kind; // none until something is chosen
    bool ready = false; // the current player is ready
    bool needsCopy = false;
    bool ownShare = false; // the user shares a screen
    bool mismatch = false;
};

struct StageLayers
{
    bool film = false;
    bool screen = false;
    bool curtainsOpen = false;
    bool stream = false;
    bool countdown = false;
    bool sharingChip = false;
    bool card = false;
    bool banner = false;
    bool operator==(const StageLayers &) const = default;
};

StageLayers stageLayers(const StageFacts &facts);

// The slider's range and value, in ms: 0 to the length (0 to 1 without one), the value clamped.
struct SliderSpan
{
    qint64 top = 1;
    qint64 value = 0;
};
SliderSpan sliderSpan(std::optional<Millis> length, Millis position);

// The gesture a character acts out for a reaction.
QString gestureFor(const QString &emoji);

// Width of one seat of `count` in a band `width` wide, and the left edge of the row.
double seatWidth(double width, int count);
double rowLeft(double width, int count);

// The newest reaction of each sender.
QMap<QString, QString> latestReactions(const QList<RoomReads::FloatingReaction> &reactions);

// One rising reaction: where it starts and what it shows.
struct RisingSpot
{
    int id = 0;
    QString emoji;
    double centreX = 0;
    double rise = 0;
};
QList<RisingSpot> risingSpots(const QList<RoomReads::FloatingReaction> &reactions,
                              const QStringList &people,
                              int waiting,
                              QSizeF area);

// One frame of a rising reaction at `t` (0 to 1).
struct RisingFrame
{
    double sway = 0;
    double scale = 1;
    double opacity = 1;
    double lift = 0; // above the base, 0 to the rise height
};
double driftFor(int seed);
RisingFrame risingFrame(double t, double drift, double rise, bool still);

struct CamTileSpec
{
    QString id;
    std::optional<CallView> view;
    bool muted = false;
    watch::CallLink link = watch::CallLink::connected;
    // Up, but their sound does not come though their microphone is on.
    bool soundMissing = false;
    bool operator==(const CamTileSpec &) const = default;
};
QList<CamTileSpec> camTiles(const RoomReads &room);

inline constexpr int kTileSizes[] = { 140, 200, 270 };
// Where the camera panel goes in an area `area`, for tiles of `tile` and `count` tiles.
QPointF panelPlace(std::optional<QPointF> stored, QSizeF area, int tile, int count);

// The camera panel's first place and size, before any drag or tap on its size button: the middle
// size, 16 from the right and 44 from the top, unless that panel would lie over `frame` (the
// stage's picture) or reach below `controlsTop` (the control row), both in the panel's area; then
// the smallest size, as high as keeps it above the controls where it can.
struct PanelStart
{
    int sizeIndex = 1;
    QPointF place;
};
PanelStart panelStart(QSizeF area, int count, QRectF frame, double controlsTop);

} // namespace theatre
} // namespace df
