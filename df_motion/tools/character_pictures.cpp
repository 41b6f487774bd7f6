// Writes the still character pictures the app ships ("assets/characters/<id>.png"), drawn by the
// same renderer that draws every character on screen.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>

// Returns 2 for a wrong argument count, 1 when the folder or a picture cannot be written, and 0
// once all six are saved. The first failure ends the run and leaves the earlier pictures in place.
int main(int argc, char **argv)
{
    // Must come before the QGuiApplication, which chooses its platform plugin when constructed.
    // Offscreen needs no display; a platform already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: df-character-pictures FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    constexpr int kSide = 512;
    for (const char *id : { "fox", "cat", "dragon", "bunny", "panda", "penguin" }) {
        QImage picture(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels.
        picture.fill(Qt::transparent);
        {
            // The inner block ends the painter before the picture is saved.
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            df::motion::DrawOptions options;
            options.still = true;
            df::motion::CharacterRenderer::draw(painter,
                                                QSizeF(kSide, kSide),
                                                df::motion::CharacterLook(QString::fromLatin1(id)),
                                                options);
        }
        const QString path = folder.filePath(QString::fromLatin1(id) + QStringLiteral(".png"));
        if (!picture.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
