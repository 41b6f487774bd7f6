#pragma once
// The watch test programs print their state as "state key=value key=\"text\" …" (a value may be
// empty); a test reads such a line back as its fields.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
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

// Adds what a program printed to `pending` and takes out the whole lines; a line still being
// written stays in `pending` for the next read.
inline QStringList takeWholeLines(QByteArray &pending, const QByteArray &printed)
{
    pending += printed;
    QStringList lines;
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        lines.append(QString::fromUtf8(pending.left(end)));
        pending.remove(0, end + 1);
    }
    return lines;
}

} // namespace df::testing
