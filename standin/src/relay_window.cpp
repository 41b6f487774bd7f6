// What one sync may carry, and the sync that sends it. The app reads replies of up to 4 MiB; a
// snapshot stays within kSyncBudgetBytes, half of that, whatever its mix. Everything but the
// moments takes at most kFrameBudgetBytes: the own profile, nicknames and chat preferences
// always, then the lists in the order the user would miss them least last (friends, circles,
// watch parties, the people of circles, friend requests), each keeping its first entries while
// they fit. The moments take what is left: each conversation (a friend, a circle) brings its
// newest kMomentWindow moments, and all of them together fill the rest newest first. The app
// shows the last 40 moments of a conversation: fifty leave some to scroll back to. The sync
// decides "unchanged" (304) from the snapshot without its moments and the ids and revisions of
// the window, before any moment is read.

#include "relay_checks.h"
#include "relay_service.h"
#include "secrets.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMomentWindow = 50;
constexpr qint64 kSyncBudgetBytes = 2 * 1024 * 1024;
constexpr qint64 kFrameBudgetBytes = 1024 * 1024;
// The lists of the frame that give way, the first kept longest.
constexpr const char *kYieldingLists[]
    = { "connections", "circles", "watchParties", "groupPeople", "requests" };

qint64 dumpedSize(const Json &value)
{
    return qint64(value.dump(-1, ' ', false, Json::error_handler_t::replace).size());
}

bool newer(const MomentRef &a, const MomentRef &b)
{
    return std::tie(a.dateMs, a.order) > std::tie(b.dateMs, b.order);
}

} // namespace

qint64 RelayService::fitFrame(Json &frame)
{
    Json fixed = frame;
    for (const char *key : kYieldingLists)
        fixed[key] = Json::array();
    qint64 used = dumpedSize(fixed);
    bool full = false;
    for (const char *key : kYieldingLists) {
        Json &list = frame[key];
        std::size_t kept = 0;
        while (!full && kept < list.size()) {
            // An entry after the first also brings its comma.
            const qint64 size = dumpedSize(list[kept]) + (kept > 0 ? 1 : 0);
            if (used + size > kFrameBudgetBytes) {
                full = true;
                break;
            }
            used += size;
            ++kept;
        }
        list.erase(list.begin() + std::ptrdiff_t(kept), list.end());
    }
    return used;
}

QByteArray RelayService::MomentWindow::fingerprint() const
{
    QByteArray out;
    for (const auto *lists : { &direct, &circles }) {
        for (const auto &[conversation, refs] : *lists) {
            out += conversation.toLatin1() + '{';
            for (const MomentRef &ref : refs)
                out += ref.id.toLatin1() + ':' + QByteArray::number(ref.revision) + ';';
            out += '}';
        }
    }
    return out;
}

RelayService::MomentWindow RelayService::momentWindow(const QString &userId,
                                                      const QStringList &friends,
                                                      const std::vector<CircleRow> &circles,
                                                      qint64 frameBytes)
{
    MomentWindow window;
    for (const QString &friendId : friends)
        window.direct.emplace_back(friendId,
                                   _relay.directMomentRefs(userId, friendId, kMomentWindow));
    for (const CircleRow &circle : circles)
        window.circles.emplace_back(circle.id, _relay.circleMomentRefs(circle.id, kMomentWindow));

    // The budget goes to the newest moments of all conversations; each conversation keeps a
    // newest-first run of its own.
    std::vector<const MomentRef *> all;
    for (const auto *lists : { &window.direct, &window.circles }) {
        for (const auto &[conversation, refs] : *lists) {
            for (const MomentRef &ref : refs)
                all.push_back(&ref);
        }
    }
    std::sort(all.begin(), all.end(), [](const MomentRef *a, const MomentRef *b) {
        return newer(*a, *b);
    });
    // Each moment also brings its comma.
    const qint64 budget = kSyncBudgetBytes - frameBytes;
    qint64 bytes = 0;
    std::size_t kept = 0;
    while (kept < all.size() && bytes + all[kept]->bytes + 1 <= budget)
        bytes += all[kept++]->bytes + 1;
    if (kept == all.size())
        return window;
    const MomentRef cut = *all[kept];
    for (auto *lists : { &window.direct, &window.circles }) {
        for (auto &[conversation, refs] : *lists)
            std::erase_if(refs, [&cut](const MomentRef &ref) { return !newer(ref, cut); });
    }
    return window;
}

void RelayService::fillMoments(Json &snapshot, const QString &userId, const MomentWindow &window)
{
    // Direct moments of all friends in one list, oldest first.
    std::vector<MomentRef> order;
    std::map<QString, Json> data;
    for (const auto &[friendId, refs] : window.direct) {
        if (refs.empty())
            continue;
        order.insert(order.end(), refs.begin(), refs.end());
        for (MomentRow &row : _relay.directMoments(userId, friendId, int(refs.size())))
            data[row.id] = std::move(row.data);
    }
    std::sort(order.begin(), order.end(), [](const MomentRef &a, const MomentRef &b) {
        return newer(b, a);
    });
    Json &moments = snapshot["moments"];
    for (const MomentRef &ref : order) {
        if (auto found = data.find(ref.id); found != data.end())
            moments.push_back(std::move(found->second));
    }
    // Circle moments circle by circle, each oldest first.
    Json &groupMoments = snapshot["groupMoments"];
    for (const auto &[circleId, refs] : window.circles) {
        if (refs.empty())
            continue;
        for (MomentRow &row : _relay.circleMoments(circleId, int(refs.size())))
            groupMoments.push_back(std::move(row.data));
    }
}

Json RelayService::snapshot(const QString &userId)
{
    MomentWindow window;
    Json out = snapshotFrame(userId, window);
    fillMoments(out, userId, window);
    return out;
}

Reply RelayService::snapshotReply(const QString &userId)
{
    return Reply::json(200, snapshot(userId));
}

Reply RelayService::sync(const Call &call)
{
    requireNoBody(call.request);
    MomentWindow window;
    Json world = snapshotFrame(call.userId, window);
    // The revision is the digest of what the user would see, so it changes exactly when any of
    // it changes, including what only time changes (who is online, whose birthday it is).
    const QByteArray frame
        = QByteArray::fromStdString(world.dump(-1, ' ', false, Json::error_handler_t::replace));
    const QByteArray revision = sha256(frame + window.fingerprint()).toHex().left(32);
    Reply reply = Reply::empty(304);
    if (call.request.header("X-DF-Revision") != revision) {
        fillMoments(world, call.userId, window);
        reply = Reply::json(200, world);
    }
    reply.headers.emplace_back("x-df-revision"_ba, revision);
    return reply;
}

} // namespace df::standin
