/*
 * Shows the app's frame as a plain window, as a floating card or not at all, by deriving
 * everything from the companion controller's state in refresh(). Controller signals and resizes
 * all lead there, so it can run at any time and has to undo whatever another form left behind.
 * Drags on the title bar and grip arrive through the event filter, become new rectangles in the
 * controller, and reach the screen when the controller signals the change. The frame and its layer
 * area live as long as the host; only their geometry, masks and visibility change.
 */
#include "app_host.h"

#include "companion/panel_geometry.h"
#include "desktop/companion_controller.h"
#include "widgets/confirm_dialog.h"
#include "widgets/drawn_icon.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_desktop.h"
#include "widgets/variant.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <df_core/async.h>

namespace df {
namespace {

struct HostStyle
{
    int buttonWidth = 46;
};

const HostStyle kHost;

const QString kPutAway = QStringLiteral(
    "Put the app away. Friends keep floating; open it again from the menu-bar or tray icon.");

// The app's layers, each as large as the area.
class HostLayerArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Covers direct children only, and passes over those that are windows of their own, such as
    // dialogs, which keep their own place. It acts on a resize, not when a child is added.
    void resizeEvent(QResizeEvent *) override
    {
        for (QObject *child : children())
            if (auto *view = qobject_cast<QWidget *>(child); view && !view->isWindow())
                view->setGeometry(rect());
    }
};

class HostGrip : public QWidget
{
public:
    explicit HostGrip(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(int(panel::kGrip), int(panel::kGrip));
        setCursor(Qt::SizeFDiagCursor);
        setAccessibleName(QStringLiteral("Resize"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ThemeColors {}.outline, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Three parallel diagonals, each 4 px further from the corner: the first runs from 8 px
        // above the bottom edge to 8 px left of the right edge, the third from 16 to 16.
        for (int i = 1; i <= 3; ++i)
            p.drawLine(QPointF(width() - 4, height() - 4 - 4 * i),
                       QPointF(width() - 4 - 4 * i, height() - 4));
    }
};

QToolButton *titleButton(const QString &name,
                         const QString &label,
                         const std::function<void(QPainter &)> &icon,
                         QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setFixedSize(kHost.buttonWidth, int(panel::kTitleHeight));
    button->setIcon(drawnIcon(icon, ThemeColors {}.ink, 16, 1.6));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    // A click must not take the keyboard focus away from the app's own fields.
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("variant", QStringLiteral("hostTitle"));
    return button;
}

// Where the app shows inside the card: everything but the two rounded bottom corners (the title
// bar rounds the top ones itself).
QRegion hostCardContentRegion(QSize size, int radius)
{
    QPainterPath path;
    // The shape starts one radius above the widget, so its top curves fall outside and the top
    // corners stay square. With radius 10 and height 500 it spans -10 to 500, and only the curves
    // from 490 to 500 cut anything.
    path.addRoundedRect(QRectF(0, -radius, size.width(), size.height() + radius), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// The frame as a card on the desktop or as the plain window: the app's sheet draws the card.
void showAsCard(QWidget *frame, bool card)
{
    const QString variant = card ? QStringLiteral("hostCard") : QString();
    if (frame->property("variant").toString() != variant)
        setVariant(frame, variant);
}

} // namespace

// A function-local static, so the remembered place outlives any one AppHost. The reference lets a
// caller change or clear it.
std::optional<QRectF> &AppHost::lastPanelRect()
{
    static std::optional<QRectF> last;
    return last;
}

// The initialisers depend on the order of the members in the class: _frame must come before
// _title, _area and _grip, which are its children, and _title before _quit.
AppHost::AppHost(CompanionController &controller,
                 std::function<QCoro::Task<>()> quit,
                 QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
    , _quitAction(std::move(quit))
    , _frame(new QFrame(this))
    , _title(new QWidget(_frame))
    , _area(new HostLayerArea(_frame))
    , _grip(new HostGrip(_frame))
    , _quit(new QPushButton(QStringLiteral("Quit"), _title))
{
    _frame->setObjectName(QStringLiteral("appFrame"));

    // The title bar: the name, then Quit, minimise, maximise and close.
    _title->setObjectName(QStringLiteral("panelTitle"));
    _title->setAttribute(Qt::WA_StyledBackground);
    _title->setFixedHeight(int(panel::kTitleHeight));
    _title->setCursor(Qt::SizeAllCursor);
    // A press on the name label is not taken by the label and passes up to _title, so the bar can
    // be dragged by its name too. The buttons keep their own presses.
    _title->installEventFilter(this);
    _grip->installEventFilter(this);
    auto *row = new QHBoxLayout(_title);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(0);
    auto *name = new QLabel(QStringLiteral("♡  Dovel Fennet"), _title);
    QFont nameFont = name->font();
    nameFont.setPixelSize(DesktopShapes().hostTitlePixels);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    row->addWidget(name);
    row->addStretch(1);
    // A text button that the app's rule for "panel-quit" sets small and grey.
    _quit->setObjectName(QStringLiteral("panel-quit"));
    _quit->setAccessibleName(QStringLiteral("Quit Dovel Fennet"));
    _quit->setProperty("variant", QStringLiteral("text"));
    _quit->setFocusPolicy(Qt::NoFocus);
    _quit->setCursor(Qt::PointingHandCursor);
    row->addWidget(_quit);
    connect(_quit, &QPushButton::clicked, this, [this] {
        // A slot cannot await the task, so it is handed to detach() with a name for it.
        if (_quitAction)
            detach(_quitAction(), QStringLiteral("Panel: quit"));
    });
    // The order matters twice: it is the order on screen, and the connections below pick the
    // buttons by index. Minimise and close both put the panel away.
    _buttons << titleButton(
        QStringLiteral("panel-minimise"),
        QStringLiteral("Minimise: ") + kPutAway,
        [](QPainter &p) { p.drawLine(QPointF(5, 12), QPointF(19, 12)); },
        _title)
             << titleButton(
                    QStringLiteral("panel-maximise"),
                    QStringLiteral("Maximise, or back to the last size"),
                    [](QPainter &p) { p.drawRect(QRectF(6, 6, 12, 12)); },
                    _title)
             << titleButton(
                    QStringLiteral("panel-close"),
                    QStringLiteral("Close: ") + kPutAway,
                    [](QPainter &p) {
                        p.drawLine(QPointF(6, 6), QPointF(18, 18));
                        p.drawLine(QPointF(18, 6), QPointF(6, 18));
                    },
                    _title);
    for (QToolButton *button : std::as_const(_buttons))
        row->addWidget(button);
    connect(_buttons[0], &QToolButton::clicked, this, [this] { _controller.closePanel(); });
    connect(_buttons[1], &QToolButton::clicked, this, &AppHost::toggleMaximise);
    connect(_buttons[2], &QToolButton::clicked, this, [this] { _controller.closePanel(); });

    // Putting the app away from the keyboard, while the focus is in the panel.
    for (const QKeySequence &keys : { QKeySequence(Qt::CTRL | Qt::Key_W),
                                      QKeySequence(Qt::META | Qt::Key_W),
                                      QKeySequence(Qt::META | Qt::Key_M) }) {
        auto *shortcut = new QShortcut(keys, _frame);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The frame also holds the app in the ordinary window, where these keys must not close
            // a panel.
            if (_form == Form::panel)
                _controller.closePanel();
        });
    }

    // Each signal leads to the same full recalculation, so their order does not matter. The call
    // at the end sets the first form, before any signal has come.
    connect(&_controller, &CompanionController::changed, this, &AppHost::refresh);
    connect(&_controller, &CompanionController::panelRectChanged, this, &AppHost::refresh);
    connect(&_controller, &CompanionController::workAreaChanged, this, &AppHost::refresh);
    connect(&_controller, &CompanionController::viewChanged, this, &AppHost::refresh);
    refresh();
}

AppHost::~AppHost() = default;

bool AppHost::holds(Layer layer) const
{
    return heldByAppHost(layer);
}

// Searches the minimise, maximise and close buttons and returns null for any other name,
// "panel-quit" included; that one comes from quitButton().
QToolButton *AppHost::button(const QString &objectName) const
{
    for (QToolButton *b : _buttons)
        if (b->objectName() == objectName)
            return b;
    return nullptr;
}

// A stored rectangle wins. Without one, a first place is worked out in the work area if known,
// else in the whole overlay, else in this widget's own rectangle; each later assignment replaces
// the vaguer one before it. Nothing is stored here.
QRectF AppHost::panelRect() const
{
    if (const std::optional<QRectF> stored = _controller.panelRect())
        return *stored;
    QRectF area = QRectF(rect());
    if (const std::optional<QSizeF> overlay = _controller.overlaySize())
        area = QRectF(QPointF(0, 0), *overlay);
    if (const std::optional<QRectF> work = _controller.workArea())
        area = *work;
    return panel::place(area);
}

void AppHost::refresh()
{
    const bool floating = _controller.mode() == CompanionMode::floating;
    const bool panel = floating && _controller.panelOpen();
    // The panel's open state counts only while floating: floating and open is the panel, floating
    // and closed is away, and any other mode is the window.
    _form = panel ? Form::panel : floating ? Form::away : Form::window;

    if (_form == Form::away) {
        // Alive, but nothing of it is laid out, painted, clicked or animated.
        _frame->hide();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        clearMask();
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _frame->setProperty(AlertDialog::kCentresDialogs, panel);
    _title->setVisible(panel);
    _grip->setVisible(panel);
    if (panel) {
        const QRectF place = panelRect();
        // Kept from the end of this frame on; by then the overlay's work area may be known.
        if (!_controller.panelRect())
            QTimer::singleShot(0, this, [this] {
                // Tested again because a place may have been stored since this was queued, and
                // several refreshes may each have queued one. Only the first to find none stores a
                // place.
                if (!_controller.panelRect())
                    _controller.setPanelRect(panelRect());
            });
        // The window may cover only part of the overlay; the panel keeps its overlay place.
        const QPointF origin = _controller.view() ? _controller.view()->topLeft() : QPointF();
        // From overlay to widget coordinates: with the view's corner at (100, 50), a panel at
        // (900, 400) is shown at (800, 350). Rounding goes outwards, so a fractional edge is never
        // cut off.
        const QRect shown = place.translated(-origin).toAlignedRect();
        _frame->setGeometry(shown);
        showAsCard(_frame, true);
        _frame->setContentsMargins(1, 1, 1, 1);
        // Clicks beside the panel reach the overlay under it.
        setMask(shown);
        _title->setGeometry(1, 1, shown.width() - 2, _title->height());
        // Leaves the frame's 1 px border free on each side. For a card of 400 by 600 the area is
        // 398 wide, starts just under the title bar, and is 598 less the title height tall.
        _area->setGeometry(1,
                           1 + int(panel::kTitleHeight),
                           shown.width() - 2,
                           shown.height() - 2 - int(panel::kTitleHeight));
        // The app's own backgrounds would otherwise fill the card's rounded corners.
        _area->setMask(hostCardContentRegion(_area->size(), DesktopShapes().hostRadius - 1));
        _grip->move(shown.width() - _grip->width() - 1, shown.height() - _grip->height() - 1);
        // The grip overlaps the bottom right corner of the area and has to lie above it to be seen
        // and pressed.
        _grip->raise();
    } else {
        // Undoes each thing the panel form sets: both masks, the card look and the 1 px margins. A
        // new setting in the branch above needs its reverse here.
        clearMask();
        showAsCard(_frame, false);
        _frame->setContentsMargins(0, 0, 0, 0);
        _frame->setGeometry(rect());
        _area->setGeometry(_frame->rect());
        _area->clearMask();
    }
    // Comes after the placing, so the frame does not appear at its old place when it returns from
    // being away.
    _frame->show();
}

void AppHost::resizeEvent(QResizeEvent *)
{
    refresh();
}

// Does nothing until a place is stored and the overlay's size is known. The result goes to the
// controller and not straight to the frame, so the stored rectangle stays the one source for
// refresh().
void AppHost::movePanel(QPointF by)
{
    const std::optional<QRectF> rect = _controller.panelRect();
    const std::optional<QSizeF> overlay = _controller.overlaySize();
    if (!rect || !overlay)
        return;
    _controller.setPanelRect(panel::moved(*rect, by, *overlay));
}

void AppHost::resizePanel(QPointF by)
{
    const std::optional<QRectF> rect = _controller.panelRect();
    const std::optional<QSizeF> overlay = _controller.overlaySize();
    if (!rect || !overlay)
        return;
    _controller.setPanelRect(panel::resized(*rect, by, *overlay));
}

// Needs the work area, where moving and resizing need the overlay's size. The shared remembered
// place is passed along so that a second press can go back to it.
void AppHost::toggleMaximise()
{
    const std::optional<QRectF> rect = _controller.panelRect();
    const std::optional<QRectF> work = _controller.workArea();
    if (!rect || !work)
        return;
    _controller.setPanelRect(panel::maximiseToggled(*rect, *work, lastPanelRect()));
}

bool AppHost::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched != _title && watched != _grip)
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove
            && type != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            // Screen coordinates, because the title bar and grip move under the pointer during the
            // drag and local positions would shift with them.
            _pressedAt = mouse->globalPosition();
            _dragging = static_cast<QWidget *>(watched);
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (_pressedAt && _dragging == watched) {
            const QPointF by = mouse->globalPosition() - *_pressedAt;
            // Moved on at each event, so every call gets just the latest step: a press at x 100
            // followed by moves to 110 and 115 gives 10, then 5.
            _pressedAt = mouse->globalPosition();
            if (watched == _title)
                movePanel(by);
            else
                resizePanel(by);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Only the widget that began the drag can end it; other releases go on to the default
        // handling.
        if (_dragging == watched) {
            _pressedAt.reset();
            _dragging = nullptr;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace df
