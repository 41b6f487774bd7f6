// The overlay test program: the runner's host window with its window modules and capture
// channel, under the companion's window controller, driven by line commands and telling what
// happened in lines. It stands in for the overlay's characters with one plum box.
//
//   float X Y W H   float the companion with a character box at X,Y W×H (overlay coordinates)
//   normal          back to the ordinary window
//   report          prints the taskbar edge and whether the cursor is off the work area
//   compositing     prints "composited yes|no" again
//
// Prints "window ID" (the X11 id) at start, "composited yes|no", "view X,Y WxH|all" on every
// view change, and every log line of the controller as "log TEXT".

#include "capture_channel.h"
#include "desktop/companion_controller.h"
#include "desktop/window_manager_host.h"
#include "host_window.h"
#include "tests/loopback_messenger.h"
#include "watch/room/tools/command_input.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_display_query/display_query_plugin.h>
#include <df_engine/method_channel.h>
#include <df_motion/character/motion_budget.h>
#include <df_window_manager/window_manager_plugin.h>

namespace {

using df::tools::printLine;

// Paints the box where it lies in the window: the window covers the controller's view.
class BoxView : public QWidget
{
public:
    explicit BoxView(df::CompanionController &controller)
        : _controller(controller)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        QObject::connect(
            &controller, &df::CompanionController::viewChanged, this, [this] { update(); });
    }
    std::optional<QRectF> box;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!box || _controller.mode() != df::CompanionMode::floating)
            return;
        QPainter painter(this);
        const QPointF origin = _controller.view() ? _controller.view()->topLeft() : QPointF();
        painter.fillRect(box->translated(-origin), QColor(0x6B, 0x3A, 0x5C));
    }

private:
    df::CompanionController &_controller;
};

QString boxLine(const QRectF &rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    HostWindow window(df::engine::EngineProject(std::filesystem::path(".")));
    window.setWindowTitle(QStringLiteral("Dovel Fennet"));
    window.setGeometry(200, 150, 1100, 700);

    df::testing::LoopbackMessenger messenger;
    df::engine::MethodChannel capture(messenger, "dovelfennet/capture");
    QPointer<QWidget> self(&window);
    capture.setMethodCallHandler(
        [self](const df::engine::MethodCall &call, std::unique_ptr<df::engine::MethodResult> r) {
            handleCaptureCall(self.data(), call, std::move(r));
        });
    const std::shared_ptr<df::WindowManager> manager = df::plugins::makeWindowManager(&window);
    df::WindowManagerHost host(
        manager, df::plugins::makeDisplayQuery(), messenger, [](const QString &line) {
            printLine(QStringLiteral("log ") + line);
        });
    df::motion::MotionBudget budget(df::Clock::system());
    df::CompanionController controller(host, df::Clock::system(), budget);
    controller.setTrayAvailable(true);
    controller.setKeepFriendsWithApp(false);
    controller.setLogger([](const QString &line) { printLine(QStringLiteral("log ") + line); });

    auto *view = new BoxView(controller);
    window.layout()->addWidget(view);
    controller.setHitTest(
        [view](QPointF point) { return view->box && view->box->contains(point); });
    QObject::connect(&controller, &df::CompanionController::viewChanged, &window, [&controller] {
        printLine(QStringLiteral("view ")
                  + (controller.view() ? boxLine(*controller.view()) : QStringLiteral("all")));
    });

    window.show();
    df::detach(controller.init(), QStringLiteral("init"));
    printLine(QStringLiteral("window %1").arg(window.winId()));
    printLine(QStringLiteral("composited ")
              + (manager->composited() ? QStringLiteral("yes") : QStringLiteral("no")));

    df::tools::CommandInput input(
        &window,
        [&](const QString &line) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.value(0) == QLatin1String("float") && words.size() == 5) {
                view->box = QRectF(words[1].toDouble(),
                                   words[2].toDouble(),
                                   words[3].toDouble(),
                                   words[4].toDouble());
                const auto floatIt = [](df::CompanionController &c, QRectF box) -> QCoro::Task<> {
                    co_await c.closeRequested();
                    co_await c.apply(df::DesiredOverlay { false });
                    c.setView(box);
                    printLine(QStringLiteral("floating"));
                };
                df::detach(floatIt(controller, *view->box), QStringLiteral("float"));
            } else if (words.value(0) == QLatin1String("normal")) {
                const auto back = [](df::CompanionController &c) -> QCoro::Task<> {
                    co_await c.toWindow();
                    printLine(QStringLiteral("normal"));
                };
                df::detach(back(controller), QStringLiteral("normal"));
            } else if (words.value(0) == QLatin1String("compositing")) {
                printLine(QStringLiteral("composited ")
                          + (manager->composited() ? QStringLiteral("yes") : QStringLiteral("no")));
            } else if (words.value(0) == QLatin1String("report")) {
                const auto report = [](df::CompanionController &c) -> QCoro::Task<> {
                    const bool off = co_await c.pointerOffWorkArea();
                    const char *edges[] = { "bottom", "top", "left", "right" };
                    printLine(QStringLiteral("edge ")
                              + QString::fromLatin1(edges[int(c.taskbarEdge())])
                              + QStringLiteral(" offWorkArea ")
                              + (off ? QStringLiteral("true") : QStringLiteral("false")));
                };
                df::detach(report(controller), QStringLiteral("report"));
            }
        },
        [] { QCoreApplication::quit(); });
    return application.exec();
}
