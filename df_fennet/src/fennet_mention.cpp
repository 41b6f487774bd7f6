/*
 * Sorts a typed line into one intent by its first character. A leading "/" is looked up among the
 * commands, a leading "@" addresses a friend directly, and other lines are scanned for a mention
 * that makes them a draft before they count as a question. Both "@" paths go through resolve(),
 * but only the direct one turns an unknown or ambiguous name into a problem.
 */
#include "df_fennet/fennet_mention.h"

#include <df_core/text.h>

namespace df::fennet {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isNameEnd(QChar c)
{
    return c.isSpace() || c == u',' || c == u':' || c == u';';
}

// Only the ends are trimmed: ", hi: you;" becomes "hi: you", and text made of separators alone
// becomes empty.
QString stripSeparators(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNameEnd(text.at(begin)))
        ++begin;
    while (end > begin && isNameEnd(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// For "Anna Lee" this gives "anna lee" and "anna", and the same pair for each further name.
// Repeats do no harm, since the list is only searched.
QStringList labels(const FennetFriend &friendTo)
{
    QStringList found;
    QStringList names { friendTo.displayName };
    names.append(friendTo.names);
    for (const QString &name : names) {
        const QString lower = name.toLower();
        found.append(lower);
        found.append(FennetMention::firstWord(lower));
    }
    return found;
}

// Expects at least one match; an empty list would come out as Ambiguous without names.
Resolution pick(const QList<FennetFriend> &matches)
{
    if (matches.size() == 1)
        return Found { matches.first() };
    QStringList names;
    for (const FennetFriend &friendTo : matches)
        names.append(friendTo.displayName);
    return Ambiguous { names };
}

} // namespace

// The lookbehind keeps an "@" inside a mail address from counting as a mention.
FennetMention::FennetMention(const FennetRules &rules)
    : _directLimit(rules.directLimit())
    // Without Unicode properties \w is ASCII only, while \p{L} and \p{N} still cover every
    // script.
    , _mention(u"(?<![\\w@])@([\\p{L}\\p{N}_-]+)"_s)
{ }

QString FennetMention::firstWord(const QString &name)
{
    const qsizetype space = name.indexOf(u' ');
    return space < 0 ? name : name.first(space);
}

Resolution FennetMention::resolve(const QString &name, const QList<FennetFriend> &friends)
{
    const QString wanted = name.toLower();
    if (wanted.isEmpty())
        return NoMatch {};
    QList<FennetFriend> exact;
    QList<FennetFriend> prefix;
    for (const FennetFriend &friendTo : friends) {
        const QStringList all = labels(friendTo);
        if (all.contains(wanted))
            exact.append(friendTo);
        else if (std::any_of(all.begin(), all.end(), [&wanted](const QString &label) {
                     return label.startsWith(wanted);
                 }))
            prefix.append(friendTo);
    }
    // Exact matches hide prefix ones: with friends Ann and Anna, "ann" finds Ann, while "an" is
    // ambiguous.
    if (!exact.isEmpty())
        return pick(exact);
    if (!prefix.isEmpty())
        return pick(prefix);
    return NoMatch {};
}

FennetIntent FennetMention::parse(const QString &text, const QList<FennetFriend> &friends) const
{
    const QString line = text.trimmed();
    if (line.isEmpty())
        return ProblemIntent { u"Type something first 💭"_s };

    if (line.startsWith(u'/')) {
        const auto space
            = std::find_if(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
        // Without whitespace find_if stops at the end, so `at` is the line's length and the whole
        // line is the command.
        const qsizetype at = space - line.begin();
        const QString command = line.first(at).toLower();
        const QString rest = at < line.size() ? line.mid(at + 1).trimmed() : QString();
        for (const FennetMode mode : kFennetModes) {
            if (command == modeCommand(mode))
                return CommandIntent { mode, rest };
        }
        if (command == u"/help")
            return HelpIntent {};
        return ProblemIntent { u"I don't know "_s + command
                               + u" 🙈 Try /bf-advice, /gf-advice, /chat or /help."_s };
    }

    if (line.startsWith(u'@')) {
        // For "@anna, hi" the scan stops at the comma: the name is "anna" and the message "hi". A
        // lone "@" gives an empty name, which resolve() answers with NoMatch.
        qsizetype end = 1;
        while (end < line.size() && !isNameEnd(line.at(end)))
            ++end;
        const QString name = line.mid(1, end - 1);
        const QString message = stripSeparators(line.mid(end));
        const Resolution resolved = resolve(name, friends);
        if (std::holds_alternative<NoMatch>(resolved))
            return ProblemIntent { u"I couldn't find @"_s + name + u" in your friends 🙈"_s };
        if (const auto *ambiguous = std::get_if<Ambiguous>(&resolved)) {
            return ProblemIntent { u"Which one? "_s + ambiguous->displayNames.join(u" or "_s)
                                   + u" 💭"_s };
        }
        const FennetFriend &friendTo = std::get<Found>(resolved).friendTo;
        if (message.isEmpty()) {
            return ProblemIntent { u"What should I tell "_s + friendTo.displayName + u"? Try “@"_s
                                   + firstWord(friendTo.displayName) + u" hi” 💌"_s };
        }
        // A message of exactly the limit passes; with a limit of 120, one of 123 units is reported
        // as 3 characters too long.
        if (message.size() > _directLimit) {
            return ProblemIntent {
                u"That's "_s
                + counted(message.size() - _directLimit, u"character"_s, u"characters"_s)
                + u" too long for a message (limit "_s + QString::number(_directLimit)
                + u") ✂️"_s
            };
        }
        return DirectIntent { friendTo, message };
    }

    // The first mention that fits a single friend wins. Unknown and ambiguous ones are skipped, so
    // a line holding only those is still asked as a question.
    QRegularExpressionMatchIterator matches = _mention.globalMatch(line);
    while (matches.hasNext()) {
        const Resolution resolved = resolve(matches.next().captured(1), friends);
        if (const auto *found = std::get_if<Found>(&resolved))
            return DraftIntent { found->friendTo };
    }
    return AskIntent { line };
}

} // namespace df::fennet
