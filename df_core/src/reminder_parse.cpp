#include "df_core/reminder_parse.h"

#include "df_core/text.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace df {
namespace {

// Patterns run without Unicode properties, so \w, \b, \d and \s are ASCII only: a name or a word
// in another script never becomes part of a time.
const QRegularExpression &commandWord()
{
    static const QRegularExpression pattern(QStringLiteral(R"((^|\s)/remind(er)?\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &whitespaceRun()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\s+)"));
    return pattern;
}

const QRegularExpression &leadingToken()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s/]+)"));
    return pattern;
}

const QRegularExpression &remindWhom()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^remind (me|us|her|him|them)\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &relativeTime()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\bin (an?|half an|\d+(?:\.\d+)?) ?([a-z]+)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &clockTime()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b(tomorrow )?(?:at )?(noon|midnight|(\d{1,2})(?::(\d{2}))? ?)"
                       R"((am|pm|a\.m\.|p\.m\.)?)(?= |$))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &leadingJoiner()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(that|to|about|for|:|-|,)\s+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &leadingWord()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(that|to|about)\s+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QString kNoName = QStringLiteral("Add a friend's name after @.");
const QString kBadTime = QStringLiteral("That time does not look right.");
const QString kSayWhen = QStringLiteral("Say when, like \"/reminder in 10 minutes stretch\" or "
                                        "\"/reminder at 3 pm call mom\".");
const QString kTooFar = QStringLiteral("Reminders can be up to 30 days ahead.");

QString unknownFriend(const QString &token)
{
    return QStringLiteral("No friend called \"") + token
        + QStringLiteral("\". Use a friend's name after @.");
}

bool isAsciiWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_';
}

QString collapsed(const QString &text)
{
    QString out = text;
    out.replace(whitespaceRun(), QStringLiteral(" "));
    return out.trimmed();
}

QString withoutFirstMatch(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return text;
    QString out = text;
    out.replace(match.capturedStart(), match.capturedLength(), QStringLiteral(" "));
    return out.trimmed();
}

QString withoutLeading(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return text;
    return text.mid(match.capturedEnd()).trimmed();
}

// The first name the rest of the line begins with (case ignored) that ends there or before a
// non-word character; the longest wins, so "Anna Lee" beats "Anna".
std::optional<QString> nameAtStart(const QString &rest, const QStringList &names)
{
    QStringList longestFirst = names;
    std::stable_sort(longestFirst.begin(),
                     longestFirst.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &name : longestFirst) {
        if (name.isEmpty() || !rest.startsWith(name, Qt::CaseInsensitive))
            continue;
        if (rest.size() == name.size() || !isAsciiWordCharacter(rest.at(name.size())))
            return name;
    }
    return std::nullopt;
}

struct Recipient
{
    QString text; // the line without "@" and the name
    std::optional<QString> friendName;
    std::optional<QString> problem;
};

Recipient recipientOf(const QString &line, const QStringList &names)
{
    const qsizetype at = line.indexOf(QLatin1Char('@'));
    if (at < 0)
        return { line, std::nullopt, std::nullopt };
    const QString before = line.left(at);
    const QString rest = line.mid(at + 1);
    if (const std::optional<QString> name = nameAtStart(rest, names))
        return { (before + rest.mid(name->size())).trimmed(), *name, std::nullopt };
    const QString token = leadingToken().match(rest).captured(0);
    if (token.toLower() == QLatin1String("me"))
        return { (before + rest.mid(token.size())).trimmed(), std::nullopt, std::nullopt };
    return { {}, std::nullopt, token.isEmpty() ? kNoName : unknownFriend(token) };
}

struct Due
{
    QDateTime at;
    QString phrase; // what to take out of the text
};

qint64 unitSeconds(const QString &unit)
{
    struct Unit
    {
        const char *word;
        qint64 seconds;
    };
    static constexpr Unit kUnits[] = {
        { "s", 1 },     { "sec", 1 },     { "secs", 1 },     { "second", 1 },  { "seconds", 1 },
        { "m", 60 },    { "min", 60 },    { "mins", 60 },    { "minute", 60 }, { "minutes", 60 },
        { "h", 3600 },  { "hr", 3600 },   { "hrs", 3600 },   { "hour", 3600 }, { "hours", 3600 },
        { "d", 86400 }, { "day", 86400 }, { "days", 86400 },
    };
    const QString word = unit.toLower();
    for (const Unit &known : kUnits)
        if (word == QLatin1String(known.word))
            return known.seconds;
    return 0;
}

// "in 10 minutes", "in an hour", "in 1.5h": elapsed time from now. Nothing when the first such
// phrase names no known unit; a problem when the amount reaches past the horizon.
std::variant<std::monostate, Due, ReminderProblem> relativeDue(const QString &body,
                                                               const QDateTime &now)
{
    const QRegularExpressionMatch match = relativeTime().match(body);
    if (!match.hasMatch())
        return std::monostate {};
    const qint64 unit = unitSeconds(match.captured(2));
    if (unit == 0)
        return std::monostate {};
    const QString amountText = match.captured(1).toLower();
    double amount = 1;
    if (amountText == QLatin1String("half an"))
        amount = 0.5;
    else if (amountText != QLatin1String("a") && amountText != QLatin1String("an"))
        amount = std::strtod(amountText.toStdString().c_str(), nullptr); // inf when huge
    const double ms = std::round(amount * double(unit) * 1000.0);
    // Also false for an amount too large to hold.
    if (!(ms <= double(kReminderHorizonMs)))
        return ReminderProblem { kTooFar };
    return Due { now.addMSecs(qint64(ms)), match.captured(0) };
}

// The same clock time on the next calendar day: a day with a clock change is not 24 hours long.
QDateTime nextDay(const QDateTime &now, const QDateTime &at)
{
    return wallClockTime(now, at.date().addDays(1), at.time());
}

