#pragma once
// The program's window: hosts the engine's view, registers the plugin modules, answers
// "dovelfennet/capture" and sends on "dovelfennet/app".

#include <QWidget>
#include <df_engine/engine_project.h>
#include <memory>

namespace df::engine {
class MethodChannel;
class ViewController;
} // namespace df::engine

class PowerWatch;

class HostWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HostWindow(df::engine::EngineProject project);
    ~HostWindow() override;

    // Creates the window hidden, its frame at `origin` and its client `size` large, the whole
    // frame kept on the work area (moved, or made smaller where the area is), in logical units
    // (the platform scales them by the screen's device pixel ratio), starts the engine and shows
    // the window once the engine has produced its first frame. False when the engine or its view
    // could not start.
    bool createScaled(const QString &title, QPoint origin, QSize size);

    // A second start of the program: the application decides what to show.
    void sendReopen();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onApplicationStateChanged(Qt::ApplicationState state);

    df::engine::EngineProject _project;
    std::unique_ptr<df::engine::ViewController> _controller;
    std::unique_ptr<df::engine::MethodChannel> _captureChannel;
    std::unique_ptr<df::engine::MethodChannel> _appChannel;
    std::unique_ptr<PowerWatch> _power;
};
