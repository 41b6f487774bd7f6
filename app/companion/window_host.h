#pragma once
// The application's one top-level window as the companion sees it: made ready once, shown as the
// ordinary window, hidden or focused, and its close, minimise and focus events reported instead
// of acted on. Close requests reach the application only after init(); the end of the run lets
// the window close again.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace df {

class WindowHost : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize { 720, 520 };
    // The size of a window that came up smaller than the minimum.
    static constexpr QSize kFirstSize { 1100, 760 };

    explicit WindowHost(QWidget *window, QObject *parent = nullptr);
    ~WindowHost() override;

    // Close requests reach closeRequested() from now on and no longer close the window; the title
    // and the minimum size are set, and a window below it gets kFirstSize, centred.
    void init();
    // The ordinary window, restored when minimised, in front and focused.
    void showNormal();
    void hide();
    void focus();
    // Lets the window close by itself again (the end of the run).
    void allowClose();

    bool preventsClose() const { return _preventClose; }
    QWidget *window() const { return _window; }

Q_SIGNALS:
    void closeRequested();
    void minimised();
    void focused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _window;
    bool _preventClose = false;
};

} // namespace df
