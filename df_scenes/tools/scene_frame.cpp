// Writes one frame of a spark show as a PNG, or a contact sheet of frames to look at. The frame
// is the scene alone, or with --player the whole overlay as the player paints it.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <df_build/paths.h>
#include <df_core/catalogue.h>
#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_motion/kit/frame_clock.h>
#include <df_motion/testing/contact_sheet.h>
#include <df_picture/picture_reader.h>
#include <df_scenes/cinema.h>
#include <df_scenes/scenes.h>
#include <df_scenes/spark_player.h>
#include <df_scenes/testing/kit_frame.h>
#include <optional>

namespace {

using namespace df;
using namespace df::scenes;

// At four bytes a pixel, a frame of 7680x7680 already takes about 225 MiB, and readSize holds
// either side to this before render allocates anything.
constexpr int kMaxSide = 7680;
// The exit code of everything that ends in fail, a contact sheet that cannot be written included.
// A single frame that cannot be saved exits with 1 instead.
constexpr int kExitBadArguments = 2;

// Everything render needs for one picture. The sheets fill a base frame once, then copy it and
// change a field or two for each cell; the copies are cheap because QImage and QList share their
// data until one is written to. The default size and time repeat the defaults of --size and
// --time.
struct Frame
{
    Spark spark;
    QSize size { 1440, 900 };
    // Seconds since the start of the show. Cells that set no time of their own are painted at this
    // default.
    double t = 2;
    bool still = false;
    bool partner = false;
    // Null means that the sender has no picture; render then gives the player no avatar function
    // at all.
    QImage avatar;
    // Filled by sceneFrame, and read by render when it paints the scene alone.
    QList<QImage> cast; // the parade's companions
    QString message;
    // Chooses the path through render: the player's whole overlay, or the scene by itself.
    bool player = false;
};

// A reason to refuse the arguments, or the value read.
template<class T> struct Read
{
    std::optional<T> value;
    // Says why there is no value. Callers test value and read this only when it is empty.
    QString problem;
};

// Takes exactly two whole numbers around a lower-case x. "1920" splits into one part and "1x2x3"
// into three, so neither flag is ever set and both are refused as malformed.
Read<QSize> readSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool wide = false;
    bool high = false;
    const int width = parts.size() == 2 ? parts[0].toInt(&wide) : 0;
    const int height = parts.size() == 2 ? parts[1].toInt(&high) : 0;
    if (!wide || !high)
        return { std::nullopt, QStringLiteral("--size takes WIDTHxHEIGHT, such as 1920x1080") };
    // Signs parse as numbers, so "-5x10" gets past the first check and is refused here. Both %1
    // marks take the same argument, which makes the upper bound read 7680x7680.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return { std::nullopt,
                 QStringLiteral("--size must be between 1x1 and %1x%1").arg(kMaxSide) };
    return { QSize(width, height), {} };
}

Read<double> readTime(const QString &text)
{
    bool ok = false;
    const double t = text.toDouble(&ok);
    // "nan" parses as a double and compares false with both bounds, so only the isfinite test
    // keeps it out.
    if (!ok || !std::isfinite(t) || t < 0 || t > 60)
        return { std::nullopt, QStringLiteral("--time takes seconds from 0 to 60") };
    return { t, {} };
}

Read<QImage> readAvatar(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { std::nullopt, QStringLiteral("--avatar: cannot open %1").arg(path) };
    // Reading one byte past the limit lets a larger file still measure as too large, where a read
    // of exactly maxBytes would cut it to a size that fits. It also bounds the memory used,
    // however big the file is.
    const ReadPicture picture = readPicture(file.read(PictureLimits().maxBytes + 1));
    if (picture.error)
        return { std::nullopt, QStringLiteral("--avatar: %1 is not a picture we read").arg(path) };
    return { shownPicture(picture.image), {} };
}

