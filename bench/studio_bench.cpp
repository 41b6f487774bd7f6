// The studio's thumbnails: one 76 × 96 thumbnail drawn from nothing (target: a median under
// 1.5 ms), and a hair-colour choice in the open "Hair" tab, whose 15 hairstyle tiles draw their
// character again, until the designer's next frame is painted (target: under 30 ms).
#include "bench_application.h"
#include "studio/character_designer.h"
#include "studio/character_thumb.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <df_build/paths.h>
#include <df_motion/kit/frame_clock.h>

using namespace Qt::StringLiterals;

namespace {

// The look and the image are made once, outside the timing; each pass pays for clearing the image,
// opening a painter, building a ThumbPainter and drawing.
void studioThumbnail(benchmark::State &state)
{
    df::bench::ensureApplication();
    const df::ThumbFocus focus = df::ThumbFocus(state.range(0));
    const df::motion::CharacterLook look
        = df::motion::CharacterLook(u"human-0"_s).withTrait(u"hairStyle"_s, u"Afro"_s);
    QImage image(76, 96, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The same image serves every pass, so without this the antialiased edges would blend over
        // the previous drawing.
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        df::ThumbPainter(look, focus).paint(canvas, QSizeF(76, 96));
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // What the thumbnail shows, for a person to look at.
    QDir().mkpath(df::paths::screenshots());
    // Holds the last pass only; the focus number in the name keeps the two runs from overwriting
    // each other.
    image.save(df::paths::screenshots() + u"/studio-thumbnail-%1.png"_s.arg(state.range(0)));
}
BENCHMARK(studioThumbnail)
    ->ArgName("focus")
    ->Arg(int(df::ThumbFocus::head))
    ->Arg(int(df::ThumbFocus::full))
    ->Unit(benchmark::kMillisecond);

void studioHairColourChoice(benchmark::State &state)
{
    df::bench::ensureApplication();
    df::kit::FrameClock &frames = df::kit::FrameClock::instance();
    df::CharacterDesigner designer(
        df::motion::CharacterLook(u"human-1"_s),
        [](df::motion::CharacterLook) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        },
        true,
        frames);
    designer.resize(1100, 1300);
    designer.show();
    designer.openTab(2);
    QApplication::processEvents();
    designer.repaint();
    // With no tile drawn yet, the loop would time a choice that has no thumbnails to redraw, so
    // the run ends as an error instead.
    if (designer.tilesOf(u"hairStyle"_s).front()->thumb()->renders() == 0) {
        state.SkipWithError("the hairstyle tiles are not painted");
        return;
    }
    const QStringList colours = { u"Red"_s, u"Blue"_s };
    const auto tiles = designer.tilesOf(u"hairStyle"_s);
    const auto drawn = [&tiles] {
        int sum = 0;
        for (const df::ThumbTile *tile : tiles)
            sum += tile->thumb()->renders();
        return sum;
    };
    // The tiles' counts are running totals; subtracting this one leaves out the draws made while
    // setting up.
    const int before = drawn();
    int i = 0;
    for (auto _ : state) {
        // Alternates Red, Blue, Red, so each choice in the loop differs from the one before it.
        designer._choose(u"hairColor"_s, colours[i++ % 2]);
        // Paints before returning, which keeps the drawing inside the timed pass rather than in a
        // later turn of the event loop.
        designer.repaint();
    }
    const int renders = drawn() - before;
    state.counters["tiles"] = double(tiles.size());
    // Divided by the passes: 1500 renders over 100 passes report 15.
    state.counters["redrawn"]
        = benchmark::Counter(double(renders), benchmark::Counter::kAvgIterations);
}
BENCHMARK(studioHairColourChoice)->Unit(benchmark::kMillisecond);

} // namespace
