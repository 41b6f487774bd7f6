#pragma once

#include <QString>
#include <df_plugins/webrtc_stack.h>
#include <memory>

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// Where the call's sound and pictures come from and where received sound goes, as GStreamer
// element descriptions (gst-launch syntax). Tests put test sources here instead of devices.
struct MediaDevices
{
    QString microphone = QStringLiteral("pulsesrc");
    // Echo cancellation, noise suppression and gain control (webrtcdsp) as the capture asks.
    // A test tone passes untouched without it.
    bool processMicrophone = true;
    QString camera = QStringLiteral("v4l2src");
    QString audioOutput = QStringLiteral("autoaudiosink");
    // The ICE agent offers only 127.0.0.1 and ignores STUN and TURN servers: several programs on
    // one machine, and nothing leaves it.
    bool loopbackOnly = false;

    // A tone of `toneHz` for the microphone, a moving test pattern for the camera, and no
    // sound output; loopback only.
    static MediaDevices testSources(double toneHz, int pattern = 0);
};

// The WebRTC stack over GStreamer's webrtcbin with libnice: one webrtcbin per peer connection,
// Opus and VP8, screens and windows through ximagesrc (X11). Made and used on the UI thread.
std::shared_ptr<WebRtcStack> makeWebRtcStack(MediaDevices devices = {});

// Publishes makeWebRtcStack() on the system's devices as the WebRtcStack service.
void registerWebRtc(engine::PluginRegistrar &registrar);

} // namespace df::plugins
