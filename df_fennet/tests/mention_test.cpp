// Classifying typed assistant lines: commands, direct messages, drafts for mentioned friends.

#include "rules_fixture.h"

#include <df_fennet/fennet_mention.h>
#include <df_testkit/testkit.h>

using namespace df::fennet;

namespace {

// Ids are read as Latin-1 and names as UTF-8, so “Zoë Ür” survives while ids should stay ASCII.
// Leaving out the last argument still stores one empty string as the further name, which the last
// check in Resolve relies on.
FennetFriend person(const char *id, const char *displayName, const char *name = "")
{
    return { QString::fromLatin1(id), QString::fromUtf8(displayName), { QString::fromUtf8(name) } };
}

const FennetFriend kAlice = person("a1", "Alice Stone", "Ali");
const FennetFriend kAlan = person("a2", "Alan Moor");
const FennetFriend kBo = person("b1", "Bo");
const FennetFriend kZoe = person("z1", "Zoë Ür", "Zoe");
const FennetFriend kSam = person("s1", "Sam One");
const FennetFriend kSammy = person("s2", "Sam Two", "Sammy");

// Flattens whichever intent came back into one line, so a single table of strings can cover every
// outcome. A draft shows only the friend's id, so its text is not compared here.
std::string describe(const FennetIntent &intent)
{
    return std::visit(
        [](const auto &i) -> std::string {
            using T = std::decay_t<decltype(i)>;
            // The branches are resolved at compile time because each intent has different members.
            // The final else takes whatever is left and reads its message, so a new alternative
            // without that member stops the build, and one with it would print as a problem.
            if constexpr (std::is_same_v<T, AskIntent>)
                return "ask " + i.text.toStdString();
            else if constexpr (std::is_same_v<T, DraftIntent>)
                return "draft " + i.friendTo.id.toStdString();
            else if constexpr (std::is_same_v<T, DirectIntent>)
                return "direct " + i.friendTo.id.toStdString() + " " + i.text.toStdString();
            else if constexpr (std::is_same_v<T, CommandIntent>)
                return "command " + modeName(i.mode).toStdString() + " " + i.rest.toStdString();
            else if constexpr (std::is_same_v<T, HelpIntent>)
                return "help";
            else
                return "problem " + i.message.toStdString();
        },
        intent);
}

} // namespace

TEST(FennetMention, Parse)
{
    const FennetRules rules = df::testing::smallRules(); // directLimit 12
    const FennetMention mention(rules);
    // Order matters: an ambiguous mention lists its candidates as they stand here, so “@al” gives
    // Alice before Alan, not alphabetical order.
    const QList<FennetFriend> friends { kAlice, kAlan, kBo, kZoe, kSam, kSammy };
    struct Case
    {
        const char *line;
        std::string intent;
    };
    // A mention that opens the line must resolve to one friend or the result is a problem. Further
    // in, one that is unknown or ambiguous is passed over and the next is tried: “tell @al and
    // then @bo” drafts to b1. With no usable mention the line is an ask. The trailing space in
    // “command gf ” is the separator before an empty rest.
    const Case cases[] = {
        { "   ", "problem Type something first 💭" },
        { "/BF-Advice my partner Forgot", "command bf my partner Forgot" },
        { "/gf-advice", "command gf " },
        { "/chat", "command chat " },
        { "/chat\t  hello  ", "command chat hello" },
        { "/help anything", "help" },
        { "/Party time",
          "problem I don't know /party 🙈 Try /bf-advice, /gf-advice, /chat or /help." },
        { "/", "problem I don't know / 🙈 Try /bf-advice, /gf-advice, /chat or /help." },
        { "@", "problem I couldn't find @ in your friends 🙈" },
        { "@Nobody hi", "problem I couldn't find @Nobody in your friends 🙈" },
        // "al" begins Alice's and Alan's names: both are offered.
        { "@al hi", "problem Which one? Alice Stone or Alan Moor 💭" },
        { "@ali, see you!", "direct a1 see you!" },
        { "@Alan: ;hey;; ", "direct a2 hey" },
        { "@bo", "problem What should I tell Bo? Try “@Bo hi” 💌" },
        { "@ALICE", "problem What should I tell Alice Stone? Try “@Alice hi” 💌" },
        // Exact label wins over prefixes: "sam" is both friends' first word, "sammy" only one.
        { "@sam hi", "problem Which one? Sam One or Sam Two 💭" },
        { "@sammy hi", "direct s2 hi" },
        { "@zoë yo", "direct z1 yo" },
        { "@bo 123456789012", "direct b1 123456789012" },
        { "@bo 1234567890123",
          "problem That's 1 character too long for a message (limit 12) ✂️" },
        { "@bo 12345678901234",
          "problem That's 2 characters too long for a message (limit 12) ✂️" },
        { "tell @alan I miss them", "draft a2" },
        { "tell @nobody and @bo hi", "draft b1" },
        { "tell @al and then @bo", "draft b1" },
        { "say hi to @Zoë", "draft z1" },
        { "tell @nobody hi", "ask tell @nobody hi" },
        { "mail me@alan please", "ask mail me@alan please" },
        { "x @@alan y", "ask x @@alan y" },
        // An ASCII word character blocks the mention; another letter does not count as one.
        { "_@bo", "ask _@bo" },
        { "é@bo", "draft b1" },
        { "  how are you?  ", "ask how are you?" },
    };
    for (const Case &c : cases) {
        // Names the typed line in a failure, since the rows share one expectation.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(describe(mention.parse(QString::fromUtf8(c.line), friends)), c.intent);
    }
}

TEST(FennetMention, Resolve)
{
    const QList<FennetFriend> friends { kAlice, kAlan, kBo, kSam, kSammy };
    EXPECT_EQ(FennetMention::resolve(QStringLiteral("alice stone"), friends),
              Resolution(Found { kAlice }));
    // “STO” begins Stone but not the whole display name, so a later word is no starting point for
    // a prefix.
    EXPECT_EQ(FennetMention::resolve(QStringLiteral("STO"), friends), Resolution(NoMatch {}));
    // Alice fits twice, through “Alice Stone” and “Ali”, yet is offered once.
    EXPECT_EQ(FennetMention::resolve(QStringLiteral("a"), friends),
              Resolution(Ambiguous { { "Alice Stone", "Alan Moor" } }));
    // Every name begins with the empty string, so an empty query has to be turned away rather than
    // match everybody.
    EXPECT_EQ(FennetMention::resolve({}, friends), Resolution(NoMatch {}));
    // An empty further name matches nothing by prefix.
    EXPECT_EQ(FennetMention::resolve(QStringLiteral("b"), { kBo, person("x", "Xan") }),
              Resolution(Found { kBo }));
}
