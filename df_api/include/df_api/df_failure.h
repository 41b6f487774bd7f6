#pragma once
// The one failure type of every backend call. `message` is the sentence a screen shows as it is.

#include <QString>
#include <df_core/json_limits.h>
#include <exception>
#include <optional>
#include <string>

namespace df::api {

class DfFailure : public std::exception
{
public:
    explicit DfFailure(QString message,
                       std::optional<QString> reason = std::nullopt,
                       std::optional<int> status = std::nullopt,
                       std::optional<Json> body = std::nullopt);

    const QString &message() const { return _message; }
    // The relay reply's "reason", when it gave one.
    const std::optional<QString> &reason() const { return _reason; }
    // The HTTP status of the failed reply; empty for failures made on this side.
    std::optional<int> status() const { return _status; }
    // The whole reply object of a failed relay call.
    const std::optional<Json> &body() const { return _body; }

    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    std::optional<QString> _reason;
    std::optional<int> _status;
    std::optional<Json> _body;
    std::string _what;
};

// The auth service refused the refresh token (status 400 or 401): the session is over, and the
// caller signs the user out, as it does on a relay 401. Any other failed refresh is passing and
// keeps the session.
class SessionRefused : public DfFailure
{
public:
    using DfFailure::DfFailure;
};

// A reply whose body passed its size cap; it was not read to its end. Asking again brings the
// same bytes, so a caller may remember the refusal for as long as what it asked for stays.
class ReplyTooLarge : public DfFailure
{
public:
    using DfFailure::DfFailure;
};

} // namespace df::api
