// The scene table and the dispatch by spark id.

#include <QLatin1StringView>
#include <array>
#include <df_scenes/awards.h>
#include <df_scenes/beach.h>
#include <df_scenes/birthday.h>
#include <df_scenes/bubbles.h>
#include <df_scenes/butterflies.h>
#include <df_scenes/cinema.h>
#include <df_scenes/confetti.h>
#include <df_scenes/fairground.h>
#include <df_scenes/flowers.h>
#include <df_scenes/gift.h>
#include <df_scenes/hearts.h>
#include <df_scenes/lanterns.h>
#include <df_scenes/movie.h>
#include <df_scenes/painting.h>
#include <df_scenes/parade.h>
#include <df_scenes/picnic.h>
#include <df_scenes/plane.h>
#include <df_scenes/plush.h>
#include <df_scenes/puzzle.h>
#include <df_scenes/rain.h>
#include <df_scenes/rainbow.h>
#include <df_scenes/space.h>
#include <df_scenes/stars.h>
#include <df_scenes/tree.h>
#include <df_scenes/window.h>

namespace df::scenes {

namespace {

// Dispatch compares in this order.
constexpr std::array<SceneEntry, 24> kScenes { {
    { "lanterns", 6.6, &lanterns }, { "flowers", 6.2, &flowers },
    { "confetti", 6.0, &confetti }, { "hearts", 6.2, &hearts },
    { "stars", 6.4, &stars },       { "gift", 6.2, &gift },
    { "birthday", 6.4, &birthday }, { "rainbow", 6.4, &rainbow },
    { "plane", 6.4, &plane },       { "bubbles", 6.2, &bubbles },
    { "picnic", 6.2, &picnic },     { "beach", 6.6, &beach },
    { "space", 6.6, &space },       { "awards", 6.2, &awards },
    { "movie", 6.6, &movie },       { "window", 6.4, &window },
    { "tree", 6.4, &tree },         { "butterflies", 6.4, &butterflies },
    { "plush", 6.2, &plush },       { "parade", 6.6, &parade },
    { "rain", 6.4, &rain },         { "painting", 6.4, &painting },
    { "puzzle", 6.2, &puzzle },     { "fairground", 6.6, &fairground },
} };

// The playable entry of the id, matched exactly; null when there is none.
const SceneEntry *playable(QStringView id)
{
    // Compares the whole id, case included, so "rain" does not find "rainbow" and an empty id
    // finds nothing. The first match wins, so a second entry with the same id would never be
    // reached.
    for (const SceneEntry &entry : kScenes) {
        if (id == QLatin1StringView(entry.id))
            return &entry;
    }
    return nullptr;
}

} // namespace

// The span views a constant table that lives as long as the program, so callers may keep it. Its
// order is the order of the table.
std::span<const SceneEntry> sceneTable()
{
    return kScenes;
}

bool isCinema(QStringView id)
{
    return playable(id) != nullptr;
}

// An unknown id gives an empty optional rather than 0, so callers can tell it from a length.
std::optional<double> sceneSeconds(QStringView id)
{
    if (const SceneEntry *entry = playable(id))
        return entry->seconds;
    return std::nullopt;
}

// Looks the entry up before touching the canvas, so an unknown id leaves the canvas as it was.
void paintCinema(QStringView id, const Shot &shot)
{
    const SceneEntry *entry = playable(id);
    if (!entry)
        return;
    QPainter &canvas = shot.canvas;
    // The save and restore keep the hints, and whatever a scene sets, from reaching the caller. A
    // scene must balance its own saves, or this restore would undo the wrong one.
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    entry->routine(shot);
    canvas.restore();
}

} // namespace df::scenes
