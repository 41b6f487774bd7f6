/*
 * Turns a posted JSON description into a Fault, gives stored faults out to matching requests, and
 * builds the answer for a fault that carries a status. fromJson does the checking, so a Fault it
 * returns has numbers in range and a delivery that fits its kind. take walks the list in order and
 * uses up the first match, so call it once per request. toJson lists what is left under the field
 * names fromJson reads. Delays, holds, drops and the delivery are only described here, not carried
 * out.
 */
#include "fault_injector.h"

#include "http.h"

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// 10 * 60 * 1000 = 600000 ms, ten minutes. It bounds delayMs, holdMs and the pause of a trickle
// alike.
constexpr int kMaxDelayMs = 10 * 60 * 1000;
// Enough for a body just past the largest download a client of ours accepts.
constexpr qint64 kMaxMadeBody = 128 * 1024 * 1024;

// The query is compared decoded and in the order the request sent it: "/x?b=2" does not match a
// request for "/x?a=1&b=2". Being a prefix, "/auth" also matches "/authors".
bool matches(const Fault &fault, const QString &path, const QUrlQuery &query)
{
    if (!fault.match.contains(u'?'))
        return path.startsWith(fault.match);
    return (path + u'?' + query.toString(QUrl::FullyDecoded)).startsWith(fault.match);
}

qint64 boundedNumber(const Json &body, const char *key, qint64 low, qint64 high)
{
    const Json &value = body.at(key);
    // The type test comes first because get would throw on a text. A number written as 5.0 is not
    // an integer to the JSON library and is refused, though it is whole.
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
        failWithMessage(400,
                        u"Field %1 must be a whole number from %2 to %3"_s.arg(
                            QString::fromLatin1(key), QString::number(low), QString::number(high)));
    return value.get<long long>();
}

// The cast loses nothing: both limits are ints, and boundedNumber has already put the value
// between them.
int boundedInt(const Json &body, const char *key, int low, int high)
{
    return static_cast<int>(boundedNumber(body, key, low, high));
}

QString textField(const Json &body, const char *key)
{
    const Json &value = body.at(key);
    // An empty text is refused too, so an empty contentType or location in a Fault can only mean
    // that the field was not given.
    if (!value.is_string() || value.get<std::string>().empty())
        failWithMessage(400, u"Field %1 must be a text"_s.arg(QString::fromLatin1(key)));
    return QString::fromStdString(value.get<std::string>());
}

// Works one way only: withLength without cutAfter is refused, cutAfter without withLength is fine.
void requireWith(const Json &body, const char *key, const char *with)
{
    if (body.contains(key) && !body.contains(with))
        failWithMessage(400,
                        u"Field %1 goes only with %2"_s.arg(QString::fromLatin1(key),
                                                            QString::fromLatin1(with)));
}

// "trickle": {"bytes": N, "everyMs": M}, "cutAfter": N and "withLength": false.
Delivery deliveryFrom(const Json &body)
{
    Delivery delivery;
    if (body.contains("trickle")) {
        const Json &trickle = body.at("trickle");
        // Two entries, both of them known names, leave no room for a third or a misspelt one.
        if (!trickle.is_object() || trickle.size() != 2 || !trickle.contains("bytes")
            || !trickle.contains("everyMs"))
            failWithMessage(400, u"Field trickle must be {\"bytes\": N, \"everyMs\": M}"_s);
        // Starts at 1 because toJson takes a chunkBytes above 0 as the sign of a trickle.
        delivery.chunkBytes = boundedNumber(trickle, "bytes", 1, kMaxMadeBody);
        delivery.interval = Millis(boundedInt(trickle, "everyMs", 0, kMaxDelayMs));
    }
    if (body.contains("cutAfter"))
        delivery.cutAfter = boundedNumber(body, "cutAfter", 0, kMaxMadeBody);
    requireWith(body, "withLength", "cutAfter");
    if (body.contains("withLength")) {
        if (!body.at("withLength").is_boolean())
            failWithMessage(400, u"Field withLength must be true or false"_s);
        delivery.declareLength = body.at("withLength").get<bool>();
    }
    return delivery;
}

} // namespace

