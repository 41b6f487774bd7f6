// The shipped program's assistant with real services around it: a private X server, window
// manager, bus and keyring, the stand-in on the build's backend address, and friends who are
// accounts on the stand-in (Ben reads what reaches him through his own sync). The program is
// driven through its accessibility tree, as a screen reader sees it: elements found by role and
// name, clicked where they show, typed into. Screenshots go to build/screenshots/fennet-program-*.
#include "assistant/tests/key_traces.h"
#include "tests/agent_flow.h"

#include <QUuid>

using df::Json;
using namespace df::testing;

namespace {

class FennetProgram : public AgentFlow
{
protected:
    FennetProgram()
        : AgentFlow(QStringLiteral("fennet-program"))
    { }

    // A line typed into the chat's field and sent with Enter.
    void say(const QString &line)
    {
        fill(waitFor("the chat's field", named(QStringLiteral("Ask Fennet"), "text"))[0], line);
        hit("Return");
    }

    // The text of the chat's subtitle, "Chat · N messages left today" once the allowance is known
    // ("1 message" for one).
    QString allowanceShown()
    {
        const auto found = find(saying(QStringLiteral(" left today")));
        return found.empty() ? QString() : found[0].name;
    }

    // The texts of the waves Ben's own sync shows from `sender`, oldest first as it lists them.
    QStringList wavesTo(const StandinUser &ben, const StandinUser &sender)
    {
        const auto [status, body] = _standin->relay("GET", QStringLiteral("v2/sync"), ben);
        if (status != 200)
            return { QStringLiteral("sync failed: %1").arg(status) };
        const Json world = Json::parse(body.toStdString());
        QStringList texts;
        for (const Json &moment : world.value("moments", Json::array())) {
            if (textOf(moment, "sender") == sender.id && textOf(moment, "gesture") == "wave")
                texts << textOf(moment, "text");
        }
        return texts;
    }

    // A new OpenAI key of the user's own, known to the stand-in, chosen on the assistant's page
    // and saved there; the key.
    QString saveOwnKey()
    {
        const QString key = QStringLiteral("sk-proj-") + QUuid::createUuid().toString(QUuid::Id128);
        _standin->fennet(QStringLiteral("keys"),
                         { { "provider", "openai" }, { "key", key.toStdString() } });
        pressOn("the OpenAI chip", named(QStringLiteral("ChatGPT"), "check box"));
        fill(waitFor("the key's field", named(QStringLiteral("API key"), "password text"))[0], key);
        pressOn("Test and save", named(QStringLiteral("Test and save"), "push button"));
        return key;
    }

