/*
 * Compares each snapshot with what the sign-in already remembers and sorts its moments into missed
 * ones, kept in the caller's memory, and arrivals with their shows, returned in the outcome. The
 * first merge only catches up; later ones report new moments. People are matched without regard to
 * letter case, moment ids exactly. The same memory has to go into each merge of a sign-in, or old
 * moments would count as new.
 */
#include "snapshot_merge.h"

#include <algorithm>

namespace df {
namespace {

// Expects the sender already upper-cased, since ids are compared exactly here. The returned
// reference points into the list, so use it before another sender is appended.
QList<api::Moment> &missedFrom(MissedMoments &missed, const QString &sender)
{
    for (auto &[id, moments] : missed) {
        if (id == sender)
            return moments;
    }
    missed.append({ sender, {} });
    return missed.last().second;
}

} // namespace

bool sameId(const QString &a, const QString &b)
{
    // Two null strings compare equal in Qt, so without these checks one missing id would match
    // another.
    return !a.isNull() && !b.isNull() && a.toUpper() == b.toUpper();
}

std::optional<api::Profile> lastPersonWithId(const api::Snapshot &snapshot, const QString &id)
{
    // There is no early return: a later match overwrites an earlier one, so a circle's copy beats
    // the friend's.
    std::optional<api::Profile> found;
    for (const QList<api::Profile> *people : { &snapshot.connections, &snapshot.groupPeople }) {
        for (const api::Profile &person : *people) {
            if (sameId(person.id(), id))
                found = person;
        }
    }
    return found;
}

std::optional<SparkShow> showFor(const api::Moment &moment,
                                 const api::Profile &sender,
                                 const Catalogue &catalogue,
                                 const std::function<bool()> &sparksAllowed)
{
    const std::optional<QString> sparkId = moment.spark();
    if (!sparkId)
        return std::nullopt;
    std::optional<Spark> spark = catalogue.spark(*sparkId);
    if (!spark || (sparksAllowed && !sparksAllowed()))
        return std::nullopt;
    return SparkShow { std::move(*spark), moment.text(), sender, moment.partnerTone() };
}

MergeOutcome mergeSnapshot(const api::Snapshot &snapshot,
                           bool live,
                           double stored,
                           double now,
                           const Catalogue &catalogue,
                           const std::function<bool()> &sparksAllowed,
                           MergeMemory &memory)
{
    MergeOutcome outcome;
    const QString me = snapshot.profile.id();
    const bool paused = snapshot.profile.paused();
    // Only the first snapshot of a sign-in can hold moments that came while the app was closed.
    const bool catchingUp = !live || memory.firstMerge;
    // Starting at the stored mark keeps it from moving back: with 300 stored, a moment dated 160
    // changes nothing.
    double newest = stored;

    for (const api::Moment &moment : snapshot.moments) {
        const QString sender = moment.sender();
        const bool toMe = sameId(moment.recipient(), me) && !sameId(sender, me);
        const double date = moment.date();
        // Runs ahead of the seen and paused checks, so those moments move the mark too.
        if (toMe && date > newest)
            newest = date;

        const QString id = moment.id();
        const bool seen = memory.seenIds.contains(id);
        if (!seen && toMe && catchingUp && stored > 0 && date > stored && !paused)
            missedFrom(memory.missed, sender.toUpper()).append(moment);
        // Remembered even when paused or from an unknown sender, so the same moment cannot arrive
        // in a later merge.
        memory.seenIds.insert(id);
        if (!seen && !catchingUp)
            outcome.fresh.append(moment);
        if (seen || catchingUp || !toMe)
            continue;

        const std::optional<api::Profile> from = lastPersonWithId(snapshot, sender);
        if (!from || paused)
            continue;
        outcome.arrivals.append({ moment, *from });
        if (std::optional<SparkShow> show = showFor(moment, *from, catalogue, sparksAllowed))
            outcome.shows.append(std::move(*show));
    }

    memory.firstMerge = false;
    for (auto &[sender, moments] : memory.missed) {
        std::stable_sort(moments.begin(), moments.end(), [](const auto &a, const auto &b) {
            return a.date() < b.date();
        });
    }
    // On a user's first run the mark starts now (or at their newest moment), so that nothing
    // before it counts as missed later.
    if (newest > stored || stored == 0)
        outcome.mark = newest > 0 ? newest : now;
    return outcome;
}

} // namespace df
