/*
 * Works out texts, lists, layers and positions for the theatre from the values and state it is
 * given, and changes none of them. Party members and the people present are matched by upper-cased
 * id, while risingSpots looks a sender up by the id as it stands. seatWidth and rowLeft are the
 * shared geometry of the row, so a reaction starts over the middle of its sender's seat.
 * panelStart picks a tile size and a spot, then passes them through panelPlace, which keeps the
 * panel inside its area.
 */
#include "watch/theatre_rules.h"

#include "state/app_state.h"
#include "watch/room/watch_center.h"

#include <QEasingCurve>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <numbers>
#include <random>

namespace df::theatre {

QString clockText(Millis time)
{
    // Negative times count as zero and part seconds are cut: 3725900 ms becomes 3725 s, which is 1
    // hour, 62 % 60 = 2 minutes and 5 seconds.
    const qint64 total = std::max<qint64>(time.count(), 0) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 seconds = total % 60;
    const QString ss = QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(ss);
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')))
        .arg(ss);
}

QString nameOf(const AppState &state, const QString &id)
{
    if (const std::optional<api::Profile> person = state.personById(id))
        return state.displayName(*person);
    return QStringLiteral("A friend");
}

QList<api::WatchMember> membersOf(const WatchCenter *center, const RoomReads &room)
{
    const QString partyId = room.party().id.toUpper();
    if (center) {
        const QList<api::WatchParty> &parties = center->parties();
        // Searched from the back, so that of several records for one party the last in the list
        // wins.
        for (auto it = parties.crbegin(); it != parties.crend(); ++it) {
            if (it->id.toUpper() == partyId)
                return it->members;
        }
    }
    return room.party().members;
}

namespace {

QSet<QString> upperIds(const QStringList &ids)
{
    QSet<QString> upper;
    for (const QString &id : ids)
        upper.insert(id.toUpper());
    return upper;
}

} // namespace

QStringList waitingMembers(const QList<api::WatchMember> &members, const QStringList &people)
{
    const QSet<QString> present = upperIds(people);
    QStringList waiting;
    for (const api::WatchMember &member : members) {
        if (!present.contains(member.id.toUpper()))
            waiting.append(member.id);
    }
    return waiting;
}

QString seatsLine(int present, const std::optional<watch::WatchMedia> &media)
{
    if (!media)
        return QStringLiteral("%1 of %2 seats taken").arg(present).arg(kSeats);
    return QStringLiteral("“%1” · %2 of %3 seats").arg(media->title).arg(present).arg(kSeats);
}

QList<api::Profile> inviteCandidates(const QList<api::Profile> &friends,
                                     const QStringList &people,
                                     const QList<api::WatchMember> &members)
{
    // The limit counts the party's members, those still waiting included, not just the people
    // present.
    if (members.size() >= kSeats)
        return {};
    QSet<QString> taken = upperIds(people);
    for (const api::WatchMember &member : members)
        taken.insert(member.id.toUpper());
    QList<api::Profile> candidates;
    for (const api::Profile &person : friends) {
        if (!taken.contains(person.id().toUpper()))
            candidates.append(person);
    }
    return candidates;
}

QString fileTitle(const QString &fileName)
{
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]{2,4}$"));
    static const QRegularExpression separators(QStringLiteral("[._]+"));
    QString title = fileName;
    // The extension goes before the separators, since it is found by its dot. "My.Film_2.mkv"
    // loses ".mkv" and then becomes "My Film 2".
    title.remove(extension);
    title.replace(separators, QStringLiteral(" "));
    return title.trimmed();
}

