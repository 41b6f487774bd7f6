#pragma once
// Faults that tests arrange for requests still to come: answer later, hold the request before the
// service sees it (so it reads its clock late), drop the connection, or answer with another
// status and body. The way a reply goes out can be shaped too, the route's own or the fault's:
// trickled in pieces, or cut off after some bytes. Each applies to the next matching requests,
// in the order the faults were added.

#include "http_gate.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <df_core/json_limits.h>
#include <optional>
#include <vector>

namespace df::standin {

struct Fault
{
    // shape: the route answers, and only the delivery changes.
    enum class Kind { delay, hold, drop, status, shape };

    // A path prefix, such as "/auth/v1/token". A prefix holding "?" is matched against the path
    // and the query, so "/auth/v1/token?grant_type=refresh_token" picks out one grant.
    QString match;
    Kind kind = Kind::status;
    int delayMs = 0; // delay and hold
    int status = 0;
    // A text body goes out as it is (text/plain), any other value as JSON; none when absent.
    std::optional<Json> body;
    // With a status: the body's content type, which also sends a text body byte for byte.
    QByteArray contentType;
    // With a status: the body (or nothing) filled with spaces to this many bytes.
    std::optional<qint64> bodyBytes;
    // With a status: the Location header of a redirect.
    QString location;
    Delivery delivery;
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
    // The answer a status fault gives.
    static Reply replyFor(const Fault &fault);

private:
    std::vector<Fault> _faults;
};

} // namespace df::standin
