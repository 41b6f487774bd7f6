// The app's screen table: one entry per place, each saying how its view is made. A new screen
// is its view's files and its line here.
#include "account/account_screen.h"
#include "shell/home_placeholder.h"
#include "shell/screen_registry.h"
#include "shell/screen_stack.h"
#include "starting_view.h"
#include "state/app_state.h"

namespace df {
namespace {

// Stands in for the sections whose screens are still to come.
QWidget *placeholder(const ScreenParts &p)
{
    return new HomePlaceholder(p.state);
}

} // namespace

ScreenRegistry appScreens()
{
    using P = const ScreenParts &;
    return { {
        // The layers over the page. The app layer holds the page of the phase.
        { Layer::app, [](P p) { return ScreenStack::phasePages(p); } },
        // The pages of the phases; the home screen holds the view of its section.
        { Phase::starting, [](P p) { return new StartingView(p.frames); } },
        { Phase::signedOut, [](P p) { return new AccountScreen(p.state, p.fox); } },
        { Phase::ready, [](P p) { return ScreenStack::sectionPages(p); } },
        // The sections of the home screen.
        { Section::chats, placeholder },
        { Section::fennet, placeholder },
        { Section::watch, placeholder },
        { Section::studio, placeholder },
        { Section::settings, placeholder },
    } };
}

} // namespace df