    int hostedAsks()
    {
        return int(requests().count(QStringLiteral("POST /functions/v1/fennet-chat")));
    }
};

// Ann signs in as on an earlier install (name chosen, tour seen), with six friends.
StandinUser prepareAnn(StandinProcess &standin, std::vector<StandinUser> &friends)
{
    const StandinUser ann
        = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    for (const char *name : { "Ben", "Cal", "Dee", "Eve", "Fay", "Gus" }) {
        const QString email = QString::fromLatin1(name).toLower() + QStringLiteral("@example.com");
        friends.push_back(standin.registeredUser(email, QString::fromLatin1(name)));
        standin.makeFriends(ann, friends.back());
    }
    standin.keepChosenName(ann, QStringLiteral("Ann"));
    return ann;
}

TEST_F(FennetProgram, FreeFennetAsksDraftsAndMessagesFriendsThenAnOwnKeyStaysInTheKeychain)
{
    std::vector<StandinUser> friends;
    const StandinUser ann = prepareAnn(*_standin, friends);
    const StandinUser &ben = friends[0];
    seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));
    // Three free messages a day: an answer, a draft, one more answer, then the refusal.
    _standin->fennet(QStringLiteral("allowance"), { { "perDay", 3 } });

    startAgent();
    signIn(ann.email);

    // The assistant's section: its setup, then the free connection.
    pressOn("the Fennet section", named(QStringLiteral("Fennet"), "push button"));
    waitFor("the setup", named(QStringLiteral("Connect free Fennet"), "push button"));
    screen(QStringLiteral("fennet-program-setup"));
    pressOn("Connect free Fennet", named(QStringLiteral("Connect free Fennet"), "push button"));

    // An answer through the hosted service, and the allowance it reports.
    say(QStringLiteral("how do I cheer up a friend?"));
    waitFor("the answer", saying(QStringLiteral("Fennet heard: how do I cheer up a friend?")));
    EXPECT_TRUE(
        waitUntil([&] { return allowanceShown().endsWith(" · 2 messages left today"); }, kPatience))
        << allowanceShown().toStdString();
    screen(QStringLiteral("fennet-program-bubbles"));

    // A draft for Ben, edited, then sent: Ben's own sync has the edit as a wave.
    say(QStringLiteral("tell @Ben I miss them"));
    const Shown draft = waitFor("the draft", named(QStringLiteral("Draft for Ben"), "text"))[0];
    EXPECT_FALSE(draft.text.trimmed().isEmpty());
    EXPECT_TRUE(
        waitUntil([&] { return allowanceShown().endsWith(" · 1 message left today"); }, kPatience))
        << allowanceShown().toStdString();
    EXPECT_EQ(wavesTo(ben, ann), QStringList()) << "nothing goes before Send";
    screen(QStringLiteral("fennet-program-draft-open"));
    const QString edit = QStringLiteral("Miss you lots, Ben. Coffee on Sunday?");
    fill(draft, edit);
    waitFor("the edit in the draft", [&](const Shown &e) {
        return e.name == QLatin1String("Draft for Ben") && e.text == edit;
    });
    pressOn("Send to Ben", named(QStringLiteral("Send to Ben"), "push button"));
    waitFor("the draft sent", saying(QStringLiteral("Sent ✓")));
    EXPECT_TRUE(waitUntil([&] { return wavesTo(ben, ann) == QStringList { edit }; }, kPatience))
        << wavesTo(ben, ann).join(u'|').toStdString();
    screen(QStringLiteral("fennet-program-draft-sent"));

    // "@" alone offers five of the six friends; "@Ben hi" goes to Ben without the assistant.
    const int asked = hostedAsks();
    pressOn("the chat's field", named(QStringLiteral("Ask Fennet"), "text"));
    write(QStringLiteral("@"));
    const auto chips = [&] {
        return find([](const Shown &e) {
            return e.role == QLatin1String("push button") && e.name.startsWith(u'@');
        });
    };
    EXPECT_TRUE(waitUntil([&] { return chips().size() == 5; }, kPatience)) << chips().size();
    screen(QStringLiteral("fennet-program-chips"));
    write(QStringLiteral("Ben hi"));
    hit("Return");
    waitFor("the note of the message sent", saying(QStringLiteral("Sent to Ben ✓")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return wavesTo(ben, ann) == QStringList { edit, "hi" };
        },
        kPatience))
        << wavesTo(ben, ann).join(u'|').toStdString();
    EXPECT_EQ(hostedAsks(), asked) << "a message to a friend asks no assistant";
    screen(QStringLiteral("fennet-program-note"));

    // The last free message, then the stand-in's own sentence.
    // The stand-in quotes the last user turn, which holds the user's lines since the last
    // answer.
    say(QStringLiteral("what else can I do?"));
    waitFor("the last answer", [](const Shown &e) {
        return e.name.startsWith(QLatin1String("Fennet heard: "))
            && e.name.endsWith(QLatin1String("what else can I do?"));
    });
    EXPECT_TRUE(
        waitUntil([&] { return allowanceShown().endsWith(" · 0 messages left today"); }, kPatience))
        << allowanceShown().toStdString();
    say(QStringLiteral("one more idea?"));
    waitFor(
        "the allowance's end",
        saying(QStringLiteral("You've used today's free Fennet messages. Come back tomorrow 🐾")));
    EXPECT_EQ(hostedAsks(), asked + 2);
    screen(QStringLiteral("fennet-program-allowance"));

    // The settings dialog, then the own key: disconnected, and the setup's "Test and save"
    // against the stand-in's OpenAI service with a key it knows.
    pressOn("the settings button", named(QStringLiteral("Fennet settings"), "push button"));
    waitFor("the free connection in the dialog",
            saying(QStringLiteral("Free Fennet (your Dovel Fennet account)")));
    screen(QStringLiteral("fennet-program-settings"));
    pressOn("Disconnect", named(QStringLiteral("Disconnect"), "push button"));
    waitFor("the connection gone", saying(QStringLiteral("Not set up yet")));
    pressOn("Done", [](const Shown &e) {
        return e.name == QLatin1String("Done") && e.window == QLatin1String("Fennet settings");
    });
    const QString key = saveOwnKey();
    waitFor("the chat again", named(QStringLiteral("Ask Fennet"), "text"));
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /v1/chat/completions")));

    // The key went to the stand-in and is in no line of its log; every credential there shows
    // only its scheme.
    bool openaiAnswered = false;
    for (const StandinRequest &r : _standin->requests()) {
        openaiAnswered = openaiAnswered
            || (r.path == QLatin1String("/v1/chat/completions") && r.status == 200);
        QByteArray logged = (r.method + r.path + r.query + r.ignored.join(u' ')).toUtf8()
            + r.body.value_or(QByteArray());
        for (const auto &[name, value] : r.headers) {
            logged += name + value;
            // Compared without printing: a failure must not show the credential either.
            if (name.compare("authorization", Qt::CaseInsensitive) == 0) {
                EXPECT_TRUE(value == "Bearer <redacted>")
                    << "a credential in the log of " << r.path.toStdString();
            }
        }
        EXPECT_FALSE(logged.contains(key.toUtf8())) << r.path.toStdString();
    }
    EXPECT_TRUE(openaiAnswered);
    // Nor in any file of the program's home: preferences, log, caches.
    EXPECT_EQ(filesHolding(_home.filePath(QString()), key.toUtf8()), QStringList());
    // Another process finds it in the keychain under the assistant's entry.
    const auto [probed, digest]
        = run(df::paths::fennetKeyProbe().toLocal8Bit().constData(),
              { QStringLiteral("Dovel Fennet"), QStringLiteral("dovelfennet.fennet.openai") });
    EXPECT_EQ(probed, 0);
    EXPECT_EQ(digest, keyDigest(key));
}

