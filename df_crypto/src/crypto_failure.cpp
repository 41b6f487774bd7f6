/*
 * Builds both exception types, encoding the text for what() up front so that it can be returned
 * without allocating.
 */
#include "df_crypto/crypto_failure.h"

#include <utility>

namespace df::crypto {

// _message is declared before _what, so toString() already finds it set; keep that order.
CryptoFailure::CryptoFailure(QString message)
    : _message(std::move(message))
    , _what(toString().toUtf8())
{ }

QString CryptoFailure::toString() const
{
    return QStringLiteral("CryptoFailure: ") + _message;
}

FormatError::FormatError(QString message)
    : _message(std::move(message))
    , _what(_message.toUtf8())
{ }

} // namespace df::crypto
