#include "df_motion/kit/group_layer.h"

#include "df_motion/kit/wide_pixels.h"
#include "kit/core_placement.h"
#include "kit/group_within.h"

#include <QImage>
#include <QMutex>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegion>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_LAYERS 1
#endif

namespace df::kit {
namespace {

// The device's extent in device pixels. Images and pixmaps report their size in pixels already;
// widgets and other devices in device-independent units.
QRectF devicePixels(const QPaintDevice &device)
{
    const QSizeF size(device.width(), device.height());
    switch (device.devType()) {
    case QInternal::Image:
    case QInternal::Pixmap:
        return QRectF(QPointF(), size);
    default:
        return QRectF(QPointF(), size * device.devicePixelRatioF());
    }
}

} // namespace

QRect reachablePixels(const QPainter &canvas)
{
    QRectF area = devicePixels(*canvas.device());
    // A widget paints into its window's surface, redirected to its offset there; the device
    // transform carries that offset, so the layer must sit there too.
    if (canvas.device()->devType() == QInternal::Widget && canvas.worldTransform().isInvertible())
        area.translate(
            (canvas.worldTransform().inverted() * canvas.deviceTransform()).map(QPointF()));
    if (canvas.hasClipping())
        area &= canvas.deviceTransform().mapRect(canvas.clipBoundingRect());
    return area.toAlignedRect();
}

namespace {

// What the layer's painter takes over from the canvas. Read on the canvas's thread, so the
// layer can be painted on another.
struct LayerSetup
{
    QRect pixels;
    QTransform toLayer;
    QPainter::RenderHints hints;
    QFont font;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;

    explicit LayerSetup(const QPainter &canvas)
        : LayerSetup(canvas, reachablePixels(canvas))
    { }

    LayerSetup(const QPainter &canvas, const QRect &over)
        : pixels(over)
        , toLayer(canvas.deviceTransform() * QTransform::fromTranslate(-pixels.x(), -pixels.y()))
        , hints(canvas.renderHints())
        , font(canvas.font())
        // Same resolution as the device, so fonts given in points keep their size.
        , dotsPerMeterX(qRound(canvas.device()->logicalDpiX() / 0.0254))
        , dotsPerMeterY(qRound(canvas.device()->logicalDpiY() / 0.0254))
    { }

    // A transparent image over the layer's pixels.
    QImage blank() const
    {
        QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        return layer;
    }

