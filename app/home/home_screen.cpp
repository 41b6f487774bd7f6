/*
 * Arranges the main screen and switches it between a wide layout and a narrow one with a drawer.
 * The change signals lead to refresh(), which picks the section, updates the sidebar and the title
 * and ends in place(). Resizing and opening or closing the drawer go to place() directly, which
 * sets the geometry of the panes. One Sidebar object serves both layouts and moves between the
 * screen and the drawer. While the drawer is open, an event filter on the application watches for
 * taps inside it.
 */
#include "home_screen.h"

#include "assistant/fennet_store.h"
#include "desktop/device_prefs.h"
#include "frame/screen_stack.h"
#include "home/home_text.h"
#include "home/sidebar.h"
#include "state/app_state.h"
#include "studio/studio_screen.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct HomeScreenStyle
{
    int titlePixels = ThemeType {}.homeTitle;
    int barPadding = 8;
    double scrimOpacity = 0.32;
};

// Paints itself in one colour.
class Fill : public QWidget
{
public:
    Fill(const QColor &colour, QWidget *parent)
        : QWidget(parent)
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        setAutoFillBackground(true);
    }
};

// The scrim beside the open drawer: a press on it closes the drawer.
class Scrim : public Fill
{
public:
    Scrim(const QColor &colour, std::function<void()> pressed, QWidget *parent)
        : Fill(colour, parent)
        , _pressed(std::move(pressed))
    { }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted so that the press does not travel on to the parent widget.
        event->accept();
        _pressed();
    }

private:
    std::function<void()> _pressed;
};

} // namespace

HomeScreen::HomeScreen(Parts parts, QWidget *parent)
    : QWidget(parent)
    , _parts(std::move(parts))
    , _sections(new ScreenStack(_parts.sections, ScreenStack::Keep::all, this))
    , _tapClose(_parts.clock.createTimer(this))
{
    const HomeScreenStyle style;
    const ThemeColors colors;
    _sidebar = new Sidebar({ .state = _parts.state,
                             .device = _parts.device,
                             .clock = _parts.clock,
                             .frames = _parts.frames,
                             .watchOn = _parts.watchOn,
                             .go = [this](Section section) { go(section); },
                             .changeAvatar = [this] { go(Section::studio); },
                             .useBuiltIn = [this] { useBuiltInCharacter(); } },
                           this);
    _divider = new QFrame(this);
    QPalette line = _divider->palette();
    line.setColor(QPalette::Window, colors.lineGrey);
    _divider->setPalette(line);
    _divider->setAutoFillBackground(true);

    _appBar = new Fill(colors.cream, this);
    auto *bar = new QHBoxLayout(_appBar);
    bar->setContentsMargins(style.barPadding, 0, style.barPadding, 0);
    auto *menu = new QToolButton(_appBar);
    menu->setText(QStringLiteral("☰"));
    menu->setAccessibleName(QStringLiteral("Open the menu"));
    menu->setAutoRaise(true);
    connect(menu, &QToolButton::clicked, this, &HomeScreen::openDrawer);
    bar->addWidget(menu);
    _title = new QLabel(_appBar);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(style.titlePixels);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    bar->addWidget(_title, 1);

    QColor dim = colors.ink;
    dim.setAlphaF(style.scrimOpacity);
    // The scrim and the drawer have no layout around them, like the other panes of the screen,
    // because they must lie over those panes. place() positions them.
    _scrim = new Scrim(
        dim, [this] { closeDrawer(); }, this);
    _drawer = new Fill(colors.cream, this);
    auto *drawer = new QVBoxLayout(_drawer);
    drawer->setContentsMargins(0, 0, 0, 0);
    _appBar->hide();
    _scrim->hide();
    _drawer->hide();

    _tapClose->setRepeating(false);
    connect(_tapClose.get(), &Timer::timeout, this, &HomeScreen::closeDrawer);

    // One listener over the four things the screen shows.
    connect(&_parts.state, &AppState::changed, this, &HomeScreen::refresh);
    connect(&_parts.fennet, &FennetStore::changed, this, &HomeScreen::refresh);
    connect(&_parts.nav, &Nav::changed, this, &HomeScreen::refresh);
    connect(&_parts.device, &DevicePrefs::changed, this, &HomeScreen::refresh);
    // Comes last, because refresh() and the place() it ends in use the widgets made above.
    refresh();
}

HomeScreen::~HomeScreen()
{
    // The filter is installed only while the drawer is open. Removing one that is not installed
    // does nothing.
    qApp->removeEventFilter(this);
}