QImage foxPicture()
{
    QImage picture(512, 512, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the area around the fox has to be cleared before
    // drawing.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    df::motion::DrawOptions options;
    options.still = true;
    df::motion::CharacterRenderer::draw(
        painter, QSizeF(512, 512), df::motion::CharacterLook(QStringLiteral("fox")), options);
    return picture;
}

// The catalogue's spark of that id, or one of that id in the default palette.
Spark sparkOf(const Catalogue &catalogue, const QString &id)
{
    if (std::optional<Spark> known = catalogue.spark(id))
        return *known;
    // An id that the catalogue lacks is not an error: the scene is still painted, with the id as
    // its title and an empty or default value in every other field but the palette.
    Spark spark;
    spark.id = id;
    spark.title = id;
    spark.palette = Spark::defaultPalette();
    return spark;
}

// Paints into a fresh image along one of two paths. Both use the same canvas settings and take the
// moment from frame.t, so the same frame can be rendered again at another time by changing that
// one field.
QImage render(const Frame &frame)
{
    QImage image(frame.size, QImage::Format_ARGB32_Premultiplied);
    // Sets every pixel before painting, since the image starts out undefined; whatever the scene
    // leaves uncovered stays black.
    image.fill(Qt::black);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    if (frame.player) {
        SparkShowInput show;
        show.spark = frame.spark;
        show.text = frame.message;
        show.still = frame.still;
        show.partner = frame.partner;
        // The function holds its own reference to the picture, so it does not depend on frame
        // living on.
        if (!frame.avatar.isNull())
            show.avatar = [avatar = frame.avatar] { return avatar; };
        SparkPlayer player(show, df::kit::FrameClock::instance(), [] {});
        // The moment to paint is handed to paintFrame below, so the player has no need to run by
        // itself.
        player.stop();
        // The picture decodes on the pool and arrives through the event queue.
        QThreadPool::globalInstance()->waitForDone();
        // This program never enters an event loop, so what the pool has posted waits for this
        // call. Sending before the wait could find the queue still empty, and the frame would be
        // painted without the picture.
        QCoreApplication::sendPostedEvents();
        player.paintFrame(canvas, QSizeF(frame.size), frame.t);
        return image;
    }
    SceneCanvas scene;
    scene.id = frame.spark.id;
    scene.t = frame.t;
    scene.palette = showPalette(frame.spark);
    scene.partner = frame.partner;
    scene.still = frame.still;
    scene.avatar = frame.avatar;
    scene.cast = frame.cast;
    scene.title = frame.spark.title;
    scene.detail = shownMessage(frame.message, frame.spark.detail);
    // Reads the application's font, so the QApplication in main must exist before any scene is
    // rendered.
    scene.font = QApplication::font().family();
    scene.paint(canvas, QSizeF(frame.size));
    return image;
}

// Sets up the canvas as render does but paints the kit's test frame, which needs no spark. The
// detail line is expected ready to show, already passed through shownMessage by the caller.
QImage renderKitFrame(QSize size, double t, const QImage &avatar, const QString &detail)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    Shot shot { canvas, QSizeF(size), t };
    shot.title = QStringLiteral("Kit frame");
    shot.detail = detail;
    shot.avatar = avatar;
    df::scenes::testing::kitFrame(shot);
    return image;
}

