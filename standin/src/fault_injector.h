#pragma once
// Faults that tests arrange for requests still to come: answer later, hold the request before the
// service sees it (so it reads its clock late), drop the connection, or answer with another
// status and body. Each applies to the next matching requests, in the order
// the faults were added.

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <df_core/json_limits.h>
#include <optional>
#include <vector>

namespace df::standin {

struct Fault
{
    enum class Kind { delay, hold, drop, status };

    // A path prefix, such as "/auth/v1/token". A prefix holding "?" is matched against the path
    // and the query, so "/auth/v1/token?grant_type=refresh_token" picks out one grant.
    QString match;
    Kind kind = Kind::status;
    int delayMs = 0; // delay and hold
    int status = 0;
    // A text body goes out as it is (text/plain), any other value as JSON; none when absent.
    std::optional<Json> body;
    int times = 1; // -1: every matching request
};

class FaultInjector
{
public:
    void add(Fault fault) { _faults.push_back(std::move(fault)); }
    void clear() { _faults.clear(); }
    // The first fault that matches, counted as used once.
    std::optional<Fault> take(const QString &path, const QUrlQuery &query);
    Json toJson() const;

    // A fault from the body a test posts; throws HttpError (400) for anything malformed.
    static Fault fromJson(const Json &body);

private:
    std::vector<Fault> _faults;
};

} // namespace df::standin
