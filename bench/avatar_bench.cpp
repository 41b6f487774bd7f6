// Normalising a picked picture: a 4000 × 3000 JPEG of a character on a white, slightly noisy
// background, the usual output of an image tool or a phone. Target: a median under 1 s.
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <df_build/paths.h>
#include <df_picture/avatar_normalizer.h>

namespace {

// Paints the figure, lays noise over it and encodes the result in memory; the fixed seed repeats
// the same noise on each run.
QByteArray photoJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 30, 50), 30));
    QLinearGradient fur(0, 600, 0, 2700);
    fur.setColorAt(0, QColor(245, 160, 80));
    fur.setColorAt(1, QColor(200, 90, 40));
    painter.setBrush(fur);
    painter.drawEllipse(QRectF(1500, 1300, 1000, 1400));
    painter.drawEllipse(QRectF(1350, 400, 1300, 1100));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(1650, 750, 280, 320));
    painter.drawEllipse(QRectF(2070, 750, 280, 320));
    // Painting ends before the loop below writes to the pixels directly.
    painter.end();
    // Sensor-like noise of a few levels, so the file is photo-sized.
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // bounded(7u) gives 0 to 6, so n runs from -3 to 3. One n serves all three channels,
            // which shifts brightness rather than tint; the clamp keeps white plus 3 at 255, so
            // the background spans 252 to 255.
            const int n = int(random.bounded(7u)) - 3;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255),
                           std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

void normalizeJpeg4000x3000(benchmark::State &state)
{
    // Static, so the costly picture is made once, outside the timed loop, and shared by the
    // repetitions.
    static const QByteArray jpeg = photoJpeg();
    QFile asset(df::paths::avatarSpecAsset());
    if (!asset.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read the avatar specification");
        return;
    }
    // Built before the loop, so reading and parsing the specification is not timed.
    const df::AvatarNormalizer normalizer(df::AvatarSpec::fromJson(asset.readAll()));
    for (auto _ : state) {
        const df::AvatarResult result = normalizer.normalize(jpeg);
        // A refusal ends the run with an error, so a quick failure is not reported as a time.
        if (!result.main) {
            state.SkipWithError("the picture was refused");
            return;
        }
        benchmark::DoNotOptimize(result.main->data());
    }
    state.counters["jpeg_bytes"] = double(jpeg.size());
}
// Each repetition times a single call, so the median is the fifth of nine sorted times.
BENCHMARK(normalizeJpeg4000x3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
