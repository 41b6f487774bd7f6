// The quick hug's shortcut on a real X server: the plugin's key grabs, presses typed through XTest
// by xdotool, and another X client that holds or wants the same keys. The relay is the fake
// network, so every hug is one request to count. Run alone: key grabs are server-wide.
#include "friends/quick_hug.h"
#include "state/tests/fake_state.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <df_core/log.h>
#include <df_global_hotkeys/global_hotkeys_plugin.h>
#include <df_testkit/processes.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace df::testing {
namespace {

constexpr xcb_keysym_t kH = 'h';
constexpr xcb_keysym_t kJ = 'j';
constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr int kBadAccess = 10;
// Num Lock is Mod2 on Xvfb's keyboard map.
const uint16_t kLockVariants[]
    = { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };

// Another program on the same display, on a connection of its own.
class OtherClient
{
public:
    OtherClient()
        : _connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(_connection))
            return;
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
        _symbols = xcb_key_symbols_alloc(_connection);
    }

    ~OtherClient()
    {
        if (_symbols)
            xcb_key_symbols_free(_symbols);
        xcb_disconnect(_connection);
    }

    bool connected() const { return _symbols != nullptr; }

    // Grabs the key with `modifiers` in every lock state; the first X error code, 0 when every
    // grab was taken.
    uint8_t grab(xcb_keysym_t sym, uint16_t modifiers)
    {
        uint8_t refused = 0;
        for (const uint16_t locks : kLockVariants) {
            const auto cookie = xcb_grab_key_checked(_connection,
                                                     0,
                                                     _root,
                                                     modifiers | locks,
                                                     keycode(sym),
                                                     XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *error = xcb_request_check(_connection, cookie)) {
                if (!refused)
                    refused = error->error_code;
                free(error);
            }
        }
        return refused;
    }

    // One grab, in the lock state `modifiers` names; the X error code or 0.
    uint8_t grabOne(xcb_keysym_t sym, uint16_t modifiers)
    {
        const auto cookie = xcb_grab_key_checked(_connection,
                                                 0,
                                                 _root,
                                                 modifiers,
                                                 keycode(sym),
                                                 XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
            xcb_request_check(_connection, cookie), &free);
        return error ? error->error_code : 0;
    }

    void ungrab(xcb_keysym_t sym, uint16_t modifiers)
    {
        for (const uint16_t locks : kLockVariants)
            xcb_ungrab_key(_connection, keycode(sym), _root, modifiers | locks);
        roundTrip();
    }

    // The key presses this client received so far.
    int presses()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(_connection)) {
            if ((event->response_type & ~0x80) == XCB_KEY_PRESS)
                ++_presses;
            free(event);
        }
        return _presses;
    }

    // The modifier and lock state of the keyboard.
    uint16_t modifierState()
    {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&free)> reply(
            xcb_query_pointer_reply(_connection, xcb_query_pointer(_connection, _root), nullptr),
            &free);
        return reply ? reply->mask : 0;
    }

    void setAutoRepeat(bool on)
    {
        const uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(_connection, XCB_KB_AUTO_REPEAT_MODE, &mode);
        roundTrip();
    }

private:
    xcb_keycode_t keycode(xcb_keysym_t sym)
    {
        std::unique_ptr<xcb_keycode_t, decltype(&free)> codes(
            xcb_key_symbols_get_keycode(_symbols, sym), &free);
        return codes ? codes.get()[0] : XCB_NO_SYMBOL;
    }

    // A round trip: everything sent before has been handled by the server.
    void roundTrip()
    {
        free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
    }

    xcb_connection_t *_connection;
    xcb_window_t _root = XCB_NONE;
    xcb_key_symbols_t *_symbols = nullptr;
    int _presses = 0;
};