Section HomeScreen::effectiveSection() const
{
    // The df:: is needed, as the member of the same name hides the free function here. Nav itself
    // is left unchanged, so the chosen section can show again once the assistant is on.
    return df::effectiveSection(_parts.nav.section(), _parts.fennet.enabled());
}

QString HomeScreen::appBarTitle() const
{
    const std::optional<api::Profile> person = _parts.state.selected();
    return person ? _parts.state.displayName(*person) : QStringLiteral("Dovel Fennet");
}

void HomeScreen::go(Section section)
{
    _parts.nav.go(section);
    closeDrawer();
}

void HomeScreen::useBuiltInCharacter()
{
    // The studio keeps the worn picture set on this computer before it removes it.
    go(Section::studio);
    // go() has to come first, because current() is the studio only after the navigation change has
    // reached refresh(). If another view is current, the cast gives null and nothing more happens.
    if (auto *studio = qobject_cast<StudioScreen *>(_sections->current()))
        detach(studio->leavePictureAndSay(), QStringLiteral("leaving the own picture"));
}

void HomeScreen::refresh()
{
    const Section effective = effectiveSection();
    _sections->showPlace(effective);
    _sidebar->refresh(effective, _parts.fennet.enabled());
    const QString title = appBarTitle();
    if (_title->text() != title)
        _title->setText(title);
    place();
}

void HomeScreen::openDrawer()
{
    if (!_narrow || _drawerOpen)
        return;
    _drawerOpen = true;
    // Forgets a press from an earlier opening, so that no release can be measured against it.
    _downAt.reset();
    qApp->installEventFilter(this);
    place();
}

void HomeScreen::closeDrawer()
{
    // Stopped even when the drawer is already shut, so a pending tap timer cannot close a drawer
    // that is opened again soon after.
    _tapClose->stop();
    if (!_drawerOpen)
        return;
    _drawerOpen = false;
    qApp->removeEventFilter(this);
    place();
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void HomeScreen::place()
{
    // Only a tablet can be narrow, and only strictly below the limit: a tablet 759 wide gets the
    // drawer, one 760 wide does not, and neither does a window of 500 when tablet() is false.
    const bool narrow = _parts.state.tablet() && width() < kNarrowBelow;
    if (narrow != _narrow) {
        // Stored before closeDrawer() below, which calls place() again. That inner call must find
        // the new value, or it would begin the same move a second time.
        _narrow = narrow;
        if (narrow) {
            _drawer->layout()->addWidget(_sidebar);
        } else {
            closeDrawer();
            _drawer->layout()->removeWidget(_sidebar);
            _sidebar->setParent(this);
        }
        // Qt hides a widget that setParent moves to another parent, so it has to be shown again.
        _sidebar->show();
    }
    const int w = width();
    const int h = height();
    _appBar->setVisible(_narrow);
    _divider->setVisible(!_narrow);
    _drawer->setVisible(_narrow && _drawerOpen);
    _scrim->setVisible(_narrow && _drawerOpen);
    if (_narrow) {
        _appBar->setGeometry(0, 0, w, kAppBarHeight);
        // qMax keeps the size from going negative: a height of 30 less the bar's 56 gives 0.
        _sections->setGeometry(0, kAppBarHeight, w, qMax(0, h - kAppBarHeight));
        _scrim->setGeometry(0, 0, w, h);
        _drawer->setGeometry(0, 0, qMin(kDrawerWidth, w), h);
        // The order matters: the drawer is raised after the scrim, or the scrim would cover it and
        // take its presses.
        _scrim->raise();
        _drawer->raise();
    } else {
        _sidebar->setGeometry(0, 0, kSidebarWidth, h);
        _divider->setGeometry(kSidebarWidth, 0, 1, h);
        // The divider fills the one pixel at 280, so the section starts at 281. In a width of 1000
        // it is 719 wide.
        _sections->setGeometry(kSidebarWidth + 1, 0, qMax(0, w - kSidebarWidth - 1), h);
    }
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    // A filter on the application sees the events of its other objects too, and some of those are
    // not widgets. Only the drawer and what lies inside it count.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!_drawerOpen || !widget || (widget != _drawer && !_drawer->isAncestorOf(widget)))
        return false;
    // Global, because the press and the release may reach widgets with different origins.
    const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
    if (type == QEvent::MouseButtonPress) {
        _downAt = at;
    } else if (_downAt && QLineF(*_downAt, at).length() < kTapDistance) {
        // A press at (100, 100) and a release at (106, 108) are 10 apart, so the close is
        // scheduled. A release at (112, 100) is exactly 12 away and counts as a drag.
        _tapClose->start(kTapClose);
    }
    // The event is not consumed, so the control under the pointer still gets its click.
    return false;
}

} // namespace df
