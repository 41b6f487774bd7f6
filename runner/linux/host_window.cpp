#include "host_window.h"

#include "capture_channel.h"
#include "power_watch.h"
#include "register_plugins.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <df_engine/method_channel.h>
#include <df_engine/qt_view.h>
#include <df_engine/view_controller.h>
#include <df_window_manager/frame_placement.h>

HostWindow::HostWindow(df::engine::EngineProject project)
    : _project(std::move(project))
{
    // X11 fixes a window's visual when it is created: made with an alpha channel, the same window
    // can later be the see-through overlay. As the ordinary window it paints itself opaque.
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xFA, 0xF7, 0xF1));
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

HostWindow::~HostWindow()
{
    _power.reset();
    _captureChannel.reset();
    _appChannel.reset();
    _controller.reset();
}

bool HostWindow::createScaled(const QString &title, QPoint origin, QSize size)
{
    setWindowTitle(title);
    // The origin is the frame's, title bar and borders included, and the whole frame is kept on
    // the screen's work area (a panel may take the origin itself, and a screen as wide as the
    // window leaves no room beside it).
    std::optional<QRect> area;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    df::plugins::FramePlacement::of(this)->place(origin, size, area);

    _controller
        = std::make_unique<df::engine::ViewController>(size.width(), size.height(), _project);
    if (!_controller->engine() || !_controller->view())
        return false;

    auto *engine = _controller->engine();
    registerPlugins(engine->pluginRegistry(), this);

    _captureChannel
        = std::make_unique<df::engine::MethodChannel>(engine->messenger(), df::capture::kChannel);
    QPointer<HostWindow> self(this);
    _captureChannel->setMethodCallHandler(
        [self](const df::engine::MethodCall &call, std::unique_ptr<df::engine::MethodResult> r) {
            handleCaptureCall(self.data(), call, std::move(r));
        });
    _appChannel
        = std::make_unique<df::engine::MethodChannel>(engine->messenger(), "dovelfennet/app");
    _power = std::make_unique<PowerWatch>(engine->messenger());

    layout()->addWidget(df::engine::viewWidget(*_controller));

    connect(qApp,
            &QGuiApplication::applicationStateChanged,
            this,
            &HostWindow::onApplicationStateChanged);

    // Shown only once there is something to show: no empty window flashes at start.
    engine->setNextFrameCallback([self] {
        if (self)
            self->show();
    });
    _controller->view()->forceRedraw();
    return true;
}

void HostWindow::paintEvent(QPaintEvent *)
{
    // A see-through window gets no background from Qt: the window's colour, alpha included,
    // is written as it is (the window manager plugin sets it for each style).
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

void HostWindow::sendReopen()
{
    if (_appChannel)
        _appChannel->invokeMethod("reopen");
}

void HostWindow::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Inactive means no window of ours is active any more; our own menus and pop-ups keep the
    // application active, so only another application's window gets here.
    if (state == Qt::ApplicationInactive && _appChannel)
        _appChannel->invokeMethod("deactivated");
}
