// The scene kit's costliest pieces on their own, at 1920 x 1080: a field of soap bubbles, each a
// body of light and a rainbow rim shaded by a sweep round its centre, as the bubbles scene lays
// them.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <df_scenes/bubbles.h>
#include <df_scenes/cinema_kit.h>

namespace {

void bubbleBodiesAndRims(benchmark::State &state)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xCF, 0xE2, 0xF3));
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    const QConicalGradient rim = df::scenes::bubbleRim(0.7);
    for (auto _ : state) {
        // Sizes and wobbles of a scene's three fields, scattered over the window.
        for (int i = 0; i < 40; ++i) {
            const double r = (i < 20 ? 22 : i < 34 ? 44 : 120) * (0.5 + 0.025 * ((i * 7) % 40));
            const double wobble = 0.04 * std::sin(i);
            canvas.save();
            canvas.translate(100 + (i * 467) % 1720, 90 + (i * 283) % 900);
            canvas.scale(1.2 * (1 + wobble), 1.2 * (1 - wobble));
            df::scenes::lightDisc(canvas,
                                  QPointF(0, 0),
                                  r,
                                  QColor(255, 255, 255, 178),
                                  { { 0, 0 }, { 0.72, 0.04 }, { 1, 0.34 } });
            const double radius = r - std::max(1.5, 0.02 * r);
            QPainterPath circle;
            circle.addEllipse(QPointF(0, 0), radius, radius);
            df::scenes::stroke(canvas, circle, rim, std::max(2.0, 0.045 * r));
            canvas.restore();
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(bubbleBodiesAndRims)->Unit(benchmark::kMicrosecond);

} // namespace
