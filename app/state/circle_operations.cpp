// The circle operations of the central state: moments to a circle, saving and leaving circles,
// the selected circle, and the reads of a circle's chat.

#include "relay_call.h"
#include "social_text.h"

#include <algorithm>
#include <df_core/ids.h>

namespace df {

using Relay = std::shared_ptr<api::RelayClient>;

QCoro::Task<bool> AppState::sendToCircle(api::FriendCircle circle, Gesture gesture, QString text)
{
    // The message is built here, before the call starts, while `newId()` runs inside the work, so
    // a call refused as busy or signed out makes no moment id.
    Work<void> work
        = [this, id = circle.id(), gestureId = gesture.id, message = momentMessage(text, gesture)](
              Relay relay) { return relay->sendCircle(id, gestureId, newId(), message); };
    CallRules rules { .takesBusy = true, .clears = Clear::errorAndNotice };
    rules.notice
        = [name = circle.name()] { return QStringLiteral("Sent to ") + name + QLatin1Char('.'); };
    const Called<void> sent = co_await call(std::move(rules), std::move(work));
    co_return sent.done();
}

QCoro::Task<bool>
AppState::saveCircle(std::optional<QString> id, QStringList memberIds, QString name)
{
    // The id is settled before the request, so the circle that is sent and the circle that
    // `onDone` selects carry the same one, also for a new circle.
    const QString savedId = id.value_or(newId());
    Json members = Json::array();
    for (const QString &member : memberIds)
        members.push_back(member.toStdString());
    Json circle = { { "id", savedId.toStdString() },
                    { "name", name.trimmed().toStdString() },
                    { "members", std::move(members) } };
    Work<api::Snapshot> work
        = [circle = std::move(circle)](Relay relay) { return relay->saveCircle(circle); };
    CallRules rules { .takesBusy = true, .clears = Clear::error };
    // The saved circle's chat opens.
    rules.onDone = [this, savedId] {
        // `call` runs this after the new snapshot is in place and before it notifies, so views see
        // the saved circle and its selection together.
        _selectedCircleId = savedId;
        _selectedId.reset();
    };
    const Called<api::Snapshot> saved = co_await call(std::move(rules), std::move(work));
    co_return saved.done();
}

QCoro::Task<> AppState::leaveCircle(api::FriendCircle circle)
{
    Work<api::Snapshot> work = [id = circle.id()](Relay relay) { return relay->removeCircle(id); };
    CallRules rules { .takesBusy = true };
    rules.onDone = [this, id = circle.id()] {
        // Another chat may have been selected while the request ran; only a selection that still
        // points at the left circle is dropped.
        if (_selectedCircleId && sameId(*_selectedCircleId, id))
            _selectedCircleId.reset();
    };
    co_await call(std::move(rules), std::move(work));
}

void AppState::selectCircle(QString circleId)
{
    // Nothing would change, so nothing is announced. A leftover notice or error still counts as a
    // change, because selecting clears both.
    if (_selectedCircleId == circleId && !_selectedId && _notice.isEmpty() && _error.isEmpty())
        return;
    _selectedCircleId = std::move(circleId);
    // A circle and a friend are not selected together: `select` resets the circle in the same way.
    _selectedId.reset();
    _notice.clear();
    _error.clear();
    notify();
}

std::optional<api::FriendCircle> AppState::selectedCircle() const
{
    // The selected id can outlive its circle; when the snapshot no longer lists it, the result is
    // nullopt although the id stays set.
    if (!_snapshot || !_selectedCircleId)
        return std::nullopt;
    for (const api::FriendCircle &circle : _snapshot->circles) {
        if (sameId(circle.id(), *_selectedCircleId))
            return circle;
    }
    return std::nullopt;
}

QList<api::CircleMoment> AppState::circleConversation(const api::FriendCircle &circle) const
{
    if (!_snapshot)
        return {};
    const QString id = circle.id();
    QList<api::CircleMoment> moments;
    for (const api::CircleMoment &moment : _snapshot->groupMoments) {
        if (sameId(moment.circleId(), id))
            moments.append(moment);
    }
    // Oldest first. Moments with equal dates are ordered by id, so their order does not depend on
    // how the snapshot lists them.
    std::stable_sort(moments.begin(), moments.end(), [](const auto &a, const auto &b) {
        if (a.date() != b.date())
            return a.date() < b.date();
        return a.id() < b.id();
    });
    return moments;
}

QList<Gesture> AppState::circleGestures() const
{
    // The same list that `gesturesFor` gives for a friend who is not the partner.
    return _catalogue.gesturesFor(false);
}

} // namespace df