StageLayers stageLayers(const StageFacts &facts)
{
    // Any of these three takes the stage from both the film and the card.
    const bool special = facts.sharer || facts.kind == watch::MediaKind::stream
        || facts.kind == watch::MediaKind::countdown;
    const bool showingFilm = !special && facts.ready && !facts.needsCopy && facts.kind;
    StageLayers layers;
    // Unlike showingFilm this does not ask for a kind: with a ready player and nothing chosen, the
    // film layer is on while the curtains stay closed and the card shows.
    layers.film = !special && facts.ready && !facts.needsCopy;
    layers.screen = facts.sharer;
    layers.curtainsOpen = showingFilm || facts.sharer;
    layers.stream = !facts.sharer && facts.kind == watch::MediaKind::stream;
    layers.countdown = !facts.sharer && facts.kind == watch::MediaKind::countdown;
    layers.sharingChip = facts.ownShare;
    layers.card = !special && !showingFilm;
    layers.banner = showingFilm && facts.mismatch;
    return layers;
}

SliderSpan sliderSpan(std::optional<Millis> length, Millis position)
{
    const qint64 known = length ? length->count() : 0;
    SliderSpan span;
    // Without a length the top is 1, so the range never collapses to nothing; a position of 5000
    // is then held at 1.
    span.top = known > 0 ? known : 1;
    span.value = std::clamp<qint64>(position.count(), 0, span.top);
    return span;
}

QString gestureFor(const QString &emoji)
{
    static const QMap<QString, QString> gestures {
        { QStringLiteral("❤️"), QStringLiteral("loveyou") },
        { QStringLiteral("😂"), QStringLiteral("laugh") },
        { QStringLiteral("😮"), QStringLiteral("shy") },
        { QStringLiteral("😭"), QStringLiteral("sob") },
        { QStringLiteral("🍿"), QStringLiteral("cookie") },
        { QStringLiteral("👏"), QStringLiteral("applause") },
    };
    return gestures.value(emoji, QStringLiteral("cheer"));
}

double seatWidth(double width, int count)
{
    // The row keeps 24 free in all, and no seat passes the cap. In a width of 624, five seats get
    // 600 / 5 = 120 each, while two would get 300 and are held at 150.
    return std::min((width - 24) / std::max(count, 1), kSeatCap);
}

double rowLeft(double width, int count)
{
    // Centres the capped seats: in a width of 624, two seats of 150 start at (624 - 300) / 2 =
    // 162.
    return (width - std::max(count, 1) * seatWidth(width, count)) / 2;
}

QMap<QString, QString> latestReactions(const QList<RoomReads::FloatingReaction> &reactions)
{
    QMap<QString, QString> latest;
    // A later entry replaces an earlier one from the same sender, so the list has to run from
    // oldest to newest.
    for (const RoomReads::FloatingReaction &reaction : reactions)
        latest[reaction.from] = reaction.emoji;
    return latest;
}

QList<RisingSpot> risingSpots(const QList<RoomReads::FloatingReaction> &reactions,
                              const QStringList &people,
                              int waiting,
                              QSizeF area)
{
    // Must count the seats as Seats::place does, people first and waiting members after, or
    // reactions would rise beside their senders. With one of each in a width of 624, the person's
    // centre is 162 + 75 = 237.
    const int n = int(people.size()) + waiting;
    const double c = seatWidth(area.width(), n);
    const double o = rowLeft(area.width(), n);
    const double rise = std::min(area.height() * 0.55, 300.0);
    QList<RisingSpot> spots;
    // The room keeps at most thirty; a flood never draws more.
    const qsizetype first = std::max<qsizetype>(0, reactions.size() - kMaxRising);
    for (qsizetype i = first; i < reactions.size(); ++i) {
        const RoomReads::FloatingReaction &reaction = reactions[i];
        const qsizetype seat = people.indexOf(reaction.from);
        // A sender who is no longer among the people has no seat to rise from.
        if (seat < 0)
            continue;
        spots.append({ reaction.id, reaction.emoji, (double(seat) + 0.5) * c + o, rise });
    }
    return spots;
}

double driftFor(int seed)
{
    // Seeded afresh on each call, so one seed gives the same drift in each frame. The result lies
    // between -25 and 25.
    std::mt19937 random { std::uint32_t(seed) };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    return (unit(random) - 0.5) * 50;
}

