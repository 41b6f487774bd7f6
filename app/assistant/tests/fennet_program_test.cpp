// The shipped program's assistant with real services around it: a private X server, window
// manager, bus and keyring, the stand-in on the build's backend address, and friends who are
// accounts on the stand-in (Ben reads what reaches him through his own sync). The program is
// driven through its accessibility tree, as a screen reader sees it: elements found by role and
// name, clicked where they show, typed into. Screenshots go to build/screenshots/fennet-program-*.
#include "assistant/tests/key_traces.h"
#include "tests/program_fixture.h"

#include <QUuid>
#include <df_build/paths.h>
#include <functional>
#include <stdexcept>

using df::Json;
using namespace df::testing;

namespace {

// One element the program shows, as the accessibility tree reports it.
struct Shown
{
    QString role;
    QString name;
    QString text;
    QString window;
    QRect box;
    bool checked = false;
    bool enabled = false;

    bool says(const QString &words) const { return name.contains(words) || text.contains(words); }
};

using Match = std::function<bool(const Shown &)>;

Match named(const QString &name, const QString &role)
{
    return [name, role](const Shown &e) { return e.name == name && e.role == role; };
}

Match saying(const QString &words)
{
    return [words](const Shown &e) { return e.says(words); };
}

bool isField(const Shown &e)
{
    return (e.role == QLatin1String("text") || e.role == QLatin1String("password text"))
        && e.enabled;
}

QString text(const Json &value, const char *key)
{
    return value.contains(key) && value.at(key).is_string()
        ? QString::fromStdString(value.at(key).get<std::string>())
        : QString();
}

class FennetProgram : public ProgramFlow
{
protected:
    static constexpr int kPatience = 60000;

    void SetUp() override
    {
        ProgramFlow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (run("/usr/bin/python3", { QStringLiteral("-c"), QStringLiteral("import pyatspi") })
                .first
            != 0)
            DF_CANNOT_RUN() << "python3-pyatspi is not installed";
        startAccessibilityBus();
    }

    void TearDown() override
    {
        if (_agent.state() != QProcess::NotRunning) {
            _agent.write("{\"op\": \"stop\"}\n");
            _agent.closeWriteChannel();
            if (!_agent.waitForFinished(kEndPatienceMs)) {
                _agent.kill();
                _agent.waitForFinished(3000);
            }
        }
        ProgramFlow::TearDown();
    }

    // The agent of the friends' harness, on this test's display, bus and home: it starts the
    // program with accessibility on and answers one JSON line per request. Its answers come on
    // descriptor 3, which this shim points at the pipe the test reads.
    void startAgent()
    {
        _agent.setProcessEnvironment(environment());
        _agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _agent.start(QStringLiteral("/usr/bin/python3"),
                     { QStringLiteral("-c"),
                       QStringLiteral("import os, runpy, sys\n"
                                      "os.dup2(1, 3)\n"
                                      "os.dup2(2, 1)\n"
                                      "sys.argv = sys.argv[1:]\n"
                                      "runpy.run_path(sys.argv[0], run_name='__main__')\n"),
                       df::paths::programAgent(),
                       QStringLiteral("ann"),
                       df::paths::bundle() });
        if (!_agent.waitForStarted(kPatienceMs))
            throw std::runtime_error("the agent did not start");
        readAnswer(); // its greeting
        ask({ { "op", "start" } });
    }

    Json readAnswer()
    {
        while (!_agent.canReadLine()) {
            if (_agent.state() == QProcess::NotRunning || !_agent.waitForReadyRead(kPatience))
                throw std::runtime_error("the agent gave no answer");
        }
        return Json::parse(_agent.readLine().toStdString());
    }

    Json ask(const Json &request)
    {
        _agent.write(QByteArray::fromStdString(request.dump()) + '\n');
        Json answer = readAnswer();
        if (!answer.value("ok", false))
            throw std::runtime_error("the agent could not " + request.dump() + ": "
                                     + answer.value("error", std::string()));
        return answer;
    }

    std::vector<Shown> look()
    {
        std::vector<Shown> shown;
        const Json answer = ask({ { "op", "look" } });
        for (const Json &e : answer.at("elements")) {
            Shown s { text(e, "role"),
                      text(e, "name"),
                      text(e, "text"),
                      text(e, "window"),
                      QRect(e.value("x", 0), e.value("y", 0), e.value("w", 0), e.value("h", 0)),
                      e.value("checked", false),
                      e.value("enabled", false) };
            if (!s.box.isEmpty())
                shown.push_back(std::move(s));
        }
        return shown;
    }