class QuickHugX11 : public FakeState
{
protected:
    QuickHugX11()
    {
        handlers[QStringLiteral("POST v2/moments")]
            = [](const FakeRequest &) { return Answer::json(Json::object()); };
    }

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "these tests need the X server that scripts/test starts";
        ASSERT_TRUE(other.connected());
        other.setAutoRepeat(true);
        hotkeys = plugins::makeGlobalHotkeys();
    }

    void TearDown() override
    {
        hotkeys.reset();
        // The lock keys go back to off for the next test.
        const uint16_t state = other.modifierState();
        if (state & XCB_MOD_MASK_LOCK)
            xdotool({ QStringLiteral("key"), QStringLiteral("Caps_Lock") });
        if (state & XCB_MOD_MASK_2)
            xdotool({ QStringLiteral("key"), QStringLiteral("Num_Lock") });
    }

    void registerHug()
    {
        registerQuickHug(hotkeys.get(), *state, [this] { ++opened; });
    }

    // Runs xdotool while the event loop goes on, as it does while the user types.
    void xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForStarted(kPatienceMs));
        ASSERT_TRUE(
            waitUntil([&tool] { return tool.state() == QProcess::NotRunning; }, kPatienceMs));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    size_t hugs() const { return network.to(QStringLiteral("v2/moments")).size(); }

    // Waits until `count` hugs went out and the last one is answered.
    bool hugsReach(size_t count)
    {
        return waitUntil([this, count] { return hugs() >= count && !state->busy(); }, kPatienceMs);
    }

    void tap(const char *keys) { xdotool({ QStringLiteral("key"), QString::fromLatin1(keys) }); }

    OtherClient other;
    std::shared_ptr<GlobalHotkeys> hotkeys;
    int opened = 0;
};

TEST_F(QuickHugX11, FiresInEveryLockStateAndOnlyForCtrlAltH)
{
    startReady();
    registerHug();
    struct Case
    {
        const char *locks; // lock keys pressed before, or nullptr
        uint16_t expectedState;
    };
    const Case cases[] = {
        { nullptr, 0 },
        { "Num_Lock", XCB_MOD_MASK_2 },
        { "Caps_Lock", XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK },
        { "Num_Lock", XCB_MOD_MASK_LOCK },
    };
    size_t expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expectedState);
        if (c.locks)
            tap(c.locks);
        ASSERT_EQ(other.modifierState() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), c.expectedState);
        // Ctrl+H and Alt+H are no hug; the tap after them shows they were read and passed over.
        tap("ctrl+h");
        tap("alt+h");
        tap("ctrl+alt+h");
        ++expected;
        ASSERT_TRUE(hugsReach(expected));
        settle();
        EXPECT_EQ(hugs(), expected);
    }
    for (const FakeRequest &hug : network.to(QStringLiteral("v2/moments"))) {
        EXPECT_EQ(hug.body->at("recipient"), "B1");
        EXPECT_EQ(hug.body->at("gesture"), "hug");
    }
    EXPECT_EQ(opened, 0);
}

TEST_F(QuickHugX11, AShortcutHeldDownSendsOneHug)
{
    startReady();
    registerHug();
    // The server repeats a held key: another client holding Ctrl+Alt+J sees many presses.
    ASSERT_EQ(other.grab(kJ, kCtrlAlt), 0);
    xdotool({ QStringLiteral("keydown"),
              QStringLiteral("ctrl+alt+j"),
              QStringLiteral("sleep"),
              QStringLiteral("2"),
              QStringLiteral("keyup"),
              QStringLiteral("ctrl+alt+j") });
    ASSERT_TRUE(waitUntil([this] { return other.presses() >= 3; }, kPatienceMs))
        << "auto-repeat is off on this server, so a held key proves nothing";
    other.ungrab(kJ, kCtrlAlt);

    xdotool({ QStringLiteral("keydown"),
              QStringLiteral("ctrl+alt+h"),
              QStringLiteral("sleep"),
              QStringLiteral("2"),
              QStringLiteral("keyup"),
              QStringLiteral("ctrl+alt+h") });
    // Every repeat of the hold reaches the app before this tap does.
    tap("ctrl+alt+h");
    ASSERT_TRUE(hugsReach(2));
    settle();
    EXPECT_EQ(hugs(), 2u) << "the hold is one hug, the tap another";
}