    // Runs `draw` on `target`, an image whose top-left pixel is the layer's.
    void paint(QImage &target, const std::function<void(QPainter &)> &draw) const
    {
        target.setDotsPerMeterX(dotsPerMeterX);
        target.setDotsPerMeterY(dotsPerMeterY);
        QPainter group(&target);
        group.setRenderHints(hints);
        group.setFont(font);
        group.setTransform(toLayer);
        draw(group);
    }
};

// The image the canvas paints on, when it paints on one directly and without a clip.
QImage *unclippedImage(const QPainter &canvas)
{
    QPaintDevice *device = canvas.device();
    if (device->devType() != QInternal::Image || canvas.paintEngine()->paintDevice() != device
        || canvas.hasClipping())
        return nullptr;
    return static_cast<QImage *>(device);
}

// Lays the layer's pixels (those of `part` in it, or all) one to one onto the device pixels they
// were drawn for.
void layOnto(
    QPainter &canvas, const QImage &layer, QPoint at, double opacity, const QRect &part = {})
{
    canvas.save();
    canvas.resetTransform();
    const QTransform deviceScale = canvas.deviceTransform();
    canvas.setTransform(QTransform::fromTranslate(at.x(), at.y()) * deviceScale.inverted());
    // Nothing is scaled here; without smoothing Qt copies the pixels in one pass.
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.setOpacity(canvas.opacity() * opacity);
    if (part.isNull())
        canvas.drawImage(QPointF(0, 0), layer);
    else
        canvas.drawImage(QPointF(part.topLeft()), layer, QRectF(part));
    canvas.restore();
}

// One layer pixel laid over one canvas pixel, source-over at `alpha` 255ths, as Qt lays an
// image's pixels.
void layPixel(QRgb &under, QRgb over, uint alpha)
{
    if (alpha < 255) {
        if (over != 0) {
            const QRgb faded = byteMul(over, alpha);
            under = faded + byteMul(under, 255 - qAlpha(faded));
        }
    } else if (qAlpha(over) == 255) {
        under = over;
    } else if (over != 0) {
        under = over + byteMul(under, 255 - qAlpha(over));
    }
}

// Lays `count` layer pixels over the canvas's and clears them behind it, so the layer is ready
// for the next group without a pass of its own.
void layAndClearSpan(QRgb *under, QRgb *over, int count, uint alpha)
{
    for (int x = 0; x < count; ++x) {
        layPixel(under[x], over[x], alpha);
        over[x] = 0;
    }
}

#ifdef DF_WIDE_LAYERS
// Eight pixels a step where the processor has AVX2, with Qt's arithmetic: clear stretches are
// passed over, opaque ones copied.
__attribute__((target("avx2"))) void
layAndClearWideSpan(QRgb *under, QRgb *over, int count, uint alpha)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphas = _mm256_set1_epi32(int(0xff000000));
    const __m256i fade = _mm256_set1_epi16(short(alpha));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        auto *from = reinterpret_cast<__m256i *>(over + x);
        const __m256i laid = _mm256_loadu_si256(from);
        if (_mm256_testz_si256(laid, laid))
            continue;
        auto *to = reinterpret_cast<__m256i *>(under + x);
        _mm256_storeu_si256(from, zero);
        if (alpha == 255 && _mm256_testc_si256(laid, alphas)) {
            _mm256_storeu_si256(to, laid);
            continue;
        }
        __m256i low = _mm256_unpacklo_epi8(laid, zero);
        __m256i high = _mm256_unpackhi_epi8(laid, zero);
        if (alpha < 255) {
            low = divide255Wide(_mm256_mullo_epi16(low, fade));
            high = divide255Wide(_mm256_mullo_epi16(high, fade));
        }
        const __m256i below = _mm256_loadu_si256(to);
        _mm256_storeu_si256(
            to,
            _mm256_packus_epi16(laidOverWide(_mm256_unpacklo_epi8(below, zero), low),
                                laidOverWide(_mm256_unpackhi_epi8(below, zero), high)));
    }
    // Clean upper halves for the SSE code that follows.
    _mm256_zeroupper();
    layAndClearSpan(under + x, over + x, count - x, alpha);
}
#endif

// Lays the layer's `part` onto an image canvas it lies over one to one from `at`, straight into
// its pixels as layOnto would, clearing that part of the layer as it goes; false, having done
// nothing, where layOnto is needed.
bool layAndClear(QPainter &canvas, QImage &layer, QPoint at, double opacity, const QRect &part)
{
    QImage *image = unclippedImage(canvas);
    const QRect onImage = part.translated(at);
    if (!image || image->format() != QImage::Format_ARGB32_Premultiplied
        || layer.format() != QImage::Format_ARGB32_Premultiplied
        || canvas.compositionMode() != QPainter::CompositionMode_SourceOver
        || !image->rect().contains(onImage) || !layer.rect().contains(part))
        return false;
    // Qt's raster engine takes the opacity in 256ths, cut down, and an image's pixels in 255ths.
    const int steps = int(std::clamp(canvas.opacity() * opacity, 0.0, 1.0) * 256);
    const uint alpha = steps >= 256 ? 255 : uint(steps * 255) >> 8;
#ifdef DF_WIDE_LAYERS
    const bool wide = pixelPath() >= PixelPath::avx2;
    const auto lay = wide ? layAndClearWideSpan : layAndClearSpan;
#else
    const auto lay = layAndClearSpan;
#endif
    // Through the constant bits: neither image may detach (the canvas's painter holds one).
    auto *under = const_cast<uchar *>(image->constBits());
    auto *over = const_cast<uchar *>(layer.constBits());
    for (int y = 0; y < part.height(); ++y)
        lay(reinterpret_cast<QRgb *>(under + qsizetype(onImage.top() + y) * image->bytesPerLine())
                + onImage.left(),
            reinterpret_cast<QRgb *>(over + qsizetype(part.top() + y) * layer.bytesPerLine())
                + part.left(),
            part.width(),
            alpha);
    return true;
}

