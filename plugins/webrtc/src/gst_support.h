#pragma once
// Small helpers over GStreamer's C API: owned references, hand-off to the UI thread, and
// promises awaited from coroutines.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <coroutine>
#include <df_plugins/webrtc_stack.h>
#include <functional>
#include <gst/gst.h>
#include <memory>
#include <optional>

namespace df::plugins::gst {

// Initialises GStreamer once per process.
void ensureInitialised();

struct ObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, ObjectUnref>;

// A bin from a gst-launch description; throws WebRtcError when it does not parse.
GstElement *parseBin(const QString &description);
GstElement *makeElement(const char *factory, const char *name = nullptr);
// A named element inside `bin`, or null; the caller owns the reference.
ElementPtr child(GstElement *bin, const char *name);

// Calls `visit` with each element inside `bin`, at any depth, that is no bin and has `property`.
void forEachElementWith(GstElement *bin,
                        const char *property,
                        const std::function<void(GstElement *)> &visit);

// How much sound the speakers' device writes at a time, and the mix's step. Each period wakes the
// sound server's loop, the device's threads and everything after them: their default of 10 ms
// does so a hundred times a second, and even at 20 ms a talking microphone kept most of a call's
// sound cost in wake-ups. 40 ms adds about 20 ms at the speakers to a mouth-to-ear path of about
// half a second (the jitter buffer alone holds 200 ms).
constexpr gint64 kSoundPeriodUs = 40000;
// How much sound the microphone reads at a time, and so the length of each packet sent. Each
// step wakes the sound server's loop, the device's two threads, the canceller, the encoder and
// the sender. 60 ms (Opus's longest frame) costs about a tenth less while someone talks, but
// with it a room of three whose microphones hear their speakers rang in a full run of the tests.
constexpr gint64 kMicrophonePeriodUs = 40000;
// The microphone's sound as every track hands it on: what the Opus encoder and the echo
// canceller take as they are, so that nothing after the device converts it again.
constexpr const char *kMicrophoneCaps
    = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
// Gives every sound device inside `bin` the period `periodUs`. Call it once the bin is READY (an
// automatic sink makes its device then) and before it runs.
void setSoundPeriod(GstElement *bin, gint64 periodUs);

// A new request pad of `inner` (inside `bin`), shown on the bin as a ghost pad so that elements
// outside can link to it. The caller owns the returned reference; withdraw it when done.
GstPad *exposeRequestPad(GstElement *bin, GstElement *inner, const char *padTemplate);
// Waits for a push through the pad to return: call it from work handed to CallPipeline::retire.
void withdrawRequestPad(GstElement *bin, GstElement *inner, GstPad *ghost);
// Gives an outward request pad (a tee's) back to `inner` at once, leaving the ghost: whatever the
// branch behind it answers from then on no longer counts for `inner`. Waits for nothing.
void cutRequestPad(GstElement *inner, GstPad *ghost);

// Runs `work` on the UI thread through the event loop, from any thread; dropped once `context`
// is gone.
void post(QObject *context, std::function<void()> work);

// A value handed over by another thread and awaited on the UI thread.
template<typename T> class Completion
{
public:
    void set(T value)
    {
        _state->value.emplace(std::move(value));
        if (auto waiter = std::exchange(_state->waiter, {}))
            waiter.resume();
    }
    bool await_ready() const { return _state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { _state->waiter = waiter; }
    T await_resume() { return std::move(*_state->value); }

private:
    struct State
    {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// The reply of a GstPromise, copied; null when it has none.
struct Reply
{
    GstStructure *structure = nullptr;
    Reply() = default;
    explicit Reply(const GstStructure *from)
        : structure(from ? gst_structure_copy(from) : nullptr)
    { }
    Reply(Reply &&other) noexcept
        : structure(std::exchange(other.structure, nullptr))
    { }
    Reply &operator=(Reply &&other) noexcept
    {
        std::swap(structure, other.structure);
        return *this;
    }
    ~Reply()
    {
        if (structure)
            gst_structure_free(structure);
    }
    // The promise's error text, if it carried one.
    std::optional<QString> error() const;
};

struct PromiseUnref
{
    void operator()(GstPromise *promise) const
    {
        if (promise)
            gst_promise_unref(promise);
    }
};
using PromisePtr = std::unique_ptr<GstPromise, PromiseUnref>;

// A promise whose reply reaches the returned completion on the UI thread (through `context`).
// The element it is handed to keeps a reference of its own until it replies.
PromisePtr promiseTo(QObject *context, Completion<Reply> completion);

// A whole number from a string, for ids and indexes in our own names.
std::optional<qulonglong> number(const QString &text);

} // namespace df::plugins::gst