std::optional<Fault> FaultInjector::take(const QString &path, const QUrlQuery &query)
{
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if (!matches(*it, path, query))
            continue;
        // Copied before the erase below, which would leave the iterator pointing at nothing.
        Fault fault = *it;
        // With times 2 the first match leaves 1 and the second reaches 0 and removes the fault. A
        // times of -1 is not counted down, so that fault stays until clear.
        if (it->times > 0 && --it->times == 0)
            _faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

Json FaultInjector::toJson() const
{
    Json out = Json::array();
    for (const Fault &fault : _faults) {
        Json entry = { { "path", fault.match.toStdString() } };
        switch (fault.kind) {
        case Fault::Kind::delay:
            entry["delayMs"] = fault.delayMs;
            break;
        case Fault::Kind::hold:
            entry["holdMs"] = fault.delayMs;
            break;
        case Fault::Kind::drop:
            entry["drop"] = true;
            break;
        case Fault::Kind::status:
            entry["status"] = fault.status;
            if (fault.body)
                entry["body"] = *fault.body;
            if (!fault.contentType.isEmpty())
                entry["contentType"] = fault.contentType.toStdString();
            if (fault.bodyBytes)
                entry["bodyBytes"] = *fault.bodyBytes;
            if (!fault.location.isEmpty())
                entry["location"] = fault.location.toStdString();
            break;
        // Nothing to write for the kind itself: the delivery fields below describe it in full.
        case Fault::Kind::shape:
            break;
        }
        if (fault.delivery.chunkBytes > 0)
            entry["trickle"] = { { "bytes", fault.delivery.chunkBytes },
                                 { "everyMs", fault.delivery.interval.count() } };
        if (fault.delivery.cutAfter) {
            entry["cutAfter"] = *fault.delivery.cutAfter;
            entry["withLength"] = fault.delivery.declareLength;
        }
        entry["times"] = fault.times;
        out.push_back(std::move(entry));
    }
    return out;
}

Fault FaultInjector::fromJson(const Json &body)
{
    Fault fault;
    fault.match = QString::fromStdString(body.at("path").get<std::string>());
    if (!fault.match.startsWith(u'/'))
        failWithMessage(400, u"Field path must start with /"_s);
    // Counts the fields present, whatever their values: status with delayMs gives 2 and is
    // refused, and "drop": false counts as a drop until its own check refuses it.
    const int kinds = int(body.contains("delayMs")) + int(body.contains("holdMs"))
        + int(body.contains("drop")) + int(body.contains("status"));
    const bool shaped = body.contains("trickle") || body.contains("cutAfter");
    if (kinds > 1 || (kinds == 0 && !shaped))
        failWithMessage(400,
                        u"Give exactly one of delayMs, holdMs, drop and status, or a delivery"
                        " (trickle, cutAfter) alone"_s);
    if (shaped && kinds == 1 && !body.contains("status"))
        failWithMessage(400, u"Fields trickle and cutAfter go only with status, or alone"_s);
    // Without this, a body sent along with a delay or a drop would be dropped without a word.
    for (const char *key : { "body", "contentType", "bodyBytes", "location" })
        requireWith(body, key, "status");
    fault.delivery = deliveryFrom(body);
    if (kinds == 0) {
        fault.kind = Fault::Kind::shape;
    } else if (body.contains("delayMs")) {
        fault.kind = Fault::Kind::delay;
        fault.delayMs = boundedInt(body, "delayMs", 0, kMaxDelayMs);
    } else if (body.contains("holdMs")) {
        fault.kind = Fault::Kind::hold;
        fault.delayMs = boundedInt(body, "holdMs", 0, kMaxDelayMs);
    } else if (body.contains("drop")) {
        if (!body.at("drop").is_boolean() || !body.at("drop").get<bool>())
            failWithMessage(400, u"Field drop must be true"_s);
        fault.kind = Fault::Kind::drop;
    } else {
        // Only status can be left here, since kinds is 1 and the other three were ruled out above.
        fault.kind = Fault::Kind::status;
        fault.status = boundedInt(body, "status", 100, 599);
        if (body.contains("body"))
            fault.body = body.at("body");
        if (body.contains("contentType")) {
            fault.contentType = textField(body, "contentType").toUtf8();
            // A line break would end the header line early and turn the rest of the value into
            // further header lines.
            if (fault.contentType.contains('\r') || fault.contentType.contains('\n'))
                failWithMessage(400, u"Field contentType must be one line"_s);
        }
        if (body.contains("bodyBytes"))
            fault.bodyBytes = boundedNumber(body, "bodyBytes", 0, kMaxMadeBody);
        if (body.contains("location")) {
            fault.location = textField(body, "location");
            if (fault.location.contains(u'\r') || fault.location.contains(u'\n'))
                failWithMessage(400, u"Field location must be one line"_s);
        }
    }
    if (body.contains("times")) {
        // The range has to reach down to -1 and so lets 0 through, which is refused separately:
        // take would not count it down, and the fault would match forever.
        fault.times = boundedInt(body, "times", -1, 1000000);
        if (fault.times == 0)
            failWithMessage(400, u"Field times must be -1 or at least 1"_s);
    }
    return fault;
}

Reply FaultInjector::replyFor(const Fault &fault)
{
    Reply reply = Reply::empty(fault.status);
    if (fault.body && fault.body->is_string())
        reply
            = Reply::text(fault.status, QByteArray::fromStdString(fault.body->get<std::string>()));
    else if (fault.body)
        reply = Reply::json(fault.status, *fault.body);
    if (fault.bodyBytes) {
        // Body "abc" with bodyBytes 2 goes out as "ab", with bodyBytes 5 as "abc" and two spaces.
        if (reply.body.size() > *fault.bodyBytes)
            reply.body.truncate(qsizetype(*fault.bodyBytes));
        else
            reply.body.append(qsizetype(*fault.bodyBytes - reply.body.size()), ' ');
        if (reply.contentType.isEmpty())
            reply.contentType = "application/octet-stream";
    }
    // Comes last so that the fault's own type wins over the one the body or the filling brought.
    if (!fault.contentType.isEmpty())
        reply.contentType = fault.contentType;
    if (!fault.location.isEmpty())
        reply.headers.emplace_back("Location", fault.location.toUtf8());
    return reply;
}

} // namespace df::standin