// Lanterns through its length, its variants, the still scene and the kit's own frame.
QString writeSheet(const Catalogue &catalogue, const QImage &avatar, const QString &message)
{
    // The same 8:5 shape as the default 1440x900 frame, so a cell shows the same composition at a
    // smaller size.
    const QSize cell(384, 240);
    df::testing::ContactSheet sheet(QStringLiteral("spark-scenes"), cell);
    // Renders at once and lets the cell's callback keep the image by value, so it stays valid
    // after this call returns. The image is drawn unscaled at the cell's corner, which is why each
    // frame's size must equal the cell.
    auto add = [&sheet, cell](const QString &label, const Frame &frame) {
        const QImage image = render(frame);
        sheet.addCell(label, QRectF(QPointF(), cell), [image](QPainter &p) {
            p.drawImage(QPointF(), image);
        });
    };
    Frame base;
    base.size = cell;
    base.avatar = avatar;
    base.message = message;
    base.spark = sparkOf(catalogue, QStringLiteral("lanterns"));
    // Twelve frames in two rows of six, the second row without a label. The divisor is 11 so that
    // both ends are included: i = 0 gives 0 s, i = 5 gives 3 s and i = 11 gives 6.6 s, in steps of
    // 0.6 s.
    for (int i = 0; i < 12; ++i) {
        if (i % 6 == 0)
            sheet.addRow(i == 0 ? QStringLiteral("lanterns") : QString());
        Frame frame = base;
        frame.t = 6.6 * i / 11;
        add(QStringLiteral("t %1").arg(frame.t, 0, 'f', 2), frame);
    }
    sheet.addRow(QStringLiteral("lanterns variants"));
    for (const double t : { 1.0, 3.0, 5.5 }) {
        Frame partner = base;
        partner.partner = true;
        partner.t = t;
        add(QStringLiteral("partner t %1").arg(t), partner);
    }
    for (const double t : { 0.2, 2.8 }) {
        Frame still = base;
        still.still = true;
        still.t = t;
        add(QStringLiteral("still t %1").arg(t), still);
    }
    Frame bare = base;
    bare.avatar = QImage();
    bare.t = 3;
    add(QStringLiteral("no avatar t 3"), bare);
    Frame overlay = base;
    overlay.player = true;
    overlay.t = 3;
    add(QStringLiteral("player t 3"), overlay);

    sheet.addRow(QStringLiteral("still scene"));
    // Keeps the default time of 2 seconds, which the cells of this row share.
    Frame plain = base;
    plain.spark = sparkOf(catalogue, QStringLiteral("sunshine"));
    for (const bool partner : { false, true }) {
        Frame frame = plain;
        frame.partner = partner;
        add(partner ? QStringLiteral("partner") : QStringLiteral("friend"), frame);
    }
    Frame stillPlayer = plain;
    stillPlayer.player = true;
    stillPlayer.still = true;
    add(QStringLiteral("player, still"), stillPlayer);
    Frame wide = plain;
    wide.player = true;
    wide.t = 2;
    // A single run of 400 letters has no space to break at, which makes it a hard case for fitting
    // the message into the overlay.
    wide.message = QString(400, QLatin1Char('w'));
    add(QStringLiteral("player, long message"), wide);

    sheet.addRow(QStringLiteral("kit frame"));
    // The kit frame does not go through render, so the message is prepared here in the same way.
    const QString detail = shownMessage(message, QStringLiteral("Made with the kit"));
    for (const double t : { 0.0, 1.5, 3.0, 4.5 }) {
        const QImage image = renderKitFrame(cell, t, avatar, detail);
        sheet.addCell(QStringLiteral("t %1").arg(t), QRectF(QPointF(), cell), [image](QPainter &p) {
            p.drawImage(QPointF(), image);
        });
    }
    return sheet.write();
}

// The moments of a scene's story worth a look; evenly through its length for a scene without
// a list of its own.
QList<double> beatsOf(const QString &id, double seconds)
{
    // Built once, on the first call. Each list holds six rising times in seconds, which gives the
    // sheet rows of equal length. The times are absolute: they do not follow the seconds argument,
    // so a scene whose length or timing changes needs its list changed too.
    static const QHash<QString, QList<double>> beats {
        { QStringLiteral("lanterns"), { 0.5, 2.0, 2.8, 3.5, 4.6, 5.4 } },
        { QStringLiteral("birthday"), { 0.6, 1.825, 2.6, 3.1, 3.8, 5.5 } },
        { QStringLiteral("gift"), { 0.6, 1.5, 2.3, 2.9, 3.6, 5.0 } },
        { QStringLiteral("stars"), { 0.8, 1.8, 2.4, 3.3, 4.1, 5.5 } },
        { QStringLiteral("hearts"), { 0.9, 1.5, 1.95, 2.8, 4.0, 5.5 } },
        { QStringLiteral("confetti"), { 0.5, 1.8, 2.6, 3.05, 3.8, 5.0 } },
        { QStringLiteral("flowers"), { 0.8, 1.8, 2.6, 3.2, 4.0, 5.5 } },
        { QStringLiteral("space"), { 0.6, 1.6, 2.4, 3.0, 3.9, 5.6 } },
        { QStringLiteral("beach"), { 0.8, 1.8, 2.5, 3.3, 4.3, 5.8 } },
        { QStringLiteral("picnic"), { 0.6, 1.2, 1.9, 2.6, 3.6, 5.5 } },
        { QStringLiteral("bubbles"), { 0.6, 1.8, 2.7, 3.15, 3.6, 5.5 } },
        { QStringLiteral("plane"), { 0.75, 1.6, 2.5, 3.3, 4.0, 5.0 } },
        { QStringLiteral("rainbow"), { 0.6, 1.4, 2.35, 3.2, 3.8, 5.0 } },
        { QStringLiteral("butterflies"), { 0.8, 1.6, 2.4, 3.3, 3.9, 5.4 } },
        { QStringLiteral("tree"), { 0.6, 1.6, 2.3, 3.2, 4.1, 5.4 } },
        { QStringLiteral("window"), { 0.6, 1.4, 2.0, 2.8, 3.9, 5.4 } },
        { QStringLiteral("movie"), { 0.8, 1.6, 2.5, 3.3, 3.9, 5.6 } },
        { QStringLiteral("plush"), { 0.9, 1.8, 2.3, 3.2, 4.0, 5.2 } },
        { QStringLiteral("fairground"), { 0.5, 1.2, 2.0, 3.0, 4.5, 5.4 } },
        { QStringLiteral("puzzle"), { 0.9, 1.7, 2.7, 3.3, 3.9, 5.2 } },
        { QStringLiteral("painting"), { 0.6, 1.2, 2.0, 2.9, 3.8, 5.4 } },
        { QStringLiteral("rain"), { 0.7, 1.7, 2.5, 3.4, 4.8, 5.8 } },
        { QStringLiteral("parade"), { 0.8, 1.8, 2.6, 3.4, 4.3, 5.6 } },
        { QStringLiteral("awards"), { 0.5, 1.4, 2.35, 2.9, 3.9, 5.2 } },
    };
    if (beats.contains(id))
        return beats.value(id);
    QList<double> even;
    // Takes the middle of each of six equal slices, which leaves out the very first and last
    // moments. A scene of 6 s gives 0.5, 1.5, 2.5, 3.5, 4.5 and 5.5.
    for (int i = 0; i < 6; ++i)
        even << seconds * (i + 0.5) / 6;
    return even;
}

