/*
 * Plays sound files through QSoundEffect, with one effect object per player. play() checks the
 * file and the audio output, loads the sound if it has to, waits until it is ready and only then
 * starts it; a failure on the way is thrown as SoundError.
 */
#include "df_sound_effects/sound_effects_plugin.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <df_engine/plugin_registry.h>
#include <qcoro/qcorosignal.h>

namespace df::plugins {
namespace {

using namespace std::chrono_literals;

// A sound that takes longer than this to load is taken as broken.
constexpr auto kLoadLimit = 5000ms;

std::string text(const QString &value)
{
    return value.toStdString();
}

class EffectPlayer final : public SoundPlayer
{
public:
    void stop() override { _effect.stop(); }

    QCoro::Task<> play(QString path) override
    {
        if (!QFileInfo(path).isFile())
            throw SoundError("there is no sound file at " + text(path));
        if (QMediaDevices::defaultAudioOutput().isNull())
            throw SoundError("there is no audio output");
        const QUrl source = QUrl::fromLocalFile(path);
        _effect.stop();
        // Playing the same file again keeps the loaded sound and starts at once; only a different
        // path triggers a load.
        if (_effect.source() != source)
            _effect.setSource(source);
        // The status can change without being final, for example from Null to Loading, so it is
        // checked again after each signal. The limit applies to each wait, not to the whole load.
        while (_effect.status() == QSoundEffect::Null
               || _effect.status() == QSoundEffect::Loading) {
            const auto changed = co_await qCoro(&_effect, &QSoundEffect::statusChanged, kLoadLimit);
            if (!changed)
                throw SoundError("the sound took too long to load: " + text(path));
        }
        if (_effect.status() != QSoundEffect::Ready)
            throw SoundError("the sound could not be read: " + text(path));
        _effect.play();
    }

private:
    QSoundEffect _effect;
};

class QtSoundEffects final : public SoundEffects
{
public:
    std::unique_ptr<SoundPlayer> newPlayer() override { return std::make_unique<EffectPlayer>(); }
};

} // namespace

std::shared_ptr<SoundEffects> makeSoundEffects()
{
    return std::make_shared<QtSoundEffects>();
}

void registerSoundEffects(engine::PluginRegistrar &registrar)
{
    registrar.publish<SoundEffects>(makeSoundEffects());
}

} // namespace df::plugins
