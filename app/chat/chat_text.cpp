/*
 * Turns times into the chat's short English texts and reads typed times back. timeText() and
 * whenText() convert to local time, put the day in front where it is wanted and leave the clock
 * part to clockText(). typedTime() goes the other way: it matches the text, checks the ranges,
 * then settles am or pm.
 */
#include "chat_text.h"

#include <QRegularExpression>
#include <array>

namespace df {

QString clockText(const QTime &time)
{
    // Hours 0 and 12 both read 12; 15 reads 3.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

std::optional<QTime> typedTime(const QString &typed, const QTime &before, const QTime &notBefore)
{
    // Hours and minutes apart ("3", "3:07", "3.07", "3h07") or run together ("307", "1507"),
    // then am or pm in any case, with or without dots and a space.
    static const QRegularExpression form(
        QStringLiteral(
            R"(^(?:(\d{1,2})(?:[:.h](\d{2}))?|(\d{1,2})(\d{2}))\s*(?:([ap])\.?(?:m\.?)?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(typed.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // Groups 3 and 4 are filled only without a separator: "307" gives 3 and 07, "1507" gives 15
    // and 07.
    const bool runTogether = match.capturedLength(3) > 0;
    int hour = match.captured(runTogether ? 3 : 1).toInt();
    // A missing minute group is an empty string, which toInt() turns into 0, so "3" is 3:00.
    const int minute = match.captured(runTogether ? 4 : 2).toInt();
    const QString half = match.captured(5).toLower();
    if (minute > 59)
        return std::nullopt;
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // The remainder makes 12 am 0 and 12 pm 12, while 3 pm becomes 15.
        hour = hour % 12 + (half == QLatin1String("p") ? 12 : 0);
    } else if (hour > 23) {
        return std::nullopt;
    } else if (hour >= 1 && hour <= 11) {
        const bool morningComes = notBefore.isValid() && QTime(hour, minute) > notBefore;
        const bool eveningComes = notBefore.isValid() && QTime(hour + 12, minute) > notBefore;
        // With "9" typed at 14:00, 9:00 is past and 21:00 still to come, so 21 is taken. A time
        // equal to `notBefore` does not count as to come.
        if (morningComes != eveningComes) {
            if (eveningComes)
                hour += 12;
        } else if (before.isValid() && before.hour() >= 12) {
            hour += 12;
        }
    }
    return QTime(hour, minute);
}

QString timeText(const QDateTime &at, const QDateTime &now)
{
    const QDateTime local = at.toLocalTime();
    const QString time = clockText(local.time());
    if (local.date() == now.toLocalTime().date())
        return time;
    return QStringLiteral("%1/%2 ").arg(local.date().day()).arg(local.date().month()) + time;
}

QString whenText(const QDateTime &at)
{
    // Fixed English names: the rest of the app is in English whatever the system's locale.
    static const std::array<const char *, 12> months
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // Needs a valid `at`: the month, 1 to 12, less one is the index into the array.
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("%1 %2, ")
               .arg(local.date().day())
               .arg(QLatin1String(months[size_t(local.date().month() - 1)]))
        + clockText(local.time());
}

} // namespace df
