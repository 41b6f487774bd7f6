/*
 * Tracks one entry per friend in _pressed, from the press until a failed send or the timer removes
 * it; sent() only asks whether the entry exists. press() inserts it before waiting for the send,
 * then either calls end() at once or starts the timer that will.
 */
#include "hug_backs.h"

#include "state/app_state.h"

#include <df_core/async.h>
#include <df_core/log.h>

namespace df {

HugBacks::HugBacks(AppState &state, Clock &clock, Send send, QObject *parent)
    : QObject(parent)
    , _state(state)
    , _clock(clock)
    , _send(std::move(send))
{
    // The default lambda uses this object's _state, so it must not outlive the object.
    if (!_send)
        _send = [this](api::Profile person, Gesture gesture) {
            return _state.send(std::move(person), std::move(gesture), std::nullopt, QString());
        };
}

HugBacks::~HugBacks() = default;

bool HugBacks::sent(const QString &personId) const
{
    return _pressed.contains(personId.toUpper());
}

QCoro::Task<> HugBacks::press(api::Profile person)
{
    const QString id = person.id().toUpper();
    const std::optional<Gesture> hug = _state.catalogue().gesture(QStringLiteral("hug"));
    if (!hug || _pressed.contains(id))
        co_return;
    // Marks this press, so that a late end() for an earlier one finds another serial and leaves
    // the newer entry alone.
    const quint64 serial = ++_serial;
    auto pressed = std::make_shared<Press>();
    pressed->serial = serial;
    _pressed.insert(id, pressed);
    Q_EMIT changed();

    // A send that throws counts as refused: the button must not stay "sent" for good.
    std::optional<bool> sent;
    try {
        sent = co_await whileAlive(this, [this, &person, &hug] { return _send(person, *hug); });
    } catch (const std::exception &problem) {
        logLine(QStringLiteral("hug back failed: ") + QString::fromUtf8(problem.what()));
        sent = false;
    } catch (...) {
        logLine(QStringLiteral("hug back failed"));
        sent = false;
    }
    // No value means this object was destroyed during the send, so no member may be touched from
    // here on.
    if (!sent.has_value())
        co_return; // gone meanwhile
    if (!*sent) {
        end(id, serial);
        co_return;
    }
    // Looked up afresh, since the hash may have changed during the wait.
    const auto it = _pressed.constFind(id);
    if (it == _pressed.cend() || (*it)->serial != serial)
        co_return;
    (*it)->timer = _clock.createTimer(this);
    connect((*it)->timer.get(), &Timer::timeout, this, [this, id, serial] { end(id, serial); });
    (*it)->timer->start(kSentFor);
}

void HugBacks::end(const QString &id, quint64 serial)
{
    const auto it = _pressed.find(id);
    if (it == _pressed.end() || (*it)->serial != serial)
        return;
    // The timer may be the one calling: let it go after this call.
    if ((*it)->timer)
        (*it)->timer.release()->deleteLater();
    _pressed.erase(it);
    Q_EMIT changed();
}

} // namespace df
