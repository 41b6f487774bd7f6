#pragma once
// Parts of a drawing that only ever move as a whole (a tail that sways, a head that tilts, a
// torso that bobs) drawn once into an image and then laid onto the canvas with its transform.
// Only raster canvases use the images; any other device (a recorder, a picture) gets the
// drawing itself, so what is drawn stays checkable operation by operation.

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <functional>

namespace df::kit {

class LayerCache
{
public:
    // Images are kept up to this many bytes, least recently used leaving first.
    static constexpr qint64 kDefaultBudget = 48 * 1024 * 1024;

    explicit LayerCache(qint64 budget = kDefaultBudget);
    LayerCache(const LayerCache &) = delete;
    LayerCache &operator=(const LayerCache &) = delete;

    // The cache of the whole run; made on first use.
    static LayerCache &instance();

    // Paints `draw`, which stays inside `area` of the current coordinates, moved by `place`.
    // `key` names everything the drawing depends on; the image is made at the canvas's scale.
    void paint(QPainter &canvas,
               const QString &key,
               const QRectF &area,
               const std::function<void(QPainter &)> &draw,
               const QTransform &place = {});

    // True when `canvas` would be painted through images.
    static bool usesImages(const QPainter &canvas);

    int size() const { return int(_entries.size()); }
    qint64 bytes() const { return _bytes; }
    // How many images were drawn so far: one per miss.
    int renders() const { return _renders; }
    void clear();

private:
    struct Entry
    {
        QImage image; // trimmed to what the drawing covers
        QPoint offset; // of the trimmed image within the whole
        quint64 used = 0;
    };

    const Entry &entryFor(const QString &key,
                          double scale,
                          const QPainter &canvas,
                          const QRectF &area,
                          const std::function<void(QPainter &)> &draw);

    QHash<QString, Entry> _entries;
    qint64 _budget;
    qint64 _bytes = 0;
    quint64 _clock = 0;
    int _renders = 0;
};

} // namespace df::kit
