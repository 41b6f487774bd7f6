// The whole app with a watch centre whose rooms are faked: while a room is open its theatre covers
// the app, and what lies under it is out of sight, the accessibility tree included.

#include "centre_fixture.h"
#include "shell/dovel_fennet_app.h"
#include "shell/layer_host.h"
#include "tests/app_parts.h"
#include "tests/root_view_in.h"
#include "tests/screen_parts_of.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <df_build/paths.h>

namespace df {
namespace {

using testing::Centre;
using testing::runOn;
using namespace std::chrono_literals;

class WholeApp : public Centre, public testing::AppParts
{
public:
    WholeApp()
        : AppParts(state, clock)
    { }

    void makeApp()
    {
        window.resize(1100, 760);
        ScreenParts parts = testing::screenPartsOf(*this, *state, clock);
        parts.watch = centre.get();
        root = testing::rootViewIn(window, std::move(parts), clock);
        window.show();
        testing::settle();
    }

    // What a screen reader finds: every object of the window's tree that is not invisible.
    QList<QObject *> reachable()
    {
        QList<QObject *> found;
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            if (!node || node->state().invisible)
                return;
            found << node->object();
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&window));
        return found;
    }

    // How many of those lie in the app under the watch layer; their names go to `seen`.
    int reachableInTheApp(const char *when)
    {
        QWidget *app = root->findChild<LayerHost *>()->view(Layer::app);
        int count = 0;
        seen << QStringLiteral("# %1").arg(QLatin1String(when));
        for (QObject *object : reachable()) {
            auto *widget = qobject_cast<QWidget *>(object);
            if (!widget || !app->isAncestorOf(widget))
                continue;
            ++count;
            if (!widget->accessibleName().isEmpty())
                seen << widget->accessibleName();
        }
        return count;
    }

    ~WholeApp() override
    {
        root.reset();
        // What a screen reader found in the app at each step, for a look.
        QDir().mkpath(paths::screenshots());
        QFile out(paths::screenshots() + QStringLiteral("/watch-app-under-theatre.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(seen.join(u'\n').toUtf8() + '\n');
    }

    QStringList seen;

    std::unique_ptr<DovelFennetApp> root;
};

TEST_F(WholeApp, AnOpenRoomTakesTheAppUnderItsTheatreOutOfReach)
{
    ready();
    makeApp();
    ASSERT_GT(reachableInTheApp("before a room"), 0) << "the home screen before a room opens";

    openRoom();
    testing::settle();
    EXPECT_EQ(reachableInTheApp("the theatre shows"), 0)
        << "the chat under the theatre stays in the tree";

    // Floating, the mini controls cover the window as the theatre did.
    runOn(clock, centre->setFloating(true));
    testing::settle();
    EXPECT_EQ(reachableInTheApp("the mini controls show"), 0);

    runOn(clock, centre->leave());
    testing::settle();
    EXPECT_GT(reachableInTheApp("the room was left"), 0)
        << "the app comes back once the room is left";
}

} // namespace
} // namespace df