// The pool thread frames are drawn on. It stays between frames, so each frame costs one wake of a
// thread that is already there, and it is kept on the core of the thread that waits for it: a
// frame handed to another core ran slower than on one shared core, woken across and with the
// canvas's pixels and the cached layers in the other core's caches. The waiting thread keeps to
// that core too: woken while the frame thread still runs there, it would otherwise be moved to
// an idle core, and the next frame would follow it there, every frame waking a core and moving
// the canvas between caches.
class FrameThread
{
public:
    static FrameThread &instance()
    {
        // Never destroyed: the pool's last frame thread may still be winding down at exit.
        static FrameThread *const frames = new FrameThread;
        return *frames;
    }

    // Runs `job` on the frame thread and waits for it; one caller at a time.
    void run(QThreadPool &pool, const std::function<void()> &job)
    {
        const QMutexLocker caller(&_caller);
        const qint64 waiting = currentThreadId();
        // Read each frame: whoever owns the caller may have moved it since the last one.
        const Cores waitingCores = allowedCores(waiting);
        bool kept = false;
        {
            const QMutexLocker lock(&_state);
            if (!_serving) {
                _serving = true;
                // Ahead of all the pool's queued work, on a slot added for the moment: it starts
                // at once however busy the pool is. Waiting between frames, it gives that back.
                pool.start([this, &pool] { serve(pool); }, std::numeric_limits<int>::max());
                const int limit = pool.maxThreadCount();
                pool.setMaxThreadCount(limit + 1);
                pool.setMaxThreadCount(limit);
                _ready.acquire();
            }
            const int core = currentCore();
            if (core >= 0 && size_t(core) < Cores().size()) {
                const Cores here = Cores().set(size_t(core));
                keepThreadOn(_thread, here);
                // Only a caller whose cores are known, so they can be given back.
                kept = waitingCores.any();
                if (kept)
                    keepThreadOn(waiting, here);
            }
            _job = &job;
            // Under the lock, so a thread about to leave for want of work sees it.
            _wake.release();
        }
        _done.acquire();
        if (kept)
            keepThreadOn(waiting, waitingCores);
    }

private:
    // Frames closer together than this find the thread still there.
    static constexpr int kStayMs = 200;

    void serve(QThreadPool &pool)
    {
        _thread = currentThreadId();
        const Cores home = allowedCores(_thread);
        _ready.release();
        for (;;) {
            // While it waits, the thread does not count against the pool's limit, so other
            // work (Qt's own parts included) is not held up behind it.
            pool.releaseThread();
            const bool woken = _wake.tryAcquire(1, kStayMs);
            pool.reserveThread();
            if (!woken) {
                const QMutexLocker lock(&_state);
                if (!_wake.tryAcquire(1, 0)) {
                    _serving = false;
                    return;
                }
            }
            (*_job)();
            // Between frames the thread may run anywhere again: a thread the pool starts from
            // this one (while it waits) would take its cores.
            keepThreadOn(_thread, home);
            _done.release();
        }
    }

    QMutex _caller, _state;
    QSemaphore _ready, _wake, _done;
    bool _serving = false;
    qint64 _thread = 0;
    const std::function<void()> *_job = nullptr;
};

} // namespace

void paintGroup(QPainter &canvas, double opacity, const std::function<void(QPainter &)> &draw)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity <= 0 || !canvas.isActive())
        return;
    const LayerSetup setup(canvas);
    if (setup.pixels.isEmpty())
        return;
    QImage layer = setup.blank();
    setup.paint(layer, draw);
    layOnto(canvas, layer, setup.pixels.topLeft(), opacity);
}

namespace {

// The layer bounded groups are drawn on, kept for the next: a fresh window-sized layer costs
// more in page faults and clearing than a small group costs to draw. One group at a time; a
// group inside another gets a layer of its own.
struct KeptLayer
{
    QImage image;
    bool inUse = false;
    // Pixels of the image known clear: the last group's, cleared as they were laid on. The next
    // group clears only its pixels outside them.
    QRect clear;

