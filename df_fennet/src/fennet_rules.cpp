/*
 * Holds the chat's limits, canned replies, patterns and prompt pieces, all read from one JSON
 * text, and applies them to messages. fromJson() checks numbers, replies and patterns at once and
 * throws FennetRulesError; prompt pieces stay in the kept JSON and are checked when system()
 * builds a prompt, which throws FennetPromptError. normalized() shapes a conversation before it
 * goes to a provider, and clean() with limitWords() shapes what comes back. The mode table is
 * fixed in code and gives each FennetMode its name, command and texts.
 */
#include "df_fennet/fennet_rules.h"

#include <df_core/text.h>

namespace df::fennet {

using namespace Qt::Literals::StringLiterals;
namespace {

// The name does double duty: the store saves it in the settings, and system() looks it up under
// "modes" in the rules. Renaming one has to be matched in the rules.
struct ModeInfo
{
    const char *name;
    const char *command;
    const char *label;
    const char *description;
};

// Indexed by the numeric value of the mode, so the rows must keep the order of the enumerators.
const ModeInfo &info(FennetMode mode)
{
    static const std::array<ModeInfo, 3> infos { {
        { "chat", "/chat", "Chat", "Friendly chat and feelings advice" },
        // Labels are read by people: words, not the commands that also pick the modes.
        { "bf",
          "/bf-advice",
          "Boyfriend advice",
          "You're a boyfriend: what a girlfriend usually appreciates" },
        { "gf",
          "/gf-advice",
          "Girlfriend advice",
          "You're a girlfriend: what a boyfriend usually appreciates" },
    } };
    return infos[static_cast<std::size_t>(mode)];
}

QString fromJsonString(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The result refers into the given object and is valid only as long as that object is.
const Json &member(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw FennetRulesError(std::string("the rules lack \"") + key + "\"");
    return *found;
}

// A number written as 5.0 is refused, since it parses as a floating-point value. Negative values
// pass; normalized() and limitWords() treat them as zero.
qint64 integer(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    if (!value.is_number_integer())
        throw FennetRulesError(std::string("the rules' \"") + key + "\" is not an integer");
    // Values above INT64_MAX would wrap when read as qint64: 18446744073709551615 would become -1.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw FennetRulesError(std::string("the rules' \"") + key + "\" is out of range");
    return value.get<qint64>();
}

// The group serves only the error text, which then names the full place, such as "replies.crisis".
QString stringAt(const Json &object, const char *group, const char *key)
{
    const Json &value = member(object, key);
    if (!value.is_string()) {
        throw FennetRulesError(std::string("the rules' \"") + group + "." + key
                               + "\" is not a string");
    }
    return fromJsonString(value);
}

const Json &object(const Json &parent, const char *key)
{
    const Json &value = member(parent, key);
    if (!value.is_object())
        throw FennetRulesError(std::string("the rules' \"") + key + "\" is not an object");
    return value;
}

QRegularExpression pattern(const Json &patterns, const char *key)
{
    // Without Unicode properties, \w and \b stay ASCII as in a non-Unicode ECMAScript pattern.
    QRegularExpression compiled(stringAt(patterns, "patterns", key),
                                QRegularExpression::CaseInsensitiveOption);
    // An invalid expression would match nothing later on, so it stops the loading here, with the
    // reason.
    if (!compiled.isValid()) {
        throw FennetRulesError(std::string("the rules' pattern \"") + key
                               + "\" does not compile: " + compiled.errorString().toStdString());
    }
    return compiled;
}

// Does the work of member() for system(), but with the exception type that marks a prompt problem
// rather than a loading one.
const Json &promptPiece(const Json &rules, const char *key)
{
    const auto found = rules.find(key);
    if (found == rules.end())
        throw FennetPromptError(std::string("the rules lack the prompt piece \"") + key + "\"");
    return *found;
}

QString promptText(const Json &value, const char *key)
{
    if (!value.is_string())
        throw FennetPromptError(std::string("the prompt piece \"") + key + "\" is not a string");
    return fromJsonString(value);
}

bool isSentenceEnd(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

// The loop runs one step past the end and counts that step as a space, which closes the last word.
// Runs of spaces yield no empty words, and start is -1 between words.
QStringList words(const QString &text)
{
    QStringList found;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            found.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return found;
}

} // namespace

QString modeName(FennetMode mode)
{
    return QString::fromLatin1(info(mode).name);
}
QString modeCommand(FennetMode mode)
{
    return QString::fromLatin1(info(mode).command);
}
QString modeLabel(FennetMode mode)
{
    return QString::fromLatin1(info(mode).label);
}
QString modeDescription(FennetMode mode)
{
    return QString::fromUtf8(info(mode).description);
}

// Unknown names give nothing and the caller picks the fallback; the store uses chat.
std::optional<FennetMode> modeFromName(const QString &name)
{
    for (const FennetMode mode : kFennetModes) {
        if (modeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

FennetRules FennetRules::fromJson(QByteArrayView text)
{
    FennetRules rules;
    try {
        rules._json = parseJson(text);
    } catch (const JsonError &e) {
        throw FennetRulesError(std::string("the rules are not JSON: ") + e.what());
    }
    // Refers to the copy kept in the result, because system() reads its prompt pieces from there
    // later.
    const Json &json = rules._json;
    if (!json.is_object())
        throw FennetRulesError("the rules are not a JSON object");
    rules._wordLimit = integer(json, "wordLimit");
    rules._draftWordLimit = integer(json, "draftWordLimit");
    rules._maxTokens = integer(json, "maxTokens");
    rules._maxTurns = integer(json, "maxTurns");
    rules._maxChars = integer(json, "maxChars");
    rules._directLimit = integer(json, "directLimit");
    // A longer limit would promise the user a message that sending then cuts short.
    if (rules._directLimit > kMaxDirectLimit) {
        throw FennetRulesError("the rules' \"directLimit\" is over "
                               + std::to_string(kMaxDirectLimit));
    }
    const Json &replies = object(json, "replies");
    rules._crisisReply = stringAt(replies, "replies", "crisis");
    rules._secretReply = stringAt(replies, "replies", "secret");
    rules._topicReply = stringAt(replies, "replies", "topic");
    const Json &patterns = object(json, "patterns");
    rules._crisis = pattern(patterns, "crisis");
    rules._offTopic = pattern(patterns, "offTopic");
    rules._secretProbe = pattern(patterns, "secretProbe");
    return rules;
}

// Joins the lines in a fixed order: base, mode, draft task, name. A missing piece throws only when
// this call needs it, so a broken "draftTask" does not disturb ordinary chat.
QString
FennetRules::system(bool draft, FennetMode mode, const QString &name, const QString &to) const
{
    const qint64 limit = draft ? _draftWordLimit : _wordLimit;
    QStringList lines;
    const Json &base = promptPiece(_json, "base");
    if (!base.is_array())
        throw FennetPromptError("the prompt piece \"base\" is not a list");
    for (const Json &line : base)
        lines.append(promptText(line, "base").replace(u"{limit}"_s, QString::number(limit)));
    const Json &modes = promptPiece(_json, "modes");
    if (!modes.is_object())
        throw FennetPromptError("the prompt piece \"modes\" is not an object");
    const auto modeLine = modes.find(modeName(mode).toStdString());
    // A mode without a string of its own simply adds no line, unlike the other pieces, which
    // throw.
    if (modeLine != modes.end() && modeLine->is_string())
        lines.append(fromJsonString(*modeLine));
    if (draft) {
        // The recipient goes in last, so braces that happen to be in a name are not replaced in
        // their turn.
        lines.append(promptText(promptPiece(_json, "draftTask"), "draftTask")
                         .replace(u"{draftLimit}"_s, QString::number(_draftWordLimit))
                         .replace(u"{to}"_s, to.isEmpty() ? u"their friend"_s : to));
    }
    // The name line belongs to plain chat only, not to drafts or the two advice modes.
    if (!name.isEmpty() && !draft && mode == FennetMode::chat) {
        lines.append(
            promptText(promptPiece(_json, "nameLine"), "nameLine").replace(u"{name}"_s, name));
    }
    return lines.join(u'\n');
}

// The result starts and ends with a user turn, and neighbours differ in role. With _maxTurns 3,
// the turns user a, assistant b, user c, user d are first reduced to b, c, d; b is dropped as a
// leading answer, and c and d merge into one user turn "c\nd".
QList<FennetTurn> FennetRules::normalized(const QList<FennetTurn> &turns) const
{
    // Never more than there are turns, and never below zero if the rules hold a negative number.
    const qsizetype keep = std::max<qint64>(0, std::min<qint64>(_maxTurns, turns.size()));
    QList<FennetTurn> result;
    for (qsizetype i = turns.size() - keep; i < turns.size(); ++i) {
        const FennetTurn &turn = turns[i];
        // The cut applies to each incoming turn before merging, not to the merged text.
        const QString content = cutToUtf16(turn.content, _maxChars);
        if (result.isEmpty() && turn.role != u"user")
            continue;
        if (!result.isEmpty() && result.last().role == turn.role)
            result.last().content += u'\n' + content;
        else
            result.append({ turn.role, content });
    }
    while (!result.isEmpty() && result.last().role != u"user")
        result.removeLast();
    return result;
}

// The order matters. Code blocks go before single markup characters, since removing backticks
// first would hide the fences. The label goes after the markup, so "**Fennet:** hi" becomes
// "Fennet: hi" and then "hi". Quotes are anchored to the ends and need the trim before them. Text
// made only of markup comes out empty.
QString FennetRules::clean(const QString &text, qint64 limit)
{
    // The lazy match ends at the nearest closing fence, so text between two code blocks survives.
    // Each block is replaced by a space to keep the words around it apart.
    static const QRegularExpression fence(u"```[\\s\\S]*?```"_s);
    static const QRegularExpression markup(u"[*_#>`~]"_s);
    static const QRegularExpression label(u"^\\s*(?:fennet|assistant)\\s*:\\s*"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression openQuotes(u"^[\"\u201C]+"_s);
    static const QRegularExpression closeQuotes(u"[\"\u201D]+$"_s);
    QString result = text;
    result.replace(fence, u" "_s);
    result.remove(markup);
    result.remove(label);
    result = result.trimmed();
    result.remove(openQuotes);
    result.remove(closeQuotes);
    return limitWords(result.trimmed(), limit);
}

// Line breaks and repeated spaces collapse to single spaces even when the text is within the
// limit.
QString FennetRules::limitWords(const QString &text, qint64 limit)
{
    const QStringList all = words(text);
    if (all.size() <= limit)
        return all.join(u' ');
    const QString cut = all.first(std::max<qint64>(0, limit)).join(u' ');
    qsizetype end
        = std::max({ cut.lastIndexOf(u". "), cut.lastIndexOf(u"! "), cut.lastIndexOf(u"? ") });
    // The searches above need a space after the mark, so they miss a sentence that ends exactly at
    // the cut.
    if (!cut.isEmpty() && isSentenceEnd(cut.back()))
        end = cut.size() - 1;
    // Ends on a whole sentence only if that keeps more than 40 percent of the cut. With 50
    // characters and the last mark at index 30, the first 31 are returned; with the mark at 15,
    // the cut stays and gets an ellipsis.
    if (end > 0.4 * double(cut.size()))
        return cut.first(end + 1);
    // Drops separators before the ellipsis, so "we met, and then," ends as "we met, and then…".
    qsizetype keep = cut.size();
    while (keep > 0
           && (cut.at(keep - 1) == u',' || cut.at(keep - 1) == u';' || cut.at(keep - 1) == u':'
               || cut.at(keep - 1).isSpace()))
        --keep;
    return cut.first(keep) + u'\u2026';
}

// Finds the pattern anywhere in the text, as the other two tests do. A text may satisfy several of
// them; the caller's order decides.
bool FennetRules::isCrisis(const QString &text) const
{
    return _crisis.match(text).hasMatch();
}

bool FennetRules::isOffTopic(const QString &text) const
{
    return _offTopic.match(text).hasMatch();
}

bool FennetRules::isSecretProbe(const QString &text) const
{
    return _secretProbe.match(text).hasMatch();
}

} // namespace df::fennet
