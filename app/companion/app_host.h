#pragma once
// The whole app in one of three forms, following the companion: the ordinary window (the app
// fills it), the floating panel over the overlay (a card with its own title bar and resize grip,
// moved and resized on the overlay), or put away (alive but hidden: nothing of it is laid out,
// painted, clicked or animated). The app's layers live in its frame in all three, so switching
// form never makes the app anew and it keeps its page and typed text.

#include "frame/place.h"

#include <QFrame>
#include <QRectF>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QToolButton;

namespace df {

class CompanionController;

class AppHost : public QWidget, public HoldsLayers
{
    Q_OBJECT
public:
    enum class Form { window, panel, away };

    // `quit` ends the program (the title bar's "Quit"); none: the button does nothing.
    AppHost(CompanionController &controller,
            std::function<QCoro::Task<>()> quit,
            QWidget *parent = nullptr);
    ~AppHost() override;

    QWidget *layerArea() const override { return _area; }
    bool holds(Layer layer) const override;

    Form form() const { return _form; }
    // The card (or, in the ordinary window, the whole area) holding the app.
    QFrame *frame() const { return _frame; }
    QWidget *titleBar() const { return _title; }
    QWidget *grip() const { return _grip; }
    // The title bar's buttons, by their automation names.
    QPushButton *quitButton() const { return _quit; }
    QToolButton *button(const QString &objectName) const;

    // What the title bar and the grip do, with the movement in overlay pixels.
    void movePanel(QPointF by);
    void resizePanel(QPointF by);
    void toggleMaximise();

    // The panel's place remembered by the maximise toggle, one for the whole process.
    static std::optional<QRectF> &lastPanelRect();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // The panel's rectangle now: the stored one, or the first place.
    QRectF panelRect() const;

    CompanionController &_controller;
    std::function<QCoro::Task<>()> _quitAction;
    Form _form = Form::window;
    QFrame *_frame;
    QWidget *_title;
    QWidget *_area;
    QWidget *_grip;
    QPushButton *_quit;
    QList<QToolButton *> _buttons;
    std::optional<QPointF> _pressedAt; // where a title-bar or grip drag last was, in screen px
    QWidget *_dragging = nullptr;
};

} // namespace df