    static KeptLayer &forThisThread()
    {
        thread_local KeptLayer kept;
        return kept;
    }
};

} // namespace

void paintGroup(QPainter &canvas,
                double opacity,
                const QRectF &bounds,
                const std::function<void(QPainter &)> &draw)
{
    KeptLayer &kept = KeptLayer::forThisThread();
    if (kept.inUse) {
        paintGroup(canvas, opacity, draw);
        return;
    }
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity <= 0 || !canvas.isActive())
        return;
    const LayerSetup setup(canvas);
    // The layer lies over the same pixels as an unbounded group's, so the group draws the same
    // pixels; only the bounds are cleared and laid on.
    const QRectF reach = canvas.deviceTransform().mapRect(bounds);
    if (setup.pixels.isEmpty() || !std::isfinite(reach.width()) || !std::isfinite(reach.height()))
        return;
    const QRect part = reach.toAlignedRect() & setup.pixels;
    if (part.isEmpty())
        return;
    if (kept.image.size() != setup.pixels.size()) {
        kept.image = QImage(setup.pixels.size(), QImage::Format_ARGB32_Premultiplied);
        kept.clear = QRect();
    }
    const QRect inLayer = part.translated(-setup.pixels.topLeft());
    // Through the constant bits: the kept image is never shared, and must not detach.
    auto *bits = const_cast<uchar *>(kept.image.constBits());
    for (const QRect &unclear : QRegion(inLayer).subtracted(kept.clear))
        for (int y = unclear.top(); y <= unclear.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb *>(bits + qsizetype(y) * kept.image.bytesPerLine())
                            + unclear.left(),
                        unclear.width(),
                        QRgb(0));
    kept.clear = QRect();
    kept.inUse = true;
    try {
        setup.paint(kept.image, draw);
    } catch (...) {
        kept.inUse = false;
        throw;
    }
    kept.inUse = false;
    if (layAndClear(canvas, kept.image, setup.pixels.topLeft(), opacity, inLayer))
        kept.clear = inLayer;
    else
        layOnto(canvas, kept.image, setup.pixels.topLeft(), opacity, inLayer);
}

void paintGroupWithin(QPainter &canvas,
                      double opacity,
                      const QRect &pixels,
                      const std::function<void(QPainter &)> &draw,
                      const std::function<void(QImage &, QPoint)> &trim)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity <= 0 || !canvas.isActive())
        return;
    const LayerSetup setup(canvas, pixels & reachablePixels(canvas));
    if (setup.pixels.isEmpty())
        return;
    QImage layer = setup.blank();
    setup.paint(layer, draw);
    trim(layer, setup.pixels.topLeft());
    layOnto(canvas, layer, setup.pixels.topLeft(), opacity);
}

void paintInOnePiece(QPainter &canvas, const std::function<void(QPainter &)> &draw)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const QPaintEngine *engine = canvas.paintEngine();
    const bool aside = canvas.isActive() && engine && engine->type() == QPaintEngine::Raster
        && canvas.opacity() == 1.0
        && canvas.compositionMode() == QPainter::CompositionMode_SourceOver
        && !pool->contains(QThread::currentThread());
    if (!aside) {
        draw(canvas);
        return;
    }
    const LayerSetup setup(canvas);
    if (setup.pixels.isEmpty()) {
        draw(canvas);
        return;
    }

    // An image is drawn on where it lies, through a second image over the same pixels; the
    // canvas's own painter waits meanwhile. Anything else gets a layer that is laid on after.
    QImage *image = unclippedImage(canvas);
    QImage target = image ? QImage(const_cast<uchar *>(image->constBits()),
                                   image->width(),
                                   image->height(),
                                   image->bytesPerLine(),
                                   image->format())
                          : setup.blank();
    std::exception_ptr failure;
    FrameThread::instance().run(*pool, [&setup, &draw, &target, &failure] {
        try {
            setup.paint(target, draw);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    if (!image)
        layOnto(canvas, target, setup.pixels.topLeft(), 1.0);
}

} // namespace df::kit
