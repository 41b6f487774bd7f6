#pragma once
// What one snapshot from the relay changes in the central state: which moments arrived just now,
// which arrived while the app was closed, which spark shows to queue and where the last-moment
// mark moves. Kept apart from AppState so that a merge either applies whole or not at all.

#include <QList>
#include <QSet>
#include <QString>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <functional>
#include <optional>
#include <utility>

namespace df {

// One queued spark show; the spark player reads all four.
struct SparkShow
{
    Spark spark;
    QString text; // the moment's own text, empty when it had none
    api::Profile sender; // whose avatar the scene shows
    bool partner = false; // the moment's tone was "partner"
    // Given when the show is queued, unique for the run: two equal shows are still two shows.
    quint64 id = 0;
};

// Upper-cased sender id to that sender's missed moments (oldest first), in order of first miss.
using MissedMoments = QList<std::pair<QString, QList<api::Moment>>>;

// What the merges of one sign-in remember between snapshots.
struct MergeMemory
{
    QSet<QString> seenIds; // moment ids exactly as received
    MissedMoments missed;
    bool firstMerge = true;
};

struct Arrival
{
    api::Moment moment;
    api::Profile sender;
};

// A moment the chat stage acts out, with a mark that moves each time the state counts one new:
// the same moment replayed is new again.
struct FreshMoment
{
    api::Moment moment;
    quint64 mark = 0;
};

struct MergeOutcome
{
    QList<Arrival> arrivals; // in the order received
    // Every moment seen for the first time after catching up, either way, paused or not.
    QList<api::Moment> fresh;
    QList<SparkShow> shows;
    std::optional<double> mark; // the new last-moment mark, when it moves
};

// Merges `snapshot` into `memory`. `live` is false for the first snapshot of a sign-in. `stored`
// is the user's last-moment mark (0 when none), `now` the present in seconds since the epoch.
// `sparksAllowed` may be empty (allowed).
MergeOutcome mergeSnapshot(const api::Snapshot &snapshot,
                           bool live,
                           double stored,
                           double now,
                           const Catalogue &catalogue,
                           const std::function<bool()> &sparksAllowed,
                           MergeMemory &memory);

// Person and circle ids are the same when equal upper-cased; a null id matches nothing.
bool sameId(const QString &a, const QString &b);

// The last person among the snapshot's friends and then its circle people with this id.
std::optional<api::Profile> lastPersonWithId(const api::Snapshot &snapshot, const QString &id);

// The show a moment from `sender` brings: only when its "surprise" names a catalogue spark and
// sparks are allowed.
std::optional<SparkShow> showFor(const api::Moment &moment,
                                 const api::Profile &sender,
                                 const Catalogue &catalogue,
                                 const std::function<bool()> &sparksAllowed);

} // namespace df
