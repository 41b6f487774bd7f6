#include "df_scenes/spark_player.h"

#include <QKeyEvent>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <df_core/text.h>
#include <df_motion/kit/group_layer.h>
#include <df_scenes/cinema.h>
#include <df_scenes/scenes.h>
#include <utility>

namespace df::scenes {
namespace {

constexpr double kDesignWidth = 1440;
constexpr double kDesignHeight = 900;
constexpr double kStillSeconds = 3;
constexpr double kFadeIn = 0.3;
constexpr double kFadeOut = 0.4;
// The cast companions the parade takes.
constexpr qsizetype kCastPlaces = 4;
const QString kParade = QStringLiteral("parade");

// Where the captions sit, in design units, and how they read.
struct CaptionStyle
{
    double titleTop = 32;
    double titleSize = 18;
    int titleWeight = 500;
    QRectF card { 200, 703, 1040, 126 };
    double cardOpacity = 0.96;
    double cardRadius = 26;
    double cardInset = 40;
    double messageSize = 27;
    int messageWeight = 600;
    int messageLines = 3;
    double hintTop = 859;
    double hintSize = 13;
    QColor cinemaHint = QColor(255, 255, 255, 0xB3);
};

// How far past a cut the text is read to tell whether the cut ends a character.
constexpr qsizetype kClusterReach = 64;

} // namespace

struct SparkPlayer::Inbox
{
    QMutex mutex;
    SparkPlayer *player = nullptr; // null once the player is gone
};

struct SparkPlayer::Captions
{
    double c = -1;
    std::optional<kit::TextBlock> title;
    std::optional<kit::TextBlock> message;
    std::optional<kit::TextBlock> hint;
};

QImage shownPicture(const QImage &image)
{
    if (image.isNull()
        || (image.width() <= kShownPictureSide && image.height() <= kShownPictureSide))
        return image;
    return image.scaled(
        kShownPictureSide, kShownPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

double showSeconds(const QString &id, bool still, double fallbackSeconds)
{
    if (still)
        return kStillSeconds;
    // Only an id with a scene to play has a length of its own.
    if (const std::optional<double> seconds = sceneSeconds(id))
        return *seconds;
    // NaN takes the shortest length.
    return std::isnan(fallbackSeconds) ? 3.0 : std::clamp(fallbackSeconds, 3.0, 5.0);
}

std::optional<QColor> hexColour(QStringView text)
{
    QStringView digits = text.trimmed();
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Only the low 24 bits count, so a number of any length is read modulo 2^24.
    quint32 value = 0;
    for (const QChar c : digits) {
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
            : (c >= u'a' && c <= u'f')                     ? c.unicode() - 'a' + 10
            : (c >= u'A' && c <= u'F')                     ? c.unicode() - 'A' + 10
                                                           : -1;
        if (digit < 0)
            return std::nullopt;
        value = ((value << 4) | quint32(digit)) & 0xFFFFFF;
    }
    if (negative)
        value = (0x1000000 - value) & 0xFFFFFF;
    return QColor::fromRgb(int(value >> 16), int((value >> 8) & 0xFF), int(value & 0xFF));
}

std::array<QColor, 3> showPalette(const Spark &spark)
{
    const QStringList given = spark.scenePalette();
    const QStringList defaults = Spark::defaultPalette();
    std::array<QColor, 3> palette;
    for (qsizetype i = 0; i < 3; ++i) {
        const std::optional<QColor> colour = hexColour(given.value(i));
        palette[size_t(i)] = colour ? *colour : *hexColour(defaults.value(i));
    }
    return palette;
}

QString cutForShow(const QString &text)
{
    // Every character takes at least one code unit.
    if (text.size() <= kShownCharacters)
        return text;
    const QString head = cutToUtf16(text, kShownUnits);
    QString cut = cutToGraphemes(head, kShownCharacters);
    if (cut.size() == head.size() && head.size() < text.size()) {
        // The cut by code units may have fallen inside the last character: keep that character
        // only when it ends there in the whole text too.
        const QString context = text.left(head.size() + kClusterReach);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, context);
        finder.setPosition(head.size());
        if (!finder.isAtBoundary())
            cut = head.first(std::max<qsizetype>(finder.toPreviousBoundary(), 0));
    }
    return cut;
}

QString shownMessage(const QString &text, const QString &detail)
{
    const QString trimmed = text.trimmed();
    return cutForShow(trimmed.isEmpty() ? detail : trimmed);
}

PlayerFrame playerFrame(double t, double seconds, bool still, QSizeF size)
{
    PlayerFrame frame;
    const double length = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    frame.t = std::isfinite(t) ? std::clamp(t, 0.0, length) : 0.0;
    frame.opacity = still
        ? 1.0
        : std::clamp(std::min(frame.t / kFadeIn, (length - frame.t) / kFadeOut), 0.0, 1.0);
    const double width = size.width();
    const double height = size.height();
    // Under one pixel either way there is nothing to scale the design space into.
    frame.drawn = std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1;
    if (!frame.drawn)
        return frame;
    frame.c = std::min(width / kDesignWidth, height / kDesignHeight);
    frame.x0 = (width - kDesignWidth * frame.c) / 2;
    frame.y0 = (height - kDesignHeight * frame.c) / 2;
    return frame;
}

SparkPlayer::SparkPlayer(SparkShowInput show,
                         kit::FrameClock &frames,
                         std::function<void()> onDone,
                         QWidget *parent,
                         std::chrono::microseconds framePeriod,
                         QThreadPool *pool)
    : QAbstractButton(parent)
    , _spark(std::move(show.spark))
    , _palette(showPalette(_spark))
    , _message(shownMessage(show.text, _spark.detail))
    , _partner(show.partner)
    , _still(show.still)
    , _cinema(isCinema(_spark.id))
    , _seconds(showSeconds(_spark.id, show.still, show.fallbackSeconds))
    , _length(std::llround(_seconds * 1000))
    , _frames(frames)
    , _start(frames.clock().elapsed())
    , _onDone(std::move(onDone))
    , _emoji(show.emoji)
    , _inbox(std::make_shared<Inbox>())
{
    setFocusPolicy(Qt::StrongFocus);
    // All the room it is given, unlike a button.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(label());
    // The accessible press ends the show like a click, at once: it presses the button and
    // releases it only a moment later.
    connect(this, &QAbstractButton::pressed, this, &SparkPlayer::finish);
    connect(this, &QAbstractButton::clicked, this, &SparkPlayer::finish);

    _inbox->player = this;
    if (!pool)
        pool = QThreadPool::globalInstance();
    if (show.avatar)
        load(pool, show.avatar, -1);
    if (_spark.id == kParade) {
        const qsizetype places = std::min(show.cast.size(), kCastPlaces);
        _cast.resize(places);
        for (qsizetype i = 0; i < places; ++i) {
            if (show.cast[i])
                load(pool, show.cast[i], int(i));
        }
    }

    _ticker = std::make_unique<kit::Ticker>(
        _frames, [this] { tick(); }, framePeriod);
    _ticker->start();
}

SparkPlayer::~SparkPlayer()
{
    // Pictures still decoding find no player to hand themselves to.
    QMutexLocker lock(&_inbox->mutex);
    _inbox->player = nullptr;
}

double SparkPlayer::time() const
{
    if (_finished)
        return _endedAt;
    const double seconds = double((_frames.clock().elapsed() - _start).count()) / 1000.0;
    return std::clamp(seconds, 0.0, _seconds);
}

QString SparkPlayer::label() const
{
    return QStringLiteral("Special message: ") + _message + QStringLiteral(". Click to dismiss.");
}

QList<QImage> SparkPlayer::castImages() const
{
    QList<QImage> images;
    for (const std::optional<QImage> &image : _cast) {
        if (image)
            images.append(*image);
    }
    return images;
}

void SparkPlayer::load(QThreadPool *pool, const PictureSource &source, int slot)
{
    pool->start([inbox = _inbox, source, slot] {
        QImage image;
        try {
            image = shownPicture(source());
        } catch (...) {
            // A source that fails in any way is a picture left out.
            image = QImage();
        }
        if (image.isNull())
            return;
        QMutexLocker lock(&inbox->mutex);
        if (SparkPlayer *player = inbox->player) {
            // Posted to the player: a player destroyed before it is delivered drops it.
            QMetaObject::invokeMethod(
                player,
                [player, slot, image] { player->arrived(slot, image); },
                Qt::QueuedConnection);
        }
    });
}

void SparkPlayer::arrived(int slot, const QImage &image)
{
    if (slot < 0)
        _avatar = image;
    else if (slot < _cast.size())
        _cast[slot] = image;
    update();
}

void SparkPlayer::tick()
{
    if (_frames.clock().elapsed() - _start >= _length) {
        QPointer<SparkPlayer> self(this);
        finish();
        if (!self)
            return;
    }
    const PlayerFrame frame = playerFrame(time(), _seconds, _still, size());
    // Fully opaque, the player covers the app, which then needs no repainting beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent, frame.drawn && frame.opacity >= 1);
    update();
}

void SparkPlayer::finish()
{
    if (_finished)
        return;
    _endedAt = time();
    _finished = true;
    _ticker->stop();
    // Taken out first: the callback usually ends the show, and with it this player.
    if (auto done = std::exchange(_onDone, nullptr))
        done();
}

void SparkPlayer::stop()
{
    _ticker->stop();
    _onDone = nullptr;
}

const SparkPlayer::Captions &SparkPlayer::captionsFor(double c) const
{
    if (_captions && _captions->c == c)
        return *_captions;
    const CaptionStyle style;
    auto captions = std::make_unique<Captions>();
    captions->c = c;
    const QString family = font().family();
    kit::TextStyle text;
    text.family = family;
    text.alignment = Qt::AlignHCenter;
    if (!_cinema) {
        text.colour = _palette[2];
        text.size = style.titleSize * c;
        text.weight = style.titleWeight;
        captions->title.emplace(_spark.title, text, kDesignWidth * c, _emoji);
        text.size = style.messageSize * c;
        text.weight = style.messageWeight;
        text.maxLines = style.messageLines;
        captions->message.emplace(
            _message, text, (style.card.width() - 2 * style.cardInset) * c, _emoji);
    }
    kit::TextStyle hint;
    hint.family = family;
    hint.alignment = Qt::AlignHCenter;
    hint.size = style.hintSize * c;
    hint.colour = _cinema ? style.cinemaHint : _palette[2];
    captions->hint.emplace(kHint, hint, kDesignWidth * c, _emoji);
    _captions = std::move(captions);
    return *_captions;
}

void SparkPlayer::paintContent(QPainter &canvas, QSizeF size, double t) const
{
    const PlayerFrame frame = playerFrame(t, _seconds, _still, size);
    if (!frame.drawn)
        return;
    SceneCanvas scene;
    scene.id = _spark.id;
    scene.t = frame.t;
    scene.palette = _palette;
    scene.partner = _partner;
    scene.still = _still;
    scene.avatar = _avatar;
    scene.cast = castImages();
    scene.title = _spark.title;
    scene.detail = _message;
    scene.font = font().family();
    canvas.save();
    scene.paint(canvas, size);
    canvas.restore();

    const CaptionStyle style;
    const double c = frame.c;
    const Captions &captions = captionsFor(c);
    if (!_cinema) {
        captions.title->paint(canvas, QPointF(frame.x0, frame.y0 + style.titleTop * c));
        const QRectF card(frame.x0 + style.card.x() * c,
                          frame.y0 + style.card.y() * c,
                          style.card.width() * c,
                          style.card.height() * c);
        QColor paper = _palette[0];
        paper.setAlphaF(float(style.cardOpacity));
        QPainterPath box;
        box.addRoundedRect(card, style.cardRadius * c, style.cardRadius * c);
        canvas.fillPath(box, paper);
        const kit::TextBlock &message = *captions.message;
        captions.message->paint(canvas,
                                QPointF(card.left() + style.cardInset * c,
                                        card.top() + (card.height() - message.height()) / 2));
    }
    captions.hint->paint(canvas, QPointF(frame.x0, frame.y0 + style.hintTop * c));
}

void SparkPlayer::paintFrame(QPainter &canvas, QSizeF size, double t) const
{
    const PlayerFrame frame = playerFrame(t, _seconds, _still, size);
    if (!frame.drawn || frame.opacity <= 0)
        return;
    const QPaintEngine *engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) {
        // A recorder gets the drawing itself, so every operation stays checkable.
        if (frame.opacity >= 1)
            paintContent(canvas, size, t);
        else
            kit::paintGroup(canvas, frame.opacity, [this, size, t](QPainter &group) {
                paintContent(group, size, t);
            });
        return;
    }

    // The frame is drawn on an image of its own and laid on at the overlay's opacity: one
    // opacity over scene, captions and hint, so where the captions cover the scene it does not
    // show through them. The image is kept for the next frame, and drawn in one piece: Qt would
    // hand its big fills to its pool in parts and wait for each.
    const qreal ratio = canvas.device()->devicePixelRatioF();
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    if (_frameImage.size() != pixels)
        _frameImage = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    _frameImage.setDevicePixelRatio(ratio);
    _frameImage.fill(Qt::transparent);
    {
        QPainter image(&_frameImage);
        image.setRenderHints(canvas.renderHints());
        image.setFont(canvas.font());
        kit::paintInOnePiece(image,
                             [this, size, t](QPainter &piece) { paintContent(piece, size, t); });
    }
    canvas.save();
    canvas.setOpacity(canvas.opacity() * frame.opacity);
    // Pixel for pixel: nothing to smooth.
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(QPointF(0, 0), _frameImage);
    canvas.restore();
}

void SparkPlayer::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    const int putOff = _emoji ? _emoji->putOff() : 0;
    paintFrame(canvas, size(), time());
    // A caption's emoji whose picture this turn had no room to make shows on a later turn.
    if (_emoji && _emoji->putOff() != putOff)
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
}

void SparkPlayer::keyPressEvent(QKeyEvent *event)
{
    // Key repeats too: a held Esc ends the show as well.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        finish();
        return;
    }
    // Not the button's own keys: Space does not dismiss.
    QWidget::keyPressEvent(event);
}

void SparkPlayer::keyReleaseEvent(QKeyEvent *event)
{
    QWidget::keyReleaseEvent(event);
}

void SparkPlayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    finish();
}

void SparkPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void SparkPlayer::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

} // namespace df::scenes
