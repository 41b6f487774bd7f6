#pragma once
// The watch test programs print their state as "state key=value key=\"text\" …" (a value may be
// empty); a test reads such a line back as its fields.

#include <QRegularExpression>
#include <QString>
#include <map>
#include <optional>

namespace df::testing {

// The fields of a state line; nothing for any other line.
inline std::optional<std::map<QString, QString>> stateFields(const QString &text)
{
    if (!text.startsWith(u"state "))
        return std::nullopt;
    static const QRegularExpression field(QStringLiteral("(\\w+)=(\"[^\"]*\"|\\S*)"));
    std::map<QString, QString> values;
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        values[match.captured(1)] = match.captured(2);
    }
    return values;
}

} // namespace df::testing
