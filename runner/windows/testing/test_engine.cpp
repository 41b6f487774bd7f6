// A Win32 stand-in for the engine, for running the Windows program where there is no Qt for
// Windows. Its view is a child window painted in one colour; its messenger is driven by a line
// protocol on standard input and output, so a test can call the program's channels and read what
// the program sends:
//   in:  call <channel> <method> [true|false|none|int:N|text:T]   out: reply <method> <outcome>
//   in:  state | minimise | move <x> <y> | close | deactivate | fontchange | affinity <hex>
//        | claim-wakeup (the engine's hook then claims the wake-up message)
//   out: frame visible=<0|1> (each frame, before the next-frame callback runs)
//   out: app <channel> <method> (a call the program made to the application)
//   out: project <application library> arguments [hex] … (once, as the engine starts)
// Environment: DF_TEST_ENGINE_FAIL=1 makes the engine fail to start; DF_TEST_ENGINE_COLOUR=RRGGBB.

#include <cstdlib>
#include <df_engine/method_channel.h>
#include <df_engine/view_controller.h>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <windows.h>

namespace df::engine {
namespace {

// kRunQueued and kInputLine carry a heap object in lparam that the receiver must delete;
// kProduceFrame carries nothing.
constexpr UINT kRunQueued = WM_APP + 1;
constexpr UINT kInputLine = WM_APP + 2;
constexpr UINT kProduceFrame = WM_APP + 3;
constexpr wchar_t kViewClass[] = L"DF_TEST_ENGINE_VIEW";

void writeOutputLine(const std::string &line)
{
    // A windowed program may have no standard output at all; the line is then dropped. Otherwise
    // text and newline go out in a single write.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr);
    FlushFileBuffers(out);
}

// Turns a reply into the outcome words of the protocol. std::get throws when the variant holds
// another alternative, so the not-implemented and error cases are ruled out before the value is
// taken. Numbers, text and other values are not told apart: they all read "success other".
std::string describeReply(const EncodableBytes &bytes)
{
    const std::optional<MethodReply> reply = StandardMethodCodec::decodeReply(bytes);
    if (!reply)
        return "malformed";
    if (std::holds_alternative<MethodNotImplemented>(*reply))
        return "notimplemented";
    if (const auto *error = std::get_if<MethodError>(&*reply))
        return "error " + error->code;
    const EncodableValue &value = std::get<MethodSuccess>(*reply).value;
    if (const bool *flag = value.getIf<bool>())
        return *flag ? "success true" : "success false";
    if (value.isNull())
        return "success null";
    return "success other";
}

// Maps one word of a call line to a value: "int:7" becomes the 64-bit integer 7 and "text:a" the
// string "a". "none", an empty word and anything unknown become a default-constructed value. Text
// cannot hold a blank, because the caller splits the line at blanks.
EncodableValue parseArgument(const std::string &word)
{
    if (word == "true")
        return true;
    if (word == "false")
        return false;
    // rfind with position 0 looks for the prefix at the start only. The number begins after its
    // four characters; with no digits there, atoll gives 0.
    if (word.rfind("int:", 0) == 0)
        return std::int64_t(std::atoll(word.c_str() + 4));
    if (word.rfind("text:", 0) == 0)
        return word.substr(5);
    return {};
}

// A COLORREF keeps red in its lowest byte, the reverse of RRGGBB, so the parts are taken out and
// reassembled: C0306A gives red C0, green 30, blue 6A. Text without hexadecimal digits gives 0,
// which is black.
COLORREF colourFromEnvironment()
{
    const char *hex = std::getenv("DF_TEST_ENGINE_COLOUR");
    const unsigned long rgb = hex ? std::strtoul(hex, nullptr, 16) : 0x2E8B57;
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Routes messages by channel name, using the view's message queue as its event loop. Queued work
// holds a bare pointer to this object, so the view must stop running such work once the messenger
// is gone; TestEngine sees to that by clearing the window's user data.
class LineMessenger final : public BinaryMessenger
{
public:
    explicit LineMessenger(HWND view)
        : _view(view)
    { }

    void send(const std::string &channel, EncodableBytes message, BinaryReply reply) override
    {
        // Delivered from the event loop, never from inside send.
        queue([this, channel, message = std::move(message), reply = std::move(reply)] {
            // Looked up on delivery, not in send, so a handler registered or removed in between
            // counts.
            const auto handler = _handlers.find(channel);
            if (handler != _handlers.end()) {
                // The handler gets a callable reply even when the sender passed none, so it can
                // call it without checking.
                handler->second(
                    message, reply ? reply : [](const EncodableBytes &) {});
                return;
            }
            // Nobody native listens: this is a call to the application.
            const std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(message);
            writeOutputLine("app " + channel + " " + (call ? call->method : "?"));
            // No application is there to answer, so the caller gets a reply without bytes instead
            // of waiting for one.
            if (reply)
                reply({});
        });
    }

    // Keeps one handler for a channel: a new one replaces the old. An empty one removes the entry,
    // after which messages on that channel count as calls to the application.
    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override
    {
        if (handler)
            _handlers[channel] = std::move(handler);
        else
            _handlers.erase(channel);
    }

    // Runs work later on the view's thread. A window message carries only integers, so the
    // function moves to the heap and its address travels in lparam; viewProcedure takes ownership
    // and deletes it.
    void queue(std::function<void()> work)
    {
        PostMessageW(_view,
                     kRunQueued,
                     0,
                     reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
    }

private:
    HWND _view;
    std::map<std::string, BinaryMessageHandler> _handlers;
};

// Engine and view in one object, tied to its window through GWLP_USERDATA. Painting, queued
// messages and input commands all arrive through viewProcedure on the thread that created the
// window, so the members need no lock. The reader thread touches none of them; it only posts
// lines.
class TestEngine final : public Engine, public View
{
public:
    TestEngine(int width, int height)
        : _colour(colourFromEnvironment())
    {
        WNDCLASSW viewClass {};
        viewClass.lpfnWndProc = &TestEngine::viewProcedure;
        viewClass.hInstance = GetModuleHandleW(nullptr);
        viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = kViewClass;
        RegisterClassW(&viewClass);
        // A child of the message-only parent until the program embeds it.
        _view = CreateWindowExW(0,
                                kViewClass,
                                L"",
                                WS_CHILD | WS_VISIBLE,
                                0,
                                0,
                                width,
                                height,
                                HWND_MESSAGE,
                                nullptr,
                                GetModuleHandleW(nullptr),
                                nullptr);
        // Set only after creation, so messages sent during CreateWindowExW find no engine and get
        // the default handling. The messenger needs the window's handle and the registry refers to
        // the messenger, which fixes the order of these steps.
        SetWindowLongPtrW(_view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        _messenger = std::make_unique<LineMessenger>(_view);
        _registry = std::make_unique<PluginRegistry>(*_messenger);
        // Detached: it blocks on standard input for the life of the process.
        std::thread([view = _view] {
            // Without standard input the thread ends and the program runs on without commands.
            const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            if (!in || in == INVALID_HANDLE_VALUE)
                return;
            std::string pending;
            char chunk[256];
            DWORD got = 0;
            // ReadFile fails or yields no bytes when the other end is closed; either ends the
            // loop.
            while (ReadFile(in, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
                pending.append(chunk, got);
                // A read may end inside a line or hold several. "sta" followed by "te\nclose\n"
                // posts "state" and then "close"; a last piece without a newline is never posted.
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    auto *line = new std::string(pending.substr(0, end));
                    pending.erase(0, end + 1);
                    if (!line->empty() && line->back() == '\r')
                        line->pop_back();
                    // Once posted, the line belongs to viewProcedure. Posting fails when the
                    // window no longer exists, and the line is then still this thread's to delete.
                    // The thread holds the window's handle and not the engine, as it can outlive
                    // it.
                    if (!PostMessageW(view, kInputLine, 0, reinterpret_cast<LPARAM>(line)))
                        delete line;
                }
            }
        }).detach();
    }

    ~TestEngine() override
    {
        // The registry goes before the messenger it refers to. The user data is cleared before
        // DestroyWindow, whose own messages would otherwise reach a half-destroyed engine.
        _registry.reset();
        _messenger.reset();
        SetWindowLongPtrW(_view, GWLP_USERDATA, 0);
        DestroyWindow(_view);
    }

    BinaryMessenger &messenger() override { return *_messenger; }
    PluginRegistry &pluginRegistry() override { return *_registry; }
    // Holds for one frame only: frame() takes the callback out. A second call before that frame
    // replaces the first callback.
    void setNextFrameCallback(std::function<void()> callback) override
    {
        _nextFrame = std::move(callback);
    }
    void reloadSystemFonts() override { writeOutputLine("fonts reloaded"); }
    std::optional<std::intptr_t>
    handleTopLevelWindowMessage(void *, unsigned message, std::uintptr_t, std::intptr_t) override
    {
        // RegisterWindowMessageW returns the same number for the same text throughout the session,
        // so this text must equal kWakeUpMessageName in host_window.h. Returning a value claims
        // the message; nullopt leaves it to the program.
        if (_claimWakeUp && message == RegisterWindowMessageW(L"DovelFennet.Open")) {
            writeOutputLine("engine claimed wake-up");
            return 0;
        }
        return std::nullopt;
    }

    std::uintptr_t nativeWindow() override { return reinterpret_cast<std::uintptr_t>(_view); }
    // Posted, so the frame comes after the caller has returned. It also comes while the window is
    // hidden, when Windows sends no WM_PAINT.
    void forceRedraw() override { PostMessageW(_view, kProduceFrame, 0, 0); }

private:
    static LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Null before the constructor has stored the pointer and after the destructor has cleared
        // it. The two messages that own their lparam are therefore handled first: the payload is
        // deleted even when there is no engine left to use it.
        auto *that = reinterpret_cast<TestEngine *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kRunQueued) {
            std::unique_ptr<std::function<void()>> work(
                reinterpret_cast<std::function<void()> *>(lparam));
            if (that)
                (*work)();
            return 0;
        }
        if (message == kInputLine) {
            std::unique_ptr<std::string> line(reinterpret_cast<std::string *>(lparam));
            if (that)
                that->command(*line);
            return 0;
        }
        if (!that)
            return DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
        case kProduceFrame:
            that->frame();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint also marks the area as painted; without it Windows would go on sending
            // WM_PAINT.
            const HDC dc = BeginPaint(window, &paint);
            that->fill(dc, window);
            EndPaint(window, &paint);
            that->frame();
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the background is erased, since WM_PAINT fills the whole client area; erasing
            // first would only flicker.
            return 1;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // Takes the area from the window even when dc is a bitmap in memory; drawing beyond the
    // bitmap's edges is clipped.
    void fill(HDC dc, HWND window)
    {
        RECT area {};
        GetClientRect(window, &area);
        const HBRUSH brush = CreateSolidBrush(_colour);
        FillRect(dc, &area, brush);
        DeleteObject(brush);
    }

    // A frame is drawn off screen too, so that one exists before the window is shown.
    void frame()
    {
        if (const HDC screen = GetDC(nullptr)) {
            const HDC memory = CreateCompatibleDC(screen);
            const HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
            const HGDIOBJ old = SelectObject(memory, bitmap);
            fill(memory, _view);
            // A bitmap cannot be deleted while it is selected into a device context, so the old
            // one goes back first.
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            ReleaseDC(nullptr, screen);
        }
        // Written ahead of the callback because that may show the window; the line tells the state
        // the frame was made in.
        writeOutputLine(std::string("frame visible=") + (IsWindowVisible(topLevel()) ? "1" : "0"));
        // The member is emptied before the call, so the callback can set another for the next
        // frame without losing it.
        if (auto callback = std::exchange(_nextFrame, nullptr))
            callback();
    }

    // Asked anew at each use, since the view's parent changes when the program embeds it.
    HWND topLevel() const { return GetAncestor(_view, GA_ROOT); }

    // Carries out one input line. Missing words read as empty text or 0. The answer is written
    // before this returns, with two exceptions: the reply to "call" comes later through the queue,
    // and "close" has none.
    void command(const std::string &line)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        const HWND top = topLevel();
        if (verb == "call") {
            std::string channel, method, argument;
            words >> channel >> method >> argument;
            const EncodableBytes message
                = StandardMethodCodec::encodeMethodCall({ method, parseArgument(argument) });
            // The reply line names only the method, so calls to the same method can be matched
            // only by their order. The name is copied into the callback because this function has
            // returned by then.
            _messenger->send(channel, message, [method](const EncodableBytes &reply) {
                writeOutputLine("reply " + method + " " + describeReply(reply));
            });
        } else if (verb == "state") {
            wchar_t className[64] = {};
            GetClassNameW(top, className, 64);
            RECT frame {};
            RECT client {};
            GetWindowRect(top, &frame);
            GetClientRect(top, &client);
            char text[512];
            // The frame is given as left, top, width and height: edges 10 and 1290 give a width of
            // 1280. A client rectangle starts at 0,0, so its right and bottom already are its
            // size.
            snprintf(text,
                     sizeof(text),
                     "state class=%ls visible=%d iconic=%d frame=%ld,%ld,%ld,%ld client=%ldx%ld "
                     "exstyle=0x%llx",
                     className,
                     IsWindowVisible(top) ? 1 : 0,
                     IsIconic(top) ? 1 : 0,
                     frame.left,
                     frame.top,
                     frame.right - frame.left,
                     frame.bottom - frame.top,
                     client.right,
                     client.bottom,
                     static_cast<unsigned long long>(GetWindowLongPtrW(top, GWL_EXSTYLE)));
            writeOutputLine(text);
        } else if (verb == "minimise") {
            ShowWindow(top, SW_MINIMIZE);
            writeOutputLine("done");
        } else if (verb == "move") {
            int x = 0, y = 0;
            words >> x >> y;
            SetWindowPos(top, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            writeOutputLine("done");
        } else if (verb == "deactivate") {
            // A zero wparam says that the program is losing activation. SendMessageW returns once
            // the window has handled it, so "done" follows the handling, while messages queued
            // meanwhile are delivered after "done".
            SendMessageW(top, WM_ACTIVATEAPP, 0, 0);
            writeOutputLine("done");
        } else if (verb == "fontchange") {
            SendMessageW(top, WM_FONTCHANGE, 0, 0);
            writeOutputLine("done");
        } else if (verb == "affinity") {
            // What this system answers to a display affinity, asked directly.
            unsigned long affinity = 0;
            words >> std::hex >> affinity;
            const bool accepted = SetWindowDisplayAffinity(top, DWORD(affinity)) != FALSE;
            // Takes the trial setting back. This also clears an affinity the program had set
            // itself.
            SetWindowDisplayAffinity(top, WDA_NONE);
            writeOutputLine(std::string("affinity ") + (accepted ? "true" : "false"));
        } else if (verb == "claim-wakeup") {
            _claimWakeUp = true;
            writeOutputLine("done");
        } else if (verb == "close") {
            // Posted, not sent: handling the close may destroy this engine, which must not happen
            // while its own command is still running.
            PostMessageW(top, WM_CLOSE, 0, 0);
        } else {
            writeOutputLine("unknown " + verb);
        }
    }

    COLORREF _colour;
    HWND _view = nullptr;
    std::unique_ptr<LineMessenger> _messenger;
    std::unique_ptr<PluginRegistry> _registry;
    std::function<void()> _nextFrame;
    bool _claimWakeUp = false;
};

} // namespace

// Either engine is set or failure says why it is not.
struct ViewController::Private
{
    std::unique_ptr<TestEngine> engine;
    std::string failure;
};

ViewController::ViewController(int width, int height, const EngineProject &project)
    : _d(std::make_unique<Private>())
{
    // What the program asked to run: the application library's path, and each entry argument's
    // UTF-8 bytes in hexadecimal between brackets.
    std::string arguments = "project " + project.appLibraryPath.generic_string() + " arguments";
    // An empty argument still adds "[]", so the places of the others stay visible.
    for (const std::string &argument : project.entryArguments) {
        arguments += " [";
        // Unsigned, as a negative char would widen to ffffffc3 where the byte c3 is meant. The
        // buffer holds two digits and the terminating zero.
        for (const unsigned char byte : argument) {
            char hex[3];
            snprintf(hex, sizeof(hex), "%02x", byte);
            arguments += hex;
        }
        arguments += "]";
    }
    writeOutputLine(arguments);
    const char *fail = std::getenv("DF_TEST_ENGINE_FAIL");
    // Only the exact text "1" counts. The project line is already out by now, so a failing start
    // reports its arguments too.
    if (fail && std::string(fail) == "1") {
        _d->failure = "told to fail";
        return;
    }
    _d->engine = std::make_unique<TestEngine>(width, height);
}

// Defined where Private is complete, as deleting it requires.
ViewController::~ViewController() = default;

// Null after a failed start, so callers must check before use. The controller keeps ownership.
Engine *ViewController::engine()
{
    return _d->engine.get();
}

// The same object as engine(), seen through its other base class; a null pointer stays null in the
// conversion.
View *ViewController::view()
{
    return _d->engine.get();
}

const std::string &ViewController::failure() const
{
    return _d->failure;
}

} // namespace df::engine
