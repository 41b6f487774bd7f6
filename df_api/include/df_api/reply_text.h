#pragma once
// Turning a reply's body into text and JSON, the same way for every backend call.

#include <QByteArray>
#include <QString>
#include <df_core/json_limits.h>
#include <optional>

namespace df::api {

// Decodes by the charset parameter of the Content-Type when it names a known one; otherwise
// application/json is UTF-8 and anything else Latin-1.
QString decodeReplyText(const QByteArray &contentType, const QByteArray &body);
// The same reading, but none when the bytes are not valid in their encoding.
std::optional<QString> decodeReplyTextExactly(const QByteArray &contentType,
                                              const QByteArray &body);

// The reply text read as JSON: empty text is {}, text that is not JSON (or over the parse
// limits) gives nothing.
std::optional<Json> readReplyJson(const QString &text);

} // namespace df::api
