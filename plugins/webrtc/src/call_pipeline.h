#pragma once
// The one GStreamer pipeline of a stack: captures, peer connections and the sound output all run
// in it, on one clock. Its bus is read on GStreamer's threads and everything it reports is
// handed to the UI thread.

#include "df_webrtc/webrtc_plugin.h"
#include "gst_support.h"

#include <QHash>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace df::plugins::gst {

class CallPipeline
{
public:
    explicit CallPipeline(MediaDevices devices);
    ~CallPipeline();
    CallPipeline(const CallPipeline &) = delete;
    CallPipeline &operator=(const CallPipeline &) = delete;

    const MediaDevices &devices() const { return _devices; }
    // The context every hand-off to the UI thread goes through.
    QObject *ui() const { return _ui.get(); }
    GstElement *pipeline() const { return _pipeline; }
    // The echo probe on the sound output, for the microphone's echo canceller.
    QString probeName() const { return _probeName; }
    QString newName(const QString &prefix);

    // Puts `element` into the running pipeline, which takes its own reference; the caller keeps
    // (and later drops) the one it holds.
    void add(GstElement *element);
    // Stops `element` and takes it out. This waits for the element's streaming threads: call it
    // only from work handed to retire().
    void remove(GstElement *element);

    // Runs `work` on the pipeline's own teardown thread, after all work handed over before it;
    // `done` then runs on the UI thread. Stopping elements and pads there never holds the UI,
    // whatever a streaming thread waits for meanwhile.
    void retire(std::function<void()> work, std::function<void()> done = {});
    // Completes on the UI thread once all the work handed to retire() before it has run.
    Completion<bool> retired();

    // A new input of the sound output; release it with releaseOutput.
    GstPad *newOutput();
    void releaseOutput(GstPad *pad);

    // Peaks (0–1 linear) that `level` reports reach `onPeak` on the UI thread until unwatched.
    void watchLevel(GstElement *level, std::function<void(double)> onPeak);
    void unwatchLevel(GstElement *level);

private:
    static GstBusSyncReply onBus(GstBus *bus, GstMessage *message, gpointer self);
    void handle(GstMessage *message);
    // Sets the pipeline's latency from what its elements report and what the echo canceller
    // needs; on the UI thread.
    void settleLatency();
    void retireLoop();

    MediaDevices _devices;
    std::unique_ptr<QObject> _ui;
    GstElement *_pipeline = nullptr;
    GstElement *_output = nullptr;
    GstElement *_mixer = nullptr;
    QString _probeName;
    int _names = 0;
    std::mutex _levelsLock;
    QHash<GstElement *, std::shared_ptr<std::function<void(double)>>> _levels;
    std::mutex _retireLock;
    std::condition_variable _retireWake;
    std::deque<std::function<void()>> _retiring;
    bool _closing = false;
    std::thread _retirer;
};

} // namespace df::plugins::gst
