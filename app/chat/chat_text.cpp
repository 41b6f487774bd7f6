#include "chat_text.h"

#include <array>

namespace df {
namespace {

// "12:00 am" for midnight, "12:00 pm" for noon.
QString clockText(const QTime &time)
{
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

} // namespace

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
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("%1 %2, ")
               .arg(local.date().day())
               .arg(QLatin1String(months[size_t(local.date().month() - 1)]))
        + clockText(local.time());
}

} // namespace df
