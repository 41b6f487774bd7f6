#include "fault_injector.h"

#include "http.h"

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxDelayMs = 10 * 60 * 1000;

bool matches(const Fault &fault, const QString &path, const QUrlQuery &query)
{
    if (!fault.match.contains(u'?'))
        return path.startsWith(fault.match);
    return (path + u'?' + query.toString(QUrl::FullyDecoded)).startsWith(fault.match);
}

int boundedInt(const Json &body, const char *key, int low, int high)
{
    const Json &value = body.at(key);
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
        failWithMessage(400,
                        u"Field %1 must be a whole number from %2 to %3"_s.arg(
                            QString::fromLatin1(key), QString::number(low), QString::number(high)));
    return static_cast<int>(value.get<long long>());
}

} // namespace

std::optional<Fault> FaultInjector::take(const QString &path, const QUrlQuery &query)
{
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if (!matches(*it, path, query))
            continue;
        Fault fault = *it;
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
            break;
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
    const int kinds = int(body.contains("delayMs")) + int(body.contains("holdMs"))
        + int(body.contains("drop")) + int(body.contains("status"));
    if (kinds != 1)
        failWithMessage(400, u"Give exactly one of delayMs, holdMs, drop and status"_s);
    if (body.contains("body") && !body.contains("status"))
        failWithMessage(400, u"Field body goes only with status"_s);
    if (body.contains("delayMs")) {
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
        fault.kind = Fault::Kind::status;
        fault.status = boundedInt(body, "status", 100, 599);
        if (body.contains("body"))
            fault.body = body.at("body");
    }
    if (body.contains("times")) {
        fault.times = boundedInt(body, "times", -1, 1000000);
        if (fault.times == 0)
            failWithMessage(400, u"Field times must be -1 or at least 1"_s);
    }
    return fault;
}

} // namespace df::standin