// The parade's companions for the sheets: the sample picture four times, its hue turned for
// each, so their order shows.
QList<QImage> companionsOf(const QImage &avatar)
{
    QList<QImage> cast;
    if (avatar.isNull())
        return cast;
    // The hue turns by 0, 90, 180 and 270 degrees, so the first companion keeps the colours of the
    // sample.
    for (int i = 0; i < 4; ++i) {
        // The pixels are read and written below as plain QRgb values, so the format must be the
        // one with unmultiplied colour; the fox arrives premultiplied.
        QImage companion = avatar.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < companion.height(); ++y) {
            // The non-const scanLine detaches the image from any data it shares, so the avatar
            // itself is not recoloured.
            auto *line = reinterpret_cast<QRgb *>(companion.scanLine(y));
            for (int x = 0; x < companion.width(); ++x) {
                QColor c = QColor::fromRgba(line[x]);
                // Greys have no hue and report -1, so they are left as they are, as are fully
                // transparent pixels. The remainder keeps the sum on the colour circle: hue 300 in
                // the third companion becomes 480, then 120.
                if (c.alpha() > 0 && c.hsvHue() >= 0)
                    c.setHsv((c.hsvHue() + 90 * i) % 360, c.hsvSaturation(), c.value(), c.alpha());
                line[x] = c.rgba();
            }
        }
        cast << companion;
    }
    return cast;
}

// A scene's frame with its spark, the avatar and the message (and the parade's cast), at the
// start of the show.
Frame sceneFrame(const Catalogue &catalogue,
                 const QImage &avatar,
                 const QString &message,
                 const QString &id,
                 QSize cell)
{
    // The time stays at its default here, and the sheets set it for each cell.
    Frame frame;
    frame.size = cell;
    frame.avatar = avatar;
    frame.message = message;
    frame.spark = sparkOf(catalogue, id);
    // Recolouring goes pixel by pixel, so it is done only for the scene that uses it, and once per
    // sheet row or scene sheet rather than for each cell.
    if (id == QStringLiteral("parade"))
        frame.cast = companionsOf(avatar);
    return frame;
}

// Every scene of the table at mid-show and still, one row each.
QString writeAllSheet(const Catalogue &catalogue, const QImage &avatar, const QString &message)
{
    const QSize cell(384, 240);
    df::testing::ContactSheet sheet(QStringLiteral("spark-scenes-all"), cell);
    for (const SceneEntry &entry : sceneTable()) {
        const QString id = QString::fromLatin1(entry.id);
        sheet.addRow(id);
        Frame frame = sceneFrame(catalogue, avatar, message, id, cell);
        // Both passes reuse one frame, so each must set still and t anew.
        for (const bool still : { false, true }) {
            frame.still = still;
            frame.t = still ? 1 : entry.seconds / 2;
            const QImage image = render(frame);
            sheet.addCell(still ? QStringLiteral("still") : QStringLiteral("t %1").arg(frame.t),
                          QRectF(QPointF(), cell),
                          [image](QPainter &p) { p.drawImage(QPointF(), image); });
        }
    }
    return sheet.write();
}

