// The app's screen table: one entry per place, each saying how its view is made. A new screen
// is its view's files and its line here.
#include "screens.h"

#include "account/account_screen.h"
#include "alerts/tablet_arrival.h"
#include "assistant/fennet_friends.h"
#include "assistant/fennet_screen.h"
#include "companion/app_host.h"
#include "companion/companion_overlay.h"
#include "desktop/device_prefs.h"
#include "encryption/e2ee_gate.h"
#include "frame/screen_stack.h"
#include "home/chats_view.h"
#include "home/home_screen.h"
#include "intro/intro_gate.h"
#include "intro/name_prompt.h"
#include "reminders/reminder_popups.h"
#include "settings/settings_screen.h"
#include "sparks/spark_layer.h"
#include "starting_view.h"
#include "state/app_state.h"
#include "studio/studio_screen.h"
#include "updates/update_prompt.h"
#include "watch/couch_screen.h"
#include "watch/watch_layer.h"

namespace df {

namespace {

// The phase pages, following the state's phase; a page goes with its phase.
ScreenStack *phasePages(const ScreenParts &parts)
{
    // The stack makes its pages from the same parts this layer was given. With Keep::current the
    // page of a phase that has passed is not held for a return to it, so a page must not be relied
    // on to remember anything across phases.
    auto *pages = new ScreenStack(viewsOf(parts), ScreenStack::Keep::current);
    // Bound to the state itself and not to `parts`, so the lambda below stays valid after this
    // call, when the parts are gone.
    AppState &state = parts.state;
    const auto follow = [pages, &state] { pages->showPlace(state.phase()); };
    // `pages` is the context object: the connection ends with the stack, so the lambda never runs
    // on a deleted one. The signal reports other changes of the state too, so showPlace() is also
    // called with the phase that is already showing.
    QObject::connect(&state, &AppState::changed, pages, follow);
    // The signal reports only later changes. Without this first call the stack would be given no
    // page until the state next changed.
    follow();
    return pages;
}

} // namespace

// Builds the table only; no view is made here. Each entry pairs a Layer, Phase or Section with a
// factory that makes a new widget from the parts when it is called. The factories capture nothing,
// so the table itself holds no reference to the app's objects. `prefs`, `e2ee` and `watch` are
// tested as optional parts: a layer whose part is absent gives null, so whoever calls a layer's
// factory must accept that.
ScreenRegistry appScreens()
{
    using P = const ScreenParts &;
    return { {
        // The layers over the page. The app host holds the app's own layers (app to the
        // encryption gate) in its frame; the app layer holds the page of the phase.
        { Layer::companionOverlay,
          [](P p) {
              // These parts are given by position and without names, so their order must match the
              // one the overlay declares.
              return new CompanionOverlay({ p.reminders,
                                            p.controller,
                                            p.state,
                                            p.device,
                                            p.feed,
                                            p.fennet,
                                            p.clock,
                                            p.frames });
          } },
        { Layer::appHost, [](P p) { return new AppHost(p.controller, p.quit); } },
        { Layer::app, [](P p) { return phasePages(p); } },
        { Layer::namePrompt, [](P p) { return new NamePrompt(p.state); } },
        { Layer::intro,
          [](P p) -> QWidget * {
              // Without `prefs` there is no intro gate at all. The test must come before the
              // dereference, as it does for `e2ee` in the next entry.
              return p.prefs ? new IntroGate(*p.prefs, p.captureExclusion) : nullptr;
          } },
        { Layer::e2eeGate,
          [](P p) -> QWidget * { return p.e2ee ? new E2eeGate(*p.e2ee, p.frames) : nullptr; } },
        { Layer::tabletArrival,
          [](P p) {
              // Reduced motion is read once, when this layer is made. The watch layer's entry
              // below also follows later changes of the setting.
              return new TabletArrival(
                  p.feed, p.state, p.frames, p.device.settings().reducesMotion());
          } },
        { Layer::sparkPlayer,
          [](P p) { return new SparkLayer(p.state, p.device, &p.avatars, p.frames, p.emoji); } },
        { Layer::updatePrompt, [](P p) { return new UpdatePrompt(p.updates, p.frames); } },
        { Layer::reminderPopups,
          [](P p) { return new ReminderLayer(p.reminders, p.state, p.emoji); } },
        { Layer::watchLayer,
          [](P p) -> QWidget * {
              // The factory names its return type because this null and the layer returned further
              // down would not deduce to one type.
              if (!p.watch)
                  return nullptr;
              auto *layer = new WatchLayer(*p.watch, p.state, p.frames);
              // A pointer to the preferences themselves, for the lambda below, which runs long
              // after the parts of this call are gone.
              DevicePrefs *device = &p.device;
              // Set once by hand, since the signal below covers only changes made after this
              // point.
              layer->setStill(device->settings().reducesMotion());
              // With the layer as context the connection goes when the layer does, so the lambda
              // may hold a plain pointer to it.
              QObject::connect(device, &DevicePrefs::changed, layer, [layer, device] {
                  layer->setStill(device->settings().reducesMotion());
              });
              return layer;
          } },
        // The pages of the phases; the home screen holds the view of its section.
        { Phase::starting, [](P p) { return new StartingView(p.frames); } },
        { Phase::signedOut, [](P p) { return new AccountScreen(p.state, p.fox, p.frames); } },
        { Phase::ready,
          [](P p) {
              // The home screen makes its section views from the same parts, through viewsOf(), as
              // the phase stack does with its pages. It is told only whether there is a watch
              // centre; the centre itself goes to the view of the watch section. The named members
              // must stay in the order the struct declares them, or this does not compile.
              return new HomeScreen({ .state = p.state,
                                      .fennet = p.fennet,
                                      .nav = p.nav,
                                      .device = p.device,
                                      .clock = p.clock,
                                      .frames = p.frames,
                                      .watchOn = p.watch != nullptr,
                                      .sections = viewsOf(p) });
          } },
        // The sections of the home screen. A callback holds what it reaches, never `p`: the
        // parts the factory is given last only as long as the call.
        { Section::chats,
          [](P p) {
              // Both lambdas below copy this pointer and run when the user leaves the chats for
              // the studio or for Fennet, so the Nav must outlive the view.
              Nav *nav = &p.nav;
              // `e2ee` and `watch` are passed on as they are and may be null, so the chat has to
              // manage without either. The reminders and the clock are addresses of parts that are
              // always there.
              return new ChatsView({ .state = p.state,
                                     .device = p.device,
                                     .avatars = p.avatars,
                                     .chat = { .e2ee = p.e2ee,
                                               .scheduledSends = p.scheduledSends,
                                               .watch = p.watch,
                                               .reminders = &p.reminders,
                                               .clock = &p.clock },
                                     .openStudio = [nav] { nav->go(Section::studio); },
                                     .openFennet = [nav] { nav->go(Section::fennet); } });
          } },
        { Section::fennet,
          [](P p) {
              // The friends are worked out anew each time the screen calls the lambda, so it gets
              // those of that moment and not a list fixed when the view was made.
              AppState *state = &p.state;
              // The empty braces give the fourth argument its default value, so that the reminders
              // can follow it.
              return new FennetScreen(
                  p.fennet, [state] { return fennetFriends(*state); }, p.frames, {}, &p.reminders);
          } },
        { Section::watch,
          [](P p) -> QWidget * {
              // Without a watch centre the section shows nothing.
              return p.watch ? static_cast<QWidget *>(new CouchScreen(*p.watch, p.state, p.frames))
                             : new QWidget;
          } },
        { Section::studio,
          [](P p) {
              // The studio takes no Nav and no callbacks from here: the way into it belongs to the
              // chats view and the home screen's navigation.
              return new StudioScreen({ .state = p.state,
                                        .avatars = p.avatars,
                                        .device = p.device,
                                        .frames = p.frames,
                                        .clock = p.clock,
                                        .avatarSpec = p.avatarSpec,
                                        .appData = p.appData,
                                        .fox = p.fox });
          } },
        { Section::settings,
          [](P p) {
              // `e2ee` may be null here as well. The settings take the pointer and not a
              // reference, so the screen can still be made without encryption.
              return new SettingsScreen({ .state = p.state,
                                          .updates = p.updates,
                                          .nav = p.nav,
                                          .clock = p.clock,
                                          .e2ee = p.e2ee,
                                          .urls = p.urls,
                                          .showIntro = p.showIntro,
                                          .device = p.device,
                                          .fennet = p.fennet,
                                          .launchAtLogin = p.launchAtLogin,
                                          .captureExclusion = p.captureExclusion });
          } },
    } };
}

} // namespace df
