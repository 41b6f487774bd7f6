#pragma once
// The "Hug back" buttons under friends' bubbles on the desktop: which friends were just sent a
// hug back (their button reads "Hug sent ♡" and does nothing), for 12 s after the send ended. A
// send that was refused or failed makes the button pressable again at once. Each press has its
// own 12 s, so the time of an earlier press never ends a later one.

#include <QHash>
#include <QObject>
#include <QString>
#include <df_api/relay_models.h>
#include <df_core/catalogue.h>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace df {

class AppState;

class HugBacks : public QObject
{
    Q_OBJECT
public:
    static constexpr Millis kSentFor { 12000 };

    // Sends one gesture with its own message; true when it went out.
    using Send = std::function<QCoro::Task<bool>(api::Profile person, Gesture gesture)>;

    // `state` and `clock` must outlive this. Without `send` the hug goes through the state.
    HugBacks(AppState &state, Clock &clock, Send send = {}, QObject *parent = nullptr);
    ~HugBacks() override;

    // Whether a hug back to this friend was just sent (the id in any case).
    bool sent(const QString &personId) const;
    // Sends the catalogue's "hug" with its own message; nothing without one, or while the last
    // one to this friend still counts as sent.
    QCoro::Task<> press(api::Profile person);

Q_SIGNALS:
    void changed();

private:
    struct Press
    {
        quint64 serial = 0;
        std::unique_ptr<Timer> timer; // none while the send runs
    };

    // Ends the press of `serial` for this friend, when it is still theirs.
    void end(const QString &id, quint64 serial);

    AppState &_state;
    Clock &_clock;
    Send _send;
    QHash<QString, std::shared_ptr<Press>> _pressed;
    quint64 _serial = 0;
};

} // namespace df
