#pragma once
// Tracks and streams of the GStreamer stack. A local track is a capture ending in a tee that
// senders and previews branch from; a remote track is what one peer connection decodes.

#include "call_pipeline.h"

#include <QImage>
#include <QMap>
#include <chrono>
#include <df_plugins/webrtc_stack.h>

namespace df::plugins::gst {

// Decoded pictures of one track, handed from an appsink's thread to the UI thread. Only the
// newest picture waits; a slow UI skips pictures instead of queueing them.
class FrameTap : public std::enable_shared_from_this<FrameTap>
{
public:
    explicit FrameTap(QObject *ui)
        : _ui(ui)
    { }
    // Feeds the tap from `appsink` (raw BGRx video) until the appsink stops.
    void attach(GstElement *appsink);

    using Watcher = std::function<void(const QImage &)>;
    int watch(Watcher watcher);
    void unwatch(int key);
    QImage latest() const { return _shown; }

private:
    static GstFlowReturn onSample(GstElement *appsink, gpointer self);
    void deliver();

    QObject *_ui;
    std::mutex _lock;
    QImage _waiting;
    bool _posted = false;
    QImage _shown;
    QMap<int, Watcher> _watchers;
    int _nextKey = 0;
};

class GstTrack : public MediaTrack
{
public:
    GstTrack(QString id, MediaKind kind)
        : _id(std::move(id))
        , _kind(kind)
    { }
    QString id() const override { return _id; }
    MediaKind kind() const override { return _kind; }
    // The pictures of a video track, or null.
    virtual std::shared_ptr<FrameTap> frames() const = 0;

private:
    QString _id;
    MediaKind _kind;
};

// A capture: `source` (a description producing raw audio or I420 video) ! gate ! tee.
class LocalTrack final : public GstTrack
{
public:
    // Throws WebRtcError when the source cannot be opened.
    LocalTrack(std::shared_ptr<CallPipeline> pipeline, MediaKind kind, const QString &source);
    ~LocalTrack() override;

    bool enabled() const override { return *_enabled; }
    void setEnabled(bool on) override;
    void stop() override;
    bool stopped() const { return _bin == nullptr; }
    std::shared_ptr<FrameTap> frames() const override { return _frames; }
    // A new branch point for a sender, outside the track's bin; null once stopped. Give it
    // back by running what branchRelease returns, on the pipeline's teardown thread: the tee
    // stops feeding the branch, then `unblock` runs (what frees a push or query still inside
    // the branch), then the branch point goes.
    GstPad *newBranch();
    using BranchRelease = std::function<void(const std::function<void()> &unblock)>;
    BranchRelease branchRelease(GstPad *pad);

private:
    static GstPadProbeReturn blacken(GstPad *pad, GstPadProbeInfo *info, gpointer enabled);
    void holdWhileMuted();

    std::shared_ptr<CallPipeline> _pipeline;
    GstElement *_bin = nullptr;
    GstElement *_tee = nullptr;
    GstElement *_gate = nullptr;
    // The microphone's device, which rests while muted; null for pictures.
    GstElement *_device = nullptr;
    // Shared with the probes, which may run until the bin has stopped.
    std::shared_ptr<std::atomic<bool>> _enabled = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<FrameTap> _frames;
};

// What a peer sends on one transceiver, once it arrives.
class RemoteTrack final : public GstTrack
{
public:
    RemoteTrack(QString id, MediaKind kind, QObject *ui);
    bool enabled() const override { return _enabled; }
    void setEnabled(bool on) override { _enabled = on; }
    void stop() override { }
    std::shared_ptr<FrameTap> frames() const override { return _frames; }

    // The newest peak of the decoded sound, 0–1; none before any sound, and 0 once no sound has
    // come for a while.
    std::optional<double> level() const;
    void setLevel(double level);
    // RTP packets that reached the track's branch so far; counted on the streaming thread.
    qint64 packets() const { return _packets->load(std::memory_order_relaxed); }
    // Counts the packets that pass `pad` into the track's count.
    void countPackets(GstPad *pad) const;

private:
    bool _enabled = true;
    std::optional<double> _level;
    // Shared with the probe, which may run until the branch has stopped.
    std::shared_ptr<std::atomic<qint64>> _packets = std::make_shared<std::atomic<qint64>>(0);
    std::chrono::steady_clock::time_point _levelAt;
    std::shared_ptr<FrameTap> _frames;
};

class GstStream final : public MediaStream
{
public:
    explicit GstStream(QString id)
        : _id(std::move(id))
    { }
    QString id() const override { return _id; }
    QList<std::shared_ptr<MediaTrack>> tracks() const override { return _tracks; }
    void addTrack(std::shared_ptr<MediaTrack> track) override;
    void release() override { _tracks.clear(); }

private:
    QString _id;
    QList<std::shared_ptr<MediaTrack>> _tracks;
};

} // namespace df::plugins::gst