    std::vector<Shown> find(const Match &match)
    {
        std::vector<Shown> found;
        for (Shown &e : look())
            if (match(e))
                found.push_back(std::move(e));
        return found;
    }

    // Waits for elements that match; the tree and the screen are kept when none shows.
    std::vector<Shown> waitFor(const std::string &what, const Match &match)
    {
        std::vector<Shown> found;
        if (waitUntil([&] { return !(found = find(match)).empty(); }, kPatience))
            return found;
        dump();
        throw std::runtime_error("never shown: " + what);
    }

    // The screen and the whole tree as the agent reports it, for a person to read.
    void dump()
    {
        screen(QStringLiteral("fennet-program-failed"));
        QFile tree(df::paths::screenshots() + QStringLiteral("/fennet-program-failed.tree.json"));
        if (tree.open(QIODevice::WriteOnly))
            tree.write(QByteArray::fromStdString(ask({ { "op", "look" } }).dump(1)));
    }

    void press(const Shown &e)
    {
        ask({ { "op", "click" }, { "x", e.box.center().x() }, { "y", e.box.center().y() } });
    }
    void pressOn(const std::string &what, const Match &match) { press(waitFor(what, match)[0]); }
    void write(const QString &words) { ask({ { "op", "type" }, { "text", words.toStdString() } }); }
    void hit(const char *name) { ask({ { "op", "key" }, { "key", name } }); }
    void fill(const Shown &field, const QString &words)
    {
        press(field);
        hit("ctrl+a");
        write(words);
    }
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
            if (text(moment, "sender") == sender.id && text(moment, "gesture") == "wave")
                texts << text(moment, "text");
        }
        return texts;
    }

    int hostedAsks()
    {
        return int(requests().count(QStringLiteral("POST /functions/v1/fennet-chat")));
    }

    QProcess _agent;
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
    const auto fields = [&] {
        auto found = waitFor("the sign-in form", isField);
        std::sort(found.begin(), found.end(), [](const Shown &a, const Shown &b) {
            return a.box.y() < b.box.y();
        });
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return fields().size() == 2; }, kPatience));
    const auto signIn = fields();
    fill(signIn[0], ann.email);
    fill(signIn[1], StandinProcess::kTestPassword);
    hit("Return");
    // The first sign-in on this device shows the new recovery key: saved, then Done.
    const QString saved = QStringLiteral("I saved my recovery key");
    pressOn("the recovery key's box", named(saved, "check box"));
    waitFor("the box ticked", [&](const Shown &e) { return e.name == saved && e.checked; });
    pressOn("Done", [](const Shown &e) {
        return e.name == QLatin1String("Done") && e.role == QLatin1String("push button")
            && e.enabled;
    });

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
    const QString key = QStringLiteral("sk-proj-") + QUuid::createUuid().toString(QUuid::Id128);
    _standin->fennet(QStringLiteral("keys"),
                     { { "provider", "openai" }, { "key", key.toStdString() } });
    pressOn("the OpenAI chip", named(QStringLiteral("ChatGPT"), "check box"));
    fill(waitFor("the key's field", named(QStringLiteral("API key"), "password text"))[0], key);
    pressOn("Test and save", named(QStringLiteral("Test and save"), "push button"));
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
    std::vector<Shown> signIn;
    ASSERT_TRUE(waitUntil([&] { return (signIn = find(isField)).size() == 2; }, kPatience));
    std::sort(signIn.begin(), signIn.end(), [](const Shown &a, const Shown &b) {
        return a.box.y() < b.box.y();
    });
    fill(signIn[0], ann.email);
    fill(signIn[1], StandinProcess::kTestPassword);
    hit("Return");
    const QString saved = QStringLiteral("I saved my recovery key");
    pressOn("the recovery key's box", named(saved, "check box"));
    waitFor("the box ticked", [&](const Shown &e) { return e.name == saved && e.checked; });
    pressOn("Done", [](const Shown &e) {
        return e.name == QLatin1String("Done") && e.role == QLatin1String("push button")
            && e.enabled;
    });

    // An own key, and one answer the chat keeps.
    pressOn("the Fennet section", named(QStringLiteral("Fennet"), "push button"));
    const QString key = QStringLiteral("sk-proj-") + QUuid::createUuid().toString(QUuid::Id128);
    _standin->fennet(QStringLiteral("keys"),
                     { { "provider", "openai" }, { "key", key.toStdString() } });
    pressOn("the OpenAI chip", named(QStringLiteral("ChatGPT"), "check box"));
    fill(waitFor("the key's field", named(QStringLiteral("API key"), "password text"))[0], key);
    pressOn("Test and save", named(QStringLiteral("Test and save"), "push button"));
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
