/*
 * Fills a failure's message and optional details, plus a standard-string copy of the message.
 */
#include "df_api/df_failure.h"

namespace df::api {

// _what reads _message because the parameter has been moved from.
DfFailure::DfFailure(QString message,
                     std::optional<QString> reason,
                     std::optional<int> status,
                     std::optional<Json> body)
    : _message(std::move(message))
    , _reason(std::move(reason))
    , _status(status)
    , _body(std::move(body))
    , _what(_message.toStdString())
{ }

} // namespace df::api
