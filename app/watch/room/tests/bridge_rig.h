#pragma once
// The bridge's tests' rig: a bridge on free ports with the fake clock, and the tab's status.

#include "bridge_client.h"
#include "watch/room/browser_bridge.h"

#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <functional>

namespace df::testing {

// A bridge on free ports with the fake clock, counting its notifications and actions.

struct Rig
{
    Rig()
        : bridge(clock, freePorts(5))
    {
        QObject::connect(&bridge, &BrowserBridge::changed, [this] { ++notified; });
        QObject::connect(&bridge, &BrowserBridge::userAction, [this](const BrowserAction &a) {
            actions.append(a);
        });
    }

    quint16 listen()
    {
        EXPECT_TRUE(await(bridge.start()));
        return bridge.port().value_or(0);
    }

    // Connects an extension and waits for the bridge to take it.
    bool join(FakeExtension &extension)
    {
        const int before = notified;
        return extension.open(bridge)
            && waitUntil([&] { return notified > before && bridge.connected(); }, kPatienceMs);
    }

    // Connects an extension that never answers and waits for the bridge to take it.
    bool join(SilentExtension &extension)
    {
        return extension.open(bridge.port().value_or(0), bridge.key())
            && waitUntil([&] { return bridge.connected(); }, kPatienceMs);
    }

    // An extension that got in after waiting proves itself; true once the bridge trusts it.
    bool proves(FakeExtension &extension)
    {
        return extension.prove(bridge.key(), bridge.port().value_or(0))
            && waitUntil([&] { return bridge.connected(); }, kPatienceMs);
    }

    // Says something and waits until the bridge has read it, whether or not it notified.
    void tell(FakeExtension &extension, const std::function<void()> &say)
    {
        const int before = notified;
        say();
        ASSERT_TRUE(extension.sync());
        changes = notified - before;
    }

    void tell(FakeExtension &extension, const Json &message)
    {
        tell(extension, [&] { extension.say(message); });
    }

    FakeClock clock;
    BrowserBridge bridge;
    int notified = 0;
    int changes = 0; // notifications of the last tell()
    QList<BrowserAction> actions;
};

// The tab's status message, with `changes` set (or dropped, for a discarded value).
inline Json status(std::initializer_list<std::pair<const char *, Json>> changes)
{
    Json message { { "t", "status" },    { "url", "https://www.netflix.com/watch/81" },
                   { "title", "Heist" }, { "ready", true },
                   { "playing", false }, { "pos", 1000 },
                   { "dur", 7200000 } };
    for (const auto &[key, value] : changes) {
        if (value.is_discarded())
            message.erase(key);
        else
            message[key] = value;
    }
    return message;
}

inline const QString kNetflix = QStringLiteral("https://www.netflix.com/watch/81");

} // namespace df::testing
