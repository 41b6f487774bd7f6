#pragma once
// The relay's refusals and the checks behind them. A refusal is {"error": a sentence the client
// shows as it is, "reason": a short code for code to test}, with a fitting status.

#include "http.h"
#include "json_body.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace df::standin {

Reply relayError(int status, const char *reason, const QString &message);
[[noreturn]] void refuse(int status, const char *reason, const QString &message);

// parseJsonBody and checkObject, refusing with reason "bad_body".
Json relayBody(const Request &request, std::initializer_list<BodyField> fields);
void relayObject(const Json &value, std::initializer_list<BodyField> fields, const QString &what);
// Operations without a body refuse one.
void requireNoBody(const Request &request);

// Ids by form: "3F2B...-..." in upper case, or in lower case where a path carries it so.
bool isUpperUuid(const QString &text);
bool isLowerUuid(const QString &text);
// Either case, but one case throughout (reminder ids are made in lower case).
bool isUuid(const QString &text);

// A text field of a checked body, refused (400, "bad_id") unless it is an upper-case UUID.
QString upperUuidField(const Json &body, std::string_view name);
// A text field of at most `maxLength` UTF-16 units, trimmed; refused (400, `reason`) when
// longer, or empty while `allowEmpty` is false. Control characters are refused too.
QString boundedText(const Json &body,
                    std::string_view name,
                    qsizetype maxLength,
                    bool allowEmpty,
                    const char *reason = "bad_body");
// As boundedText, counting user-perceived characters as the client does (an emoji with its skin
// tone, a family of joined emoji, a letter with its marks: one each), so that a text the client
// lets through is never refused for its length.
QString boundedCharacters(const Json &body,
                          std::string_view name,
                          qsizetype maxCharacters,
                          bool allowEmpty,
                          const char *reason = "bad_body");
// A moment's or a reminder's text, bounded as the app bounds what its composer sends: at most
// kMomentCharacters user-perceived characters within kMomentUnits UTF-16 units (one character of
// thousands of joined emoji counts as one, yet takes the room of thousands); line breaks allowed,
// other control characters not; empty only with `allowEmpty`. Refused (400, "bad_body")
// otherwise; kept as given, untrimmed.
QString momentText(const Json &body, std::string_view name, bool allowEmpty);
// Unpadded base64url that decodes to exactly `bytes` bytes.
bool isBase64Url(const QString &text, int bytes);

} // namespace df::standin