// Deleting the account takes what the assistant kept for it along: the chat in the preferences
// and the own key in the keychain, where another process no longer finds it.
TEST_F(FennetProgram, ADeletedAccountLeavesNoAssistantChatNorOwnKeyBehind)
{
    const StandinUser ann
        = _standin->registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    _standin->keepChosenName(ann, QStringLiteral("Ann"));
    seedPreference(QStringLiteral("df.introSeen"), QStringLiteral("true"));
    const QString chatKey = QStringLiteral("fennet.chat.") + ann.id;
    const auto probeKey = [this] {
        return run(df::paths::fennetKeyProbe().toLocal8Bit().constData(),
                   { QStringLiteral("Dovel Fennet"), QStringLiteral("dovelfennet.fennet.openai") });
    };

    startAgent();
    signIn(ann.email);

    // An own key, and one answer the chat keeps.
    pressOn("the Fennet section", named(QStringLiteral("Fennet"), "push button"));
    const QString key = saveOwnKey();
    say(QStringLiteral("how do I cheer up a friend?"));
    ASSERT_TRUE(waitUntil(
        [&] { return storedPreference(chatKey).contains(QStringLiteral("cheer up")); }, kPatience))
        << "the chat is kept";
    ASSERT_EQ(probeKey(), std::make_pair(0, keyDigest(key))) << "the key is in the keychain";

    // Settings, Account, "Delete account…", confirmed: the account screen again.
    pressOn("the Settings section", named(QStringLiteral("Settings"), "push button"));
    pressOn("the Account page",
            [](const Shown &e) { return e.name == QLatin1String("Account") && e.enabled; });
    // The button sits at the page's end, below the window's edge: the wheel brings it up.
    const Match remove = named(QStringLiteral("Delete account…"), "push button");
    const QRect window = windowRect();
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<Shown> found = find(remove);
            if (!found.empty() && window.contains(found[0].box))
                return true;
            xdotool({ QStringLiteral("mousemove"),
                      QString::number(window.center().x() + window.width() / 4),
                      QString::number(window.center().y()),
                      QStringLiteral("click"),
                      QStringLiteral("--repeat"),
                      QStringLiteral("5"),
                      QStringLiteral("5") });
            return false;
        },
        kPatience));
    pressOn("Delete account…", remove);
    pressOn("Delete my account", named(QStringLiteral("Delete my account"), "push button"));
    ASSERT_TRUE(waitUntil([&] { return find(isField).size() == 2; }, kPatience))
        << "signed out after the deletion";

    EXPECT_TRUE(waitUntil([&] { return probeKey() == std::make_pair(0, QStringLiteral("none")); },
                          kPatience))
        << "the own key left the keychain";
    EXPECT_TRUE(waitUntil([&] { return storedPreference(chatKey).isEmpty(); }, kPatience))
        << "the chat left the preferences";
    EXPECT_TRUE(storedPreference(QStringLiteral("fennet.provider")).isEmpty());
    EXPECT_EQ(filesHolding(_home.filePath(QString()), key.toUtf8()), QStringList());
}

} // namespace
