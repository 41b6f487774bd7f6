#include "df_engine/view_controller.h"

#include "df_engine/app_host.h"
#include "df_engine/qt_view.h"
#include "qt_messenger.h"

#include <QApplication>
#include <QImage>
#include <QLibrary>
#include <QPaintEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace df::engine {
namespace {

// The root widget the application fills. A frame is one paint of it; callbacks waiting for the
// next frame run from the event loop right after that paint.
class ViewWidget final : public QWidget
{
public:
    explicit ViewWidget(QSize size)
    {
        setObjectName(QStringLiteral("dfView"));
        resize(size);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    void addFrameCallback(std::function<void()> callback)
    {
        _frameCallbacks.push_back(std::move(callback));
    }

    void produceFrame()
    {
        if (isVisible()) {
            update();
            return;
        }
        // Not on screen yet: draw the frame off screen, so the window can appear with content.
        QImage frame(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        render(&frame);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_frameCallbacks.empty())
            return;
        auto callbacks = std::move(_frameCallbacks);
        _frameCallbacks.clear();
        for (auto &callback : callbacks)
            QTimer::singleShot(0, this, std::move(callback));
    }

private:
    std::vector<std::function<void()>> _frameCallbacks;
};

class QtEngine final : public Engine, public AppHost
{
public:
    QtEngine(ViewWidget *view, const EngineProject &project)
        : _registry(_messenger)
        , _assets(resolveAgainstProgram(project.assetsPath))
        , _arguments(project.entryArguments)
        , _view(view)
    { }

    BinaryMessenger &messenger() override { return _messenger; }
    PluginRegistry &pluginRegistry() override { return _registry; }
    void setNextFrameCallback(std::function<void()> callback) override
    {
        if (_view)
            _view->addFrameCallback(std::move(callback));
    }
    void reloadSystemFonts() override
    {
        // Widgets re-resolve their fonts on this event; Qt re-reads fontconfig on its own.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            QEvent change(QEvent::ApplicationFontChange);
            QApplication::sendEvent(w, &change);
        }
    }

    PluginRegistry &plugins() override { return _registry; }
    const AssetBundle &assets() override { return _assets; }
    const std::vector<std::string> &entryArguments() override { return _arguments; }
    QWidget *rootView() override { return _view; }
    void addPostFrameCallback(std::function<void()> callback) override
    {
        setNextFrameCallback(std::move(callback));
    }

private:
    QtMessenger _messenger;
    PluginRegistry _registry;
    AssetBundle _assets;
    std::vector<std::string> _arguments;
    QPointer<ViewWidget> _view;
};

class QtView final : public View
{
public:
    explicit QtView(ViewWidget *widget)
        : _widget(widget)
    { }
    std::uintptr_t nativeWindow() override { return _widget ? _widget->winId() : 0; }
    void forceRedraw() override
    {
        if (_widget)
            _widget->produceFrame();
    }
    ViewWidget *widget() const { return _widget; }

private:
    QPointer<ViewWidget> _widget;
};

} // namespace

struct ViewController::Private
{
    QPointer<ViewWidget> widget;
    std::unique_ptr<QtView> view;
    std::unique_ptr<QtEngine> engine;
    std::string failure;
};

ViewController::ViewController(int width, int height, const EngineProject &project)
    : _d(std::make_unique<Private>())
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        _d->failure = "no widget application";
        return;
    }
    _d->widget = new ViewWidget(QSize(width, height));
    _d->view = std::make_unique<QtView>(_d->widget);

    const auto libraryPath = resolveAgainstProgram(project.appLibraryPath);
    // Stays loaded for the life of the process (a QLibrary destroyed without unload() leaves its
    // library loaded): the application's code runs until the end.
    QLibrary library(QString::fromStdString(libraryPath.string()));
    if (!library.load()) {
        _d->failure = library.errorString().toStdString();
        return;
    }
    auto entry = reinterpret_cast<AppEntry>(library.resolve(kAppEntrySymbol));
    if (!entry) {
        _d->failure = "the application library has no entry";
        library.unload();
        return;
    }
    _d->engine = std::make_unique<QtEngine>(_d->widget, project);
    entry(_d->engine.get());
}

ViewController::~ViewController()
{
    // The view goes first: the application's widgets must not outlive the engine they talk to.
    delete _d->widget.data();
    _d->view.reset();
    _d->engine.reset();
}

Engine *ViewController::engine()
{
    return _d->engine.get();
}

View *ViewController::view()
{
    return _d->view.get();
}

const std::string &ViewController::failure() const
{
    return _d->failure;
}

QWidget *viewWidget(ViewController &controller)
{
    auto *view = controller.d()->view.get();
    return view ? view->widget() : nullptr;
}

} // namespace df::engine
