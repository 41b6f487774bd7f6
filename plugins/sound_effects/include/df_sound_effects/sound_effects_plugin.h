#pragma once

#include <df_plugins/sound_effects.h>
#include <memory>

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// Sound effects over Qt Multimedia's QSoundEffect on the default audio output (PulseAudio on
// Linux). Needs the application object; made and used on the UI thread.
std::shared_ptr<SoundEffects> makeSoundEffects();

// Publishes makeSoundEffects() as the SoundEffects service.
void registerSoundEffects(engine::PluginRegistrar &registrar);

} // namespace df::plugins