// One scene: its beats as played, in the partner tone and without an avatar, and still.
QString writeSceneSheet(const Catalogue &catalogue,
                        const QImage &avatar,
                        const QString &message,
                        const QString &id,
                        double seconds)
{
    const QSize cell(384, 240);
    // The id becomes part of the sheet's name; main has matched it to an entry of the scene table
    // by then.
    df::testing::ContactSheet sheet(QStringLiteral("spark-scene-") + id, cell);
    const Frame base = sceneFrame(catalogue, avatar, message, id, cell);
    const QList<double> beats = beatsOf(id, seconds);
    // Adds one labelled row with a cell for each time. The variation is applied to a copy, after
    // the time is set, so no row affects the next and base stays as it was.
    const auto row = [&](const QString &name, const auto &vary, const QList<double> &times) {
        sheet.addRow(name);
        for (const double t : times) {
            Frame frame = base;
            frame.t = t;
            vary(frame);
            const QImage image = render(frame);
            sheet.addCell(QStringLiteral("t %1").arg(t),
                          QRectF(QPointF(), cell),
                          [image](QPainter &p) { p.drawImage(QPointF(), image); });
        }
    };
    row(
        id, [](Frame &) {}, beats);
    row(
        QStringLiteral("partner"), [](Frame &frame) { frame.partner = true; }, beats);
    // Uses three fixed times in place of the beats, enough to compare the still scene as t moves
    // on.
    row(QStringLiteral("still"), [](Frame &frame) { frame.still = true; }, { 0.2, 1.5, 3.0 });
    row(
        QStringLiteral("no avatar"), [](Frame &frame) { frame.avatar = QImage(); }, beats);
    return sheet.write();
}

// Reports on stderr, since stdout carries the path of the written file, and returns the exit code
// so that main can end with "return fail(...)".
int fail(const QString &why)
{
    std::fprintf(stderr, "df-scene-frame: %s\n", qPrintable(why));
    return kExitBadArguments;
}

} // namespace