TEST_F(QuickHugX11, AShortcutHeldByAnotherProgramIsLoggedAndTheAppRunsOn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(Log::shared().open(folder.path()));
    startReady();
    // The other program holds Ctrl+Alt+H with Num Lock on only.
    ASSERT_EQ(other.grab(kH, kCtrlAlt | XCB_MOD_MASK_2), 0);
    registerHug();
    const QString path = Log::shared().filePath();
    Log::shared().close();
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.contains("quick-hug"))
            lines << QString::fromUtf8(line).section(QLatin1Char(' '), 1);
    }
    EXPECT_EQ(lines,
              QStringList { QStringLiteral("The quick-hug shortcut could not be set: another "
                                           "program already uses Ctrl+Alt+H") });

    // With Num Lock on the press goes to the other program; the app sends nothing and runs on.
    tap("Num_Lock");
    tap("ctrl+alt+h");
    ASSERT_TRUE(waitUntil([this] { return other.presses() >= 1; }, kPatienceMs));
    settle();
    EXPECT_EQ(hugs(), 0u);
    EXPECT_TRUE(run(state->send(state->friends().front(), *state->catalogue().gesture("wave"))));

    // Nothing of the refused registration was kept: once the other program lets go, it can take
    // every lock state again, and a new registration works.
    other.ungrab(kH, kCtrlAlt | XCB_MOD_MASK_2);
    ASSERT_EQ(other.grab(kH, kCtrlAlt), 0);
    other.ungrab(kH, kCtrlAlt);
    registerHug();
    tap("ctrl+alt+h");
    ASSERT_TRUE(hugsReach(2));
}

TEST_F(QuickHugX11, AfterSignOutAndSignInOnePressSendsOneHug)
{
    // As the program does: the shortcut is taken on every entry into the ready phase.
    QObject::connect(state.get(), &AppState::onSignedIn, &listener, [this] { registerHug(); });
    startReady();
    run(state->signOut());
    tap("ctrl+alt+h");
    ASSERT_TRUE(waitUntil([this] { return opened == 1; }, kPatienceMs))
        << "signed out, the shortcut opens the app";

    store->stored = sessionFor(kMe, QStringLiteral("me@example.com"), clock);
    startReady();
    tap("ctrl+alt+h");
    ASSERT_TRUE(hugsReach(1));
    tap("ctrl+alt+h");
    ASSERT_TRUE(hugsReach(2));
    settle();
    EXPECT_EQ(hugs(), 2u);
    EXPECT_EQ(opened, 1);
}

TEST_F(QuickHugX11, WhileRegisteredNobodyElseGetsTheKeysAndAfterQuitAnyoneCan)
{
    startReady();
    registerHug();
    EXPECT_EQ(int(other.grab(kH, kCtrlAlt)), kBadAccess);
    for (const uint16_t locks : kLockVariants) {
        SCOPED_TRACE(locks);
        EXPECT_EQ(int(other.grabOne(kH, kCtrlAlt | locks)), kBadAccess)
            << "each lock state is held";
    }

    // The quit lets go of every hotkey.
    hotkeys->unregisterAll();
    EXPECT_EQ(other.grab(kH, kCtrlAlt), 0);
    other.ungrab(kH, kCtrlAlt);

    // So does the end of the hotkey service without a quit.
    registerHug();
    ASSERT_EQ(int(other.grab(kH, kCtrlAlt)), kBadAccess);
    hotkeys.reset();
    EXPECT_EQ(other.grab(kH, kCtrlAlt), 0);
    other.ungrab(kH, kCtrlAlt);
}

} // namespace
} // namespace df::testing