// "at 3 pm", "tomorrow at 9", "at noon", "7:30 a.m.": a time of day.
std::variant<std::monostate, Due, ReminderProblem> clockDue(const QString &body,
                                                            const QDateTime &now)
{
    QRegularExpressionMatchIterator matches = clockTime().globalMatch(body);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString whole = match.captured(0).toLower();
        const bool tomorrow = !match.captured(1).isEmpty();
        const QString word = match.captured(2).toLower();
        const QString marker = match.captured(5).toLower().remove(QLatin1Char('.'));
        const bool counts = whole.contains(QLatin1String("at ")) || tomorrow || !marker.isEmpty()
            || word == QLatin1String("noon");
        if (!counts)
            continue;

        int hour = 0;
        int minute = 0;
        bool twelveHourReading = false;
        if (word == QLatin1String("noon")) {
            hour = 12;
        } else if (word != QLatin1String("midnight")) {
            hour = match.captured(3).toInt();
            minute = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
            if (hour > 23 || minute > 59)
                return ReminderProblem { kBadTime };
            if (!marker.isEmpty()) {
                if (hour == 0 || hour > 12)
                    return ReminderProblem { kBadTime };
                hour = hour % 12 + (marker == QLatin1String("pm") ? 12 : 0);
            } else if (!tomorrow && hour <= 12) {
                twelveHourReading = true;
            }
        }

        const QDate today = now.date();
        QDateTime at;
        if (twelveHourReading) {
            // "at 3" at 14:20 is 15:00; "at 2" is 2:00 tomorrow.
            const int morning = hour % 12;
            const QDateTime early = wallClockTime(now, today, QTime(morning, minute));
            const QDateTime late = wallClockTime(now, today, QTime(morning + 12, minute));
            if (early > now)
                at = early;
            else if (late > now)
                at = late;
            else
                at = nextDay(now, early);
        } else {
            at = wallClockTime(now, today.addDays(tomorrow ? 1 : 0), QTime(hour, minute));
            if (at <= now)
                at = nextDay(now, at);
        }
        return Due { at, match.captured(0) };
    }
    return std::monostate {};
}

// The first code point upper-cased; an emoji or a digit stays as it is.
QString capitalised(const QString &text)
{
    if (text.isEmpty())
        return text;
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

QString reminderText(const QString &body, const QString &phrase)
{
    QString text = body;
    const qsizetype at = text.indexOf(phrase);
    if (at >= 0)
        text.replace(at, phrase.size(), QStringLiteral(" "));
    text = collapsed(text);
    text = withoutLeading(text, leadingJoiner());
    text = withoutLeading(text, leadingWord());
    if (text.isEmpty())
        return QStringLiteral("Reminder");
    // Upper-cased before the cut, so a letter that grows ("ß") cannot push it past the limit.
    return cutToUtf16(capitalised(text), kReminderTextUnits);
}

} // namespace

bool isReminderCommand(const QString &text)
{
    return commandWord().match(text.trimmed()).hasMatch();
}

ReminderParse parseReminder(const QString &text, const QDateTime &now, const QStringList &names)
{
    const Recipient recipient = recipientOf(collapsed(text), names);
    if (recipient.problem)
        return ReminderProblem { *recipient.problem };

    QString body = withoutFirstMatch(recipient.text, commandWord());
    body = withoutLeading(body, remindWhom());

    auto found = relativeDue(body, now);
    if (std::holds_alternative<std::monostate>(found))
        found = clockDue(body, now);
    if (const auto *problem = std::get_if<ReminderProblem>(&found))
        return *problem;
    const auto *due = std::get_if<Due>(&found);
    if (!due)
        return ReminderProblem { kSayWhen };
    if (now.msecsTo(due->at) > kReminderHorizonMs)
        return ReminderProblem { kTooFar };
    return ReminderRequest { due->at, reminderText(body, due->phrase), recipient.friendName };
}

QDateTime wallClockTime(const QDateTime &zoneOf, QDate date, QTime time)
{
    const QTimeZone zone = zoneOf.timeZone();
    // The reading taken as if it were UTC; the zone's offset turns it into an instant.
    const qint64 reading = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    constexpr qint64 kDayMs = 86400LL * 1000;
    const auto offsetAt = [&zone](qint64 instant) {
        return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC));
    };
    // A day either side lies outside any single clock change, so these are the offsets before
    // and after one.
    const int before = offsetAt(reading - kDayMs);
    const int after = offsetAt(reading + kDayMs);
    std::optional<qint64> instant;
    for (const int offset : { before, after }) {
        const qint64 candidate = reading - qint64(offset) * 1000;
        if (offsetAt(candidate) == offset && (!instant || candidate < *instant))
            instant = candidate;
    }
    // In a gap: read with the offset from before the change, which lands the gap's length later.
    if (!instant)
        instant = reading - qint64(before) * 1000;
    return zoneOf.addMSecs(*instant - zoneOf.toMSecsSinceEpoch());
}

QString reminderTime(const QDateTime &at, const QDateTime &now)
{
    const QDateTime local = now.addMSecs(now.msecsTo(at));
    const QTime time = local.time();
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString clock = QStringLiteral("%1:%2 %3")
                              .arg(hour)
                              .arg(time.minute(), 2, 10, QLatin1Char('0'))
                              .arg(time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
    const QDate day = local.date();
    if (day == now.date())
        return clock;
    // Calendar dates, not 24 hours: a day with a clock change is 23 or 25 hours long.
    if (day == now.date().addDays(1))
        return QStringLiteral("tomorrow ") + clock;
    return QStringLiteral("%1/%2 ").arg(day.day()).arg(day.month()) + clock;
}

} // namespace df