RisingFrame risingFrame(double t, double drift, double rise, bool still)
{
    t = std::clamp(t, 0.0, 1.0);
    const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    RisingFrame frame;
    // One and a half waves, up to 12 to each side, ride on the drift. The wave is back at zero
    // when t is 1, so the reaction ends exactly at its drift.
    frame.sway = still ? 0 : std::sin(3 * std::numbers::pi * t) * 12 + drift * e;
    // Pops from 0.4 to 1.2 in the first 15% of the run; the elastic curve swings past 1.2 on the
    // way before it settles.
    frame.scale = t < 0.15
        ? 0.4 + 0.8 * QEasingCurve(QEasingCurve::OutElastic).valueForProgress(t / 0.15)
        : 1.2;
    // Opaque until 0.7, then fades evenly: at 0.85 half of the last 0.3 has passed and the opacity
    // is 0.5.
    frame.opacity = t <= 0.7 ? 1 : std::clamp(1 - (t - 0.7) / 0.3, 0.0, 1.0);
    frame.lift = e * rise;
    return frame;
}

QList<CamTileSpec> camTiles(const RoomReads &room)
{
    QList<CamTileSpec> tiles;
    const QStringList people = room.people();
    for (const QString &id : people) {
        const bool own = id == room.me();
        const watch::CallLink link = own ? watch::CallLink::connected : room.linkTo(id);
        const bool soundMissing
            = !own && link == watch::CallLink::connected && room.soundMissing(id);
        const RoomReads::Av av = room.avOf(id);
        std::optional<CallView> view;
        if (av.cam && !av.screen)
            view = room.cameraOf(id);
        // With no picture, a tile is worth showing only to report trouble: a friend's link that is
        // not connected, or sound that is missing. The user's own entry needs a picture.
        if (!view && (own || (link == watch::CallLink::connected && !soundMissing)))
            continue;
        // A picture still comes over a link that brings no sound.
        if (link != watch::CallLink::connected)
            view.reset();
        tiles.append({ id, view, !av.mic, link, soundMissing });
    }
    return tiles;
}

QPointF panelPlace(std::optional<QPointF> stored, QSizeF area, int tile, int count)
{
    // Each tile takes 8 more than its size and the panel 40 more in height. Two tiles of 200 need
    // 216 by 456, so in an area of 1000 by 600 the top edge can go no lower than 144.
    const double panel = tile + 16;
    QPointF place = stored.value_or(QPointF(area.width() - panel - 16, 44));
    const double tall = std::min(count * (tile + 8) + 40.0, area.height());
    place.setX(std::clamp(place.x(), 0.0, std::max(0.0, area.width() - panel)));
    // The inner max keeps the upper bound from falling below zero, which clamp does not allow,
    // when the area is smaller than the panel.
    place.setY(std::clamp(place.y(), 0.0, std::max(0.0, area.height() - tall)));
    return place;
}

PanelStart panelStart(QSizeF area, int count, QRectF frame, double controlsTop)
{
    for (const int index : { 1, 0 }) {
        const int tile = kTileSizes[index];
        const double panel = tile + 16;
        const double tall = std::min(count * (tile + 8) + 40.0, area.height());
        QPointF place(area.width() - panel - 16, 44);
        // Where the picture reaches into the margin, the panel shares what is left beside it.
        const double beside = area.width() - frame.right();
        // With an area 1000 wide and a picture ending at 780, the 216 panel would start at 768 and
        // overlap. The 220 beside the picture is enough, so it is centred there at 782.
        if (place.x() < frame.right() && beside >= panel)
            place.setX(frame.right() + (beside - panel) / 2);
        if (place.y() + tall > controlsTop)
            place.setY(std::max(0.0, controlsTop - tall));
        place = panelPlace(place, area, tile, count);
        // Judged after panelPlace, which may have moved the panel. The smallest size is taken
        // whether it is clear or not, since there is nothing smaller to try.
        const bool clear = place.x() >= frame.right() && place.y() + tall <= controlsTop;
        if (clear || index == 0)
            return { index, place };
    }
    return {};
}

} // namespace df::theatre
