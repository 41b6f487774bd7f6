#pragma once
// A home screen over a central state on the fake network and the fake clock, signed in as "ME"
// with the friends of `world`.

#include "avatars/avatar_sources.h"
#include "home/home_screen.h"
#include "state/tests/fake_state.h"
#include "tests/app_parts.h"
#include "tests/bundled_picture.h"
#include "tests/save_shot.h"
#include "tests/screen_parts_of.h"
#include "tests/themed.h"
#include "widgets/message_area.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QVBoxLayout>

namespace df::testing {

class HomeFixture : public FakeState, public AppParts
{
public:
    HomeFixture()
        : AppParts(state, clock)
    {
        // The person views find the shipped pictures in the bundle.
        AssetPictures::setDefaultLoader(bundledPicture);
        window.resize(1280, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    ~HomeFixture() override
    {
        delete home;
        AssetPictures::setDefaultLoader({});
    }

    ScreenParts parts() { return testing::screenPartsOf(*this, *state, clock); }

    // Signs in and puts the home screen in the window.
    void makeHome(QSize size = { 1280, 720 })
    {
        startReady();
        home = qobject_cast<HomeScreen *>(screens.make(Phase::ready, parts()));
        ASSERT_TRUE(home);
        window.layout()->addWidget(home);
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
    }

    // One sync cycle of the loop.
    void tick()
    {
        clock.advance(std::chrono::seconds(1));
        drain();
    }

    void shoot(const QString &name)
    {
        QCoreApplication::processEvents();
        saveShot(window, name);
    }

    MessageArea *messages = new MessageArea(&window, clock);
    HomeScreen *home = nullptr;
};

} // namespace df::testing
