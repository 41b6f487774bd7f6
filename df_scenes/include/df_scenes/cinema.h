#pragma once
// The scenes by spark id: the scene table with each scene's length, and dispatch.

#include <QStringView>
#include <df_scenes/cinema_kit.h>
#include <optional>
#include <span>

namespace df::scenes {

// Paints one scene on the shot's canvas, which dispatch hands it saved, antialiased and smoothing
// pictures, and restores after.
using SceneRoutine = void (*)(const Shot &);

struct SceneEntry
{
    const char *id;
    double seconds;
    SceneRoutine routine;
};

// The 24 scene ids in the order of dispatch.
std::span<const SceneEntry> sceneTable();
// Whether the id (matched exactly) has a scene to play: every id of the table has one. An id
// outside the table plays the still scene with captions.
bool isCinema(QStringView id);
// The scene's length, only for an id that has a scene to play (as isCinema answers).
std::optional<double> sceneSeconds(QStringView id);
// Paints the id's scene; an id without one leaves the canvas untouched.
void paintCinema(QStringView id, const Shot &shot);

} // namespace df::scenes
