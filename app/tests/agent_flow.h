#pragma once
// The shipped program driven through its accessibility tree, as a screen reader sees it: the
// friends' harness's agent starts it with accessibility on and answers one JSON line per request;
// elements are found by role and name, clicked where they show, typed into, or pressed through
// their accessible action.
#include "tests/program_fixture.h"

#include <df_build/paths.h>
#include <df_core/json_limits.h>
#include <functional>
#include <stdexcept>

namespace df::testing {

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

inline Match named(const QString &name, const QString &role)
{
    return [name, role](const Shown &e) { return e.name == name && e.role == role; };
}

inline Match saying(const QString &words)
{
    return [words](const Shown &e) { return e.says(words); };
}

inline bool isField(const Shown &e)
{
    return (e.role == QLatin1String("text") || e.role == QLatin1String("password text"))
        && e.enabled;
}

inline QString textOf(const df::Json &value, const char *key)
{
    return value.contains(key) && value.at(key).is_string()
        ? QString::fromStdString(value.at(key).get<std::string>())
        : QString();
}

class AgentFlow : public ProgramFlow
{
protected:
    static constexpr int kPatience = 60000;

    // `shots` begins the names of the screenshots this test keeps.
    explicit AgentFlow(QString shots)
        : _shots(std::move(shots))
    { }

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

    // The agent, on this test's display, bus and home; with `start` it starts the program.
    // Its answers come on descriptor 3, which this shim points at the pipe the test reads.
    void startAgent(bool start = true)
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
        if (!_agent.waitForStarted(kPatience))
            throw std::runtime_error("the agent did not start");
        readAnswer(); // its greeting
        if (start)
            ask({ { "op", "start" } });
    }

    df::Json readAnswer()
    {
        while (!_agent.canReadLine()) {
            if (_agent.state() == QProcess::NotRunning || !_agent.waitForReadyRead(kPatience))
                throw std::runtime_error("the agent gave no answer");
        }
        return df::Json::parse(_agent.readLine().toStdString());
    }

    df::Json ask(const df::Json &request)
    {
        _agent.write(QByteArray::fromStdString(request.dump()) + '\n');
        df::Json answer = readAnswer();
        if (!answer.value("ok", false))
            throw std::runtime_error("the agent could not " + request.dump() + ": "
                                     + answer.value("error", std::string()));
        return answer;
    }

    std::vector<Shown> look()
    {
        std::vector<Shown> shown;
        const df::Json answer = ask({ { "op", "look" } });
        for (const df::Json &e : answer.at("elements")) {
            Shown s { textOf(e, "role"),
                      textOf(e, "name"),
                      textOf(e, "text"),
                      textOf(e, "window"),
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
        screen(_shots + QStringLiteral("-failed"));
        QFile tree(df::paths::screenshots() + QStringLiteral("/") + _shots
                   + QStringLiteral("-failed.tree.json"));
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

    // Signs in through the account screen; the first sign-in on this device then shows the
    // new recovery key: saved, then Done.
    void signIn(const QString &email)
    {
        std::vector<Shown> fields;
        if (!waitUntil([&] { return (fields = find(isField)).size() == 2; }, kPatience)) {
            dump();
            throw std::runtime_error("never shown: the sign-in form");
        }
        std::sort(fields.begin(), fields.end(), [](const Shown &a, const Shown &b) {
            return a.box.y() < b.box.y();
        });
        fill(fields[0], email);
        fill(fields[1], StandinProcess::kTestPassword);
        hit("Return");
        const QString saved = QStringLiteral("I saved my recovery key");
        pressOn("the recovery key's box", named(saved, "check box"));
        waitFor("the box ticked", [&](const Shown &e) { return e.name == saved && e.checked; });
        pressOn("Done", [](const Shown &e) {
            return e.name == QLatin1String("Done") && e.role == QLatin1String("push button")
                && e.enabled;
        });
    }

    QString _shots;
    QProcess _agent;
};

} // namespace df::testing
