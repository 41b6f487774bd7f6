#pragma once
// How the sync engine steers a player. The in-app player and the browser's player implement it;
// every change of what it reports is announced through changed().

#include <QObject>
#include <QString>
#include <df_core/clock.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df::watch {

class RoomPlayer : public QObject
{
    Q_OBJECT
public:
    // The browser's player follows more loosely: it seeks slowly and reports coarsely.
    enum class Kind { inApp, browser };

    using QObject::QObject;
    virtual Kind kind() const = 0;

    // A film is loaded and can be played, paused and sought.
    virtual bool ready() const = 0;
    // A load is running or the film is buffering.
    virtual bool loading() const = 0;
    // Why the last load failed.
    virtual std::optional<QString> error() const = 0;
    virtual std::optional<Millis> duration() const = 0;
    virtual Millis position() const = 0;
    virtual bool playing() const = 0;

    // Loads a file path or an address; ready() and error() tell the outcome.
    virtual QCoro::Task<> load(QString source) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> seek(Millis position) = 0;
    // Releases what the player holds; the room calls it once, when it shuts down.
    virtual QCoro::Task<> dispose() { co_return; }

Q_SIGNALS:
    void changed();
};

} // namespace df::watch
