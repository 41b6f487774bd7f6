#pragma once
// The parts test views are made from. Fixtures name their pieces alike (reminders, fennet,
// updater, device, nav, avatars, controller, feed, screens, frames, emoji); what only some tests
// have (an encryption engine, preferences, links) is set on the result. A fixture keeps these
// pieces public so that this can read them.

#include "shell/screen_registry.h"

#include <QImage>

namespace df::testing {

template<class Pieces> ScreenParts screenPartsOf(Pieces &pieces, AppState &state, Clock &clock)
{
    return {
        .reminders = pieces.reminders,
        .state = state,
        .fennet = pieces.fennet,
        .updates = pieces.updater.updates,
        .device = pieces.device,
        .nav = pieces.nav,
        .avatars = pieces.avatars,
        .controller = pieces.controller,
        .feed = pieces.feed,
        .screens = pieces.screens,
        .frames = pieces.frames,
        .emoji = pieces.emoji,
        .clock = clock,
    };
}

} // namespace df::testing
