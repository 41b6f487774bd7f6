// Every settings page in the app panel, from its smallest size up: each control, and each card's
// sides, a person can reach, inside the panel or by scrolling the page to them. The panel lies on a
// screen-wide overlay, so the screen's own window is far wider than the app.
#include "companion/app_host.h"
#include "desktop/companion_controller.h"
#include "desktop/tests/recording_host.h"
#include "frame/screen_stack.h"
#include "home/home_screen.h"
#include "settings/devices_card.h"
#include "settings/settings_category.h"
#include "settings/settings_screen.h"
#include "settings/tests/settings_world.h"
#include "shell/layer_host.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <df_build/paths.h>

namespace {

using df::Layer;
using df::SettingsCategory;
using df::SettingsScreen;

// The part of `w` that shows, in its own coordinates: its rectangle cut by each parent's up to
// `top`.
QRect shownPart(const QWidget *w, const QWidget *top)
{
    QRect shown = w->rect();
    QPoint origin; // w's top left in the coordinates of the parent reached
    for (const QWidget *at = w; at != top && at->parentWidget(); at = at->parentWidget()) {
        origin += at->pos();
        shown = shown.intersected(at->parentWidget()->rect().translated(-origin));
    }
    return shown;
}

// Scrolls the whole of `control` into the frame's view, only along the bars the frame shows, as
// a person can. (The frame's own ensureWidgetVisible brings a text field's cursor only.)
void scrollTo(QScrollArea *frame, const QWidget *control)
{
    const QRect wanted(control->mapTo(frame->widget(), QPoint()), control->size());
    const QSize view = frame->viewport()->size();
    const auto along = [](QScrollBar *bar, int from, int to, int room) {
        if (!bar->isVisible())
            bar->setValue(0);
        else if (from < bar->value())
            bar->setValue(from);
        else if (to > bar->value() + room)
            bar->setValue(to - room);
    };
    along(frame->horizontalScrollBar(), wanted.left(), wanted.right() + 1, view.width());
    along(frame->verticalScrollBar(), wanted.top(), wanted.bottom() + 1, view.height());
}

// The controls of a page that show.
QList<QWidget *> controlsOf(const QWidget *page)
{
    QList<QWidget *> controls;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)
            || qobject_cast<QSlider *>(w) || qobject_cast<QLineEdit *>(w)
            || qobject_cast<QAbstractSpinBox *>(w);
        if (control && w->isVisible() && !qobject_cast<QComboBox *>(w->parentWidget()))
            controls << w;
    }
    return controls;
}

// The page's cards: each as wide as a person can see, by scrolling sideways if need be.
QList<QWidget *> cardsOf(const QWidget *page)
{
    QList<QWidget *> cards;
    for (QWidget *w : page->findChildren<QWidget *>())
        if (w->property("variant").toString() == QLatin1String("card") && w->isVisible())
            cards << w;
    return cards;
}

QString nameOf(const QWidget *w)
{
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return QString::fromLatin1(w->metaObject()->className());
}

class SettingsInThePanel : public df::testing::SettingsWorld
{
protected:
    void SetUp() override
    {
        SettingsWorld::SetUp();
        controller.setTrayAvailable(true);
        desk.resize(1920, 1080);
        layers = new df::LayerHost(
            [this](const df::Place &place) -> QWidget * {
                const Layer layer = std::get<Layer>(place);
                if (layer == Layer::appHost)
                    return host = new df::AppHost(controller, {});
                if (layer == Layer::app)
                    return home = world.make<df::HomeScreen>(df::Phase::ready).release();
                return nullptr;
            },
            &desk);
        layers->resize(desk.size());
        desk.show();
        layers->showLayers({ Layer::appHost, Layer::app });
        df::testing::await(controller.openApp());
        df::testing::await(controller.apply(df::DesiredOverlay { false }));
        df::testing::settle();
    }

    df::testing::ScreenWorld world { state, clock };
    df::testing::RecordingHost recording;
    df::MotionBudget budget { clock };
    df::CompanionController controller { recording, clock, budget };
    df::testing::Themed themed;
    QWidget desk;
    df::LayerHost *layers = nullptr;
    df::AppHost *host = nullptr;
    df::HomeScreen *home = nullptr;
};

TEST_F(SettingsInThePanel, EveryControlOfEveryPageIsInViewOrScrolledTo)
{
    ASSERT_TRUE(host && home);
    ASSERT_EQ(host->form(), df::AppHost::Form::panel);
    auto *screen = qobject_cast<SettingsScreen *>(home->sections()->current());
    ASSERT_TRUE(screen);
    struct Size
    {
        int width;
        int height;
        bool list; // the side list rather than the chips
    };
    // The panel's smallest size, the width that used to cut the desktop page, and the panel's
    // first size.
    for (const Size size :
         { Size { 720, 520, false }, Size { 850, 600, false }, Size { 1100, 780, true } }) {
        controller.setPanelRect(QRectF(200, 100, size.width, size.height));
        df::testing::settle();
        ASSERT_EQ(host->frame()->size(), QSize(size.width, size.height));
        for (const SettingsCategory category : df::visibleSettings()) {
            const QString page = df::settingsLabel(category);
            SCOPED_TRACE(QStringLiteral("%1 at %2 × %3")
                             .arg(page)
                             .arg(size.width)
                             .arg(size.height)
                             .toStdString());
            screen->select(category);
            df::testing::settle();
            EXPECT_EQ(screen->wide(), size.list);
            QScrollArea *frame = screen->frame();
            EXPECT_FALSE(frame->horizontalScrollBar()->isVisible()) << "the page fits its width";
            QStringList unreachable;
            const QList<QWidget *> controls = controlsOf(screen->page());
            EXPECT_FALSE(controls.isEmpty());
            for (QWidget *control : controls) {
                scrollTo(frame, control);
                if (shownPart(control, host->frame()) != control->rect())
                    unreachable << nameOf(control);
            }
            EXPECT_EQ(unreachable, QStringList());
            QStringList cut;
            for (QWidget *card : cardsOf(screen->page())) {
                scrollTo(frame, card); // a card taller than the frame: one of its ends
                const QRect shown = shownPart(card, host->frame());
                if (shown.left() != 0 || shown.right() != card->rect().right()) {
                    const auto *title = card->findChild<QLabel *>();
                    cut << (title ? title->text() : nameOf(card));
                }
            }
            EXPECT_EQ(cut, QStringList()) << "cards whose sides cannot be brought into view";
            frame->verticalScrollBar()->setValue(0);
            frame->horizontalScrollBar()->setValue(0);
            // The picture shows the device list, which comes from the backend in its own time.
            if (const auto *devices = screen->page()->findChild<df::DevicesCard *>()) {
                EXPECT_TRUE(waitFor([&] { return !devices->isLoading(); }));
            }
            df::testing::settle();
            const QString name
                = QStringLiteral("settings-panel-%1-%2")
                      .arg(page.toLower().replace(QLatin1String(" & "), QLatin1String("-")))
                      .arg(size.width);
            QDir().mkpath(df::paths::screenshots());
            EXPECT_TRUE(desk.grab(host->frame()->geometry())
                            .save(df::paths::screenshots() + u'/' + name + QStringLiteral(".png")));
        }
    }
}

} // namespace
