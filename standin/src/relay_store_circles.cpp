// The relay store's circles and watch parties: groups of friends with their members.

#include "relay_store.h"

#include <QSqlQuery>

namespace df::standin {

using namespace Qt::StringLiterals;

// Circles

std::optional<CircleRow> RelayStore::circle(const QString &id)
{
    // Members live in a table of their own, so a circle takes two reads. The owner is in the list
    // only if they hold a row there.
    QSqlQuery query = _store.run(u"SELECT id, owner, name FROM circles WHERE id = ?"_s, { id });
    // An unknown id gives nullopt; a circle without members still comes back, with an empty list.
    if (!query.next())
        return std::nullopt;
    CircleRow row {
        query.value(0).toString(), query.value(1).toString(), query.value(2).toString(), {}
    };
    QSqlQuery members = _store.run(
        u"SELECT user_id FROM circle_members WHERE circle_id = ? ORDER BY rowid"_s, { id });
    row.members = column(members);
    return row;
}

// The query yields ids alone and circle() loads each in full. Both conditions test the same
// circles row, so a user who owns a circle and also has a seat in it gets it once.
std::vector<CircleRow> RelayStore::circlesOf(const QString &userId)
{
    QSqlQuery query = _store.run(u"SELECT id FROM circles WHERE owner = ? OR id IN"
                                 " (SELECT circle_id FROM circle_members WHERE user_id = ?)"
                                 " ORDER BY created_at, rowid"_s,
                                 { userId, userId });
    std::vector<CircleRow> out;
    for (const QString &id : column(query)) {
        // An id that circle() no longer finds is skipped instead of leaving an empty row.
        if (std::optional<CircleRow> row = circle(id))
            out.push_back(std::move(*row));
    }
    return out;
}

// Adds circles owned to seats held: two owned and three seats give 5. That matches the number of
// circles only while an owner has no seat in their own circle, which is why handOverCircle removes
// it.
int RelayStore::circleCountOf(const QString &userId)
{
    QSqlQuery query = _store.run(u"SELECT (SELECT COUNT(*) FROM circles WHERE owner = ?)"
                                 " + (SELECT COUNT(*) FROM circle_members WHERE user_id = ?)"_s,
                                 { userId, userId });
    return query.next() ? query.value(0).toInt() : 0;
}

// Creates the circle or renames it, then brings its seats in line with row.members. For an
// existing circle row.owner is not written; changing the owner is up to handOverCircle.
void RelayStore::saveCircle(const CircleRow &row)
{
    Store::Transaction transaction(_store);
    QSqlQuery updated
        = _store.run(u"UPDATE circles SET name = ? WHERE id = ?"_s, { row.name, row.id });
    // SQLite counts a matched row as affected even when the name stays the same, so zero means
    // that no circle has this id yet.
    if (updated.numRowsAffected() == 0) {
        _store.run(u"INSERT INTO circles (id, owner, name, created_at) VALUES (?, ?, ?, ?)"_s,
                   { row.id, row.owner, row.name, nowMs() });
    }
    // Members who stay keep their place: the earliest to join takes over when the owner leaves.
    QSqlQuery current = _store.run(
        u"SELECT user_id FROM circle_members WHERE circle_id = ? ORDER BY rowid"_s, { row.id });
    // Both loops compare against this one list, read before any seat changes. With A, B, C seated
    // and C, D, A wanted, B goes and D is added; A and C are not rewritten, so the order becomes
    // A, C, D.
    const QStringList before = column(current);
    for (const QString &member : before) {
        if (!row.members.contains(member))
            leaveCircle(row.id, member);
    }
    // Newcomers take their places in the order of row.members. The list must name each newcomer
    // once, since `before` does not grow as rows are inserted.
    for (const QString &member : row.members) {
        if (!before.contains(member)) {
            _store.run(u"INSERT INTO circle_members (circle_id, user_id) VALUES (?, ?)"_s,
                       { row.id, member });
        }
    }
    transaction.commit();
}

// The previous owner is given no seat, so unless they already have one the circle drops out of
// their circlesOf.
void RelayStore::handOverCircle(const QString &id, const QString &newOwner)
{
    Store::Transaction transaction(_store);
    _store.run(u"UPDATE circles SET owner = ? WHERE id = ?"_s, { newOwner, id });
    // The owner belongs by owning it, not by a seat.
    leaveCircle(id, newOwner);
    transaction.commit();
}

void RelayStore::deleteCircle(const QString &id)
{
    _store.run(u"DELETE FROM circles WHERE id = ?"_s, { id });
}

// Deleting a seat that does not exist changes nothing; handOverCircle counts on that when the new
// owner had none.
void RelayStore::leaveCircle(const QString &id, const QString &userId)
{
    _store.run(u"DELETE FROM circle_members WHERE circle_id = ? AND user_id = ?"_s, { id, userId });
}

// Watch parties

std::optional<PartyRow> RelayStore::party(const QString &id)
{
    QSqlQuery query
        = _store.run(u"SELECT id, host, created_at FROM watch_parties WHERE id = ?"_s, { id });
    if (!query.next())
        return std::nullopt;
    PartyRow row {
        query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong(), {}
    };
    // Seat order matters beyond display: RelayService passes hosting to the first joined member in
    // this list.
    QSqlQuery members = _store.run(
        u"SELECT user_id, state FROM watch_members WHERE party_id = ? ORDER BY rowid"_s, { id });
    while (members.next())
        row.members.push_back({ members.value(0).toString(), members.value(1).toString() });
    return row;
}

// Finds parties through seats alone, so a host needs a row in watch_members too; startParty lists
// the host as the first member.
std::vector<PartyRow> RelayStore::partiesOf(const QString &userId)
{
    QSqlQuery query = _store.run(u"SELECT p.id FROM watch_parties p"
                                 " JOIN watch_members m ON m.party_id = p.id"
                                 " WHERE m.user_id = ? ORDER BY p.created_at, p.rowid"_s,
                                 { userId });
    std::vector<PartyRow> out;
    for (const QString &id : column(query)) {
        if (std::optional<PartyRow> row = party(id))
            out.push_back(std::move(*row));
    }
    return out;
}

// Counts by the present host, so parties taken over through setPartyHost weigh as much as those
// started.
int RelayStore::partiesHostedBy(const QString &userId)
{
    QSqlQuery query
        = _store.run(u"SELECT COUNT(*) FROM watch_parties WHERE host = ?"_s, { userId });
    return query.next() ? query.value(0).toInt() : 0;
}

int RelayStore::invitationsWaitingFor(const QString &userId)
{
    QSqlQuery query = _store.run(
        u"SELECT COUNT(*) FROM watch_members WHERE user_id = ? AND state = 'invited'"_s,
        { userId });
    return query.next() ? query.value(0).toInt() : 0;
}

// The creation time is taken from the clock here and row.createdAtMs is ignored; startParty passes
// 0 for it.
void RelayStore::insertParty(const PartyRow &row)
{
    Store::Transaction transaction(_store);
    _store.run(u"INSERT INTO watch_parties (id, host, created_at) VALUES (?, ?, ?)"_s,
               { row.id, row.host, nowMs() });
    for (const PartyMember &member : row.members) {
        _store.run(u"INSERT INTO watch_members (party_id, user_id, state) VALUES (?, ?, ?)"_s,
                   { row.id, member.userId, member.state });
    }
    transaction.commit();
}

// The upsert changes the state in place and keeps the rowid. If A was invited before B and joins
// after B, A still comes first when a new host is picked; deleting and inserting again would move
// A to the end.
void RelayStore::setPartyMember(const QString &partyId, const PartyMember &member)
{
    _store.run(u"INSERT INTO watch_members (party_id, user_id, state) VALUES (?, ?, ?)"
               " ON CONFLICT (party_id, user_id) DO UPDATE SET state = excluded.state"_s,
               { partyId, member.userId, member.state });
}

void RelayStore::dropPartyMember(const QString &partyId, const QString &userId)
{
    _store.run(u"DELETE FROM watch_members WHERE party_id = ? AND user_id = ?"_s,
               { partyId, userId });
}

// Touches no seat. The new host must already be a member, or requireParty would turn them away
// from their own party.
void RelayStore::setPartyHost(const QString &partyId, const QString &userId)
{
    _store.run(u"UPDATE watch_parties SET host = ? WHERE id = ?"_s, { userId, partyId });
}

void RelayStore::deleteParty(const QString &id)
{
    _store.run(u"DELETE FROM watch_parties WHERE id = ?"_s, { id });
}

} // namespace df::standin