// Reads the arguments, then the catalogue, then the sender's picture, and goes on to either a
// contact sheet or a single frame. Each problem ends the run at once, before anything is rendered
// to a file, and a successful run prints the path it wrote.
int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, which is when Qt picks its platform plugin.
    // Offscreen lets the tool run without a display; a platform already set in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a frame of a spark show, or a contact sheet, as a PNG."));
    parser.addPositionalArgument(QStringLiteral("id"), QStringLiteral("the spark id"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("WIDTHxHEIGHT"),
                                  QStringLiteral("size"),
                                  QStringLiteral("1440x900"));
    const QCommandLineOption time(QStringLiteral("time"),
                                  QStringLiteral("seconds since the start"),
                                  QStringLiteral("seconds"),
                                  QStringLiteral("2"));
    const QCommandLineOption still(QStringLiteral("still"), QStringLiteral("reduced motion"));
    const QCommandLineOption partner(QStringLiteral("partner"), QStringLiteral("partner tone"));
    const QCommandLineOption avatar(
        QStringLiteral("avatar"), QStringLiteral("sender's picture"), QStringLiteral("file"));
    const QCommandLineOption noAvatar(QStringLiteral("no-avatar"),
                                      QStringLiteral("no sender's picture (the fox otherwise)"));
    const QCommandLineOption message(
        QStringLiteral("message"), QStringLiteral("the message"), QStringLiteral("text"));
    const QCommandLineOption title(
        QStringLiteral("title"), QStringLiteral("the spark's title"), QStringLiteral("text"));
    const QCommandLineOption player(QStringLiteral("player"),
                                    QStringLiteral("the player's overlay: fade, captions, hint"));
    const QCommandLineOption sheet(QStringLiteral("sheet"), QStringLiteral("a contact sheet"));
    const QCommandLineOption out(
        QStringLiteral("out"), QStringLiteral("the PNG to write"), QStringLiteral("file"));
    const QCommandLineOption catalogue(QStringLiteral("catalogue"),
                                       QStringLiteral("the catalogue asset"),
                                       QStringLiteral("file"),
                                       df::paths::catalogueAsset());
    parser.addOptions({ size,
                        time,
                        still,
                        partner,
                        avatar,
                        noAvatar,
                        message,
                        title,
                        player,
                        sheet,
                        out,
                        catalogue });
    parser.addHelpOption();
    // Unlike process, parse does not exit by itself, so errors can go through fail, and help has
    // to be answered by hand below.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    // Answered before the catalogue is opened, so the help text is available without one.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fprintf(stdout, "%s", qPrintable(parser.helpText()));
        return 0;
    }

    QFile catalogueFile(parser.value(catalogue));
    if (!catalogueFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open the catalogue %1").arg(catalogueFile.fileName()));
    Catalogue sparks;
    // An exception leaving main would end the program abruptly; caught here, a malformed catalogue
    // becomes a message and an ordinary exit code.
    try {
        sparks = Catalogue::fromJson(catalogueFile.readAll());
    } catch (const std::exception &problem) {
        return fail(QStringLiteral("the catalogue: %1").arg(QString::fromUtf8(problem.what())));
    }

    // Without a picture of their own, the sender is the fox.
    if (parser.isSet(avatar) && parser.isSet(noAvatar))
        return fail(QStringLiteral("--avatar and --no-avatar exclude each other"));
    // A null picture stands for no avatar all the way to render. The two options were found not to
    // be set together, so the next step cannot undo --no-avatar.
    QImage picture = parser.isSet(noAvatar) ? QImage() : foxPicture();
    if (parser.isSet(avatar)) {
        const Read<QImage> read = readAvatar(parser.value(avatar));
        if (!read.value)
            return fail(read.problem);
        picture = *read.value;
    }
    const QStringList ids = parser.positionalArguments();
    // A sheet takes only the message, the picture and the catalogue from the options; size, time,
    // tone, title and output path are decided by the sheet functions. No id gives the lanterns
    // sheet, "all" gives every scene, and any other id gives that scene's own sheet.
    if (parser.isSet(sheet)) {
        if (ids.size() > 1)
            return fail(QStringLiteral("--sheet takes at most one id"));
        QString path;
        if (ids.isEmpty()) {
            path = writeSheet(sparks, picture, parser.value(message));
        } else if (ids[0] == QStringLiteral("all")) {
            path = writeAllSheet(sparks, picture, parser.value(message));
        } else {
            // Held in a local so that begin, end and the entry found all belong to one object that
            // is still alive when its seconds are read.
            const auto table = sceneTable();
            // A scene sheet needs the scene's length, so the id must be in the table. A single
            // frame has no such need and accepts an id that is not there.
            const auto entry = std::find_if(table.begin(), table.end(), [&](const SceneEntry &e) {
                return ids[0] == QLatin1StringView(e.id);
            });
            if (entry == table.end())
                return fail(QStringLiteral("%1 is not a scene").arg(ids[0]));
            path = writeSceneSheet(sparks, picture, parser.value(message), ids[0], entry->seconds);
        }
        if (path.isEmpty())
            return fail(QStringLiteral("cannot write the contact sheet"));
        std::fprintf(stdout, "%s\n", qPrintable(path));
        return 0;
    }
    if (ids.size() != 1)
        return fail(QStringLiteral("give one spark id (or --sheet)"));
    if (ids[0].isEmpty())
        return fail(QStringLiteral("the spark id is empty"));

    Frame frame;
    frame.spark = sparkOf(sparks, ids[0]);
    // Replaces the title from the catalogue or from the id; an empty --title counts as given and
    // clears it.
    if (parser.isSet(title))
        frame.spark.title = parser.value(title);
    // The default values pass through the same readers as typed ones.
    const Read<QSize> readSizeValue = readSize(parser.value(size));
    if (!readSizeValue.value)
        return fail(readSizeValue.problem);
    frame.size = *readSizeValue.value;
    const Read<double> readTimeValue = readTime(parser.value(time));
    if (!readTimeValue.value)
        return fail(readTimeValue.problem);
    frame.t = *readTimeValue.value;
    frame.still = parser.isSet(still);
    frame.partner = parser.isSet(partner);
    frame.avatar = picture;
    frame.message = parser.value(message);
    frame.player = parser.isSet(player);

    // The id names the file only when it is a plain name.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // Without --out, "lanterns" becomes lanterns.png in the current folder, while an id such as
    // "a/b" would name a path elsewhere and is refused.
    if (!parser.isSet(out) && !plainName.match(ids[0]).hasMatch())
        return fail(QStringLiteral("give --out for an id that is not a plain name"));
    const QString path = parser.isSet(out) ? parser.value(out) : ids[0] + QStringLiteral(".png");
    // The format is named outright, so a path given with --out holds a PNG whatever its suffix.
    if (!render(frame).save(path, "PNG")) {
        std::fprintf(stderr, "df-scene-frame: cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::fprintf(stdout, "%s\n", qPrintable(path));
    return 0;
}
