// Writes the raw pixels of one frame: id, seconds, still (0/1), partner (0/1), width, height and
// the output file, with the sample avatar and fixed texts.

#include <QFile>
#include <QGuiApplication>
#include <df_scenes/testing/scene_fixture.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8)
        return 2;
    df::scenes::SceneCanvas canvas;
    canvas.id = args[1];
    canvas.t = args[2].toDouble();
    canvas.still = args[3] == QLatin1String("1");
    canvas.partner = args[4] == QLatin1String("1");
    canvas.palette = { QColor(0xFFF5E8), QColor(0xD8EACD), QColor(0x714A57) };
    canvas.avatar = df::scenes::testing::sampleAvatar();
    canvas.title = QStringLiteral("Lanterns");
    canvas.detail = QStringLiteral("For you, tonight");
    const QImage frame
        = df::scenes::testing::renderFrame(canvas, QSize(args[5].toInt(), args[6].toInt()));
    QFile out(args[7]);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    const auto bytes = reinterpret_cast<const char *>(frame.constBits());
    return out.write(bytes, frame.sizeInBytes()) == frame.sizeInBytes() ? 0 : 1;
}
