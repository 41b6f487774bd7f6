#pragma once
// The HTTP front of the stand-in on 127.0.0.1. Every request comes through the gate (bounded
// heads, bodies, time and connections), then the same checks: the Host header must name this
// server (so a web page cannot reach it through a rebound name), faults are applied, the router
// answers, and the outcome is logged. The development pages under "/_dev/"
// are neither logged nor subject to faults, so tests can always reach them.

#include "fault_injector.h"
#include "http.h"
#include "http_gate.h"
#include "request_log.h"
#include "settings.h"

#include <QObject>
#include <df_core/clock.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df::standin {

class StandinServer : public QObject
{
    Q_OBJECT
public:
    StandinServer(Clock &clock, const Settings &settings, QObject *parent = nullptr);
    ~StandinServer() override;

    Router &router() { return _router; }
    RequestLog &requestLog() { return _log; }
    FaultInjector &faults() { return _faults; }

    // Requests to exactly `path` go to `handler` (after the Host check, never faulted), which
    // answers or upgrades and gives the status it answered, for the log.
    using UpgradeHandler = std::function<int(const Request &, const Answer &)>;
    void addUpgrade(const QString &path, UpgradeHandler handler);

    // Listens on 127.0.0.1 (port 0: any free port); the port, or nothing when that failed.
    std::optional<quint16> listen(quint16 port);
    quint16 port() const { return _port; }

private:
    void handle(Request request, const Answer &answer);
    QCoro::Task<> answer(Request request, std::optional<Fault> fault, Answer answer);
    void finish(const Request &request,
                const Reply &reply,
                const std::optional<Fault> &fault,
                const Answer &answer);
    bool hostIsOurs(const QByteArray &host) const;
    void sendLater(int delayMs, const Reply &reply, const Answer &answer);
    RequestLog::Details detailsFor(const Request &request) const;

    Clock &_clock;
    const Settings &_settings;
    Router _router;
    std::unique_ptr<HttpGate> _gate;
    RequestLog _log;
    FaultInjector _faults;
    std::map<QString, UpgradeHandler> _upgrades;
    quint16 _port = 0;
};

} // namespace df::standin
