/*
 * Sends a hug on a global key press. registerQuickHug installs the hotkey, and each press runs
 * hugOrOpen, which picks the friend and looks up the gesture at that moment, then starts a
 * detached send or calls the fallback. No choice is kept between presses, so a new pin or a
 * changed catalogue counts from the next one.
 */
#include "quick_hug.h"

#include "state/app_state.h"

#include <QPointer>
#include <QUuid>
#include <df_core/async.h>
#include <df_core/log.h>
#include <df_plugins/global_hotkeys.h>

namespace df {
namespace {

const QString kHugGesture = QStringLiteral("hug");

QCoro::Task<> sendHug(AppState &state, api::Profile to, Gesture hug)
{
    // A refused send (busy, signed out) or a failed one shows in the state; nothing more to do.
    co_await state.send(std::move(to), std::move(hug));
}

void hugOrOpen(AppState &state, const std::function<void()> &fallback)
{
    const std::optional<api::Profile> to = quickHugFriend(state);
    const std::optional<Gesture> hug = state.catalogue().gesture(kHugGesture);
    if (!to || !hug) {
        // Calling an empty std::function throws, so a missing fallback makes the press do nothing.
        if (fallback)
            fallback();
        return;
    }
    detach(sendHug(state, *to, *hug), QStringLiteral("Quick hug"));
}

} // namespace

std::optional<api::Profile> quickHugFriend(const AppState &state)
{
    const QList<api::Profile> candidates = state.friends();
    const std::optional<api::Snapshot> &snapshot = state.snapshot();
    // Preferences come from the snapshot, so until there is one nobody is chosen, even if friends
    // are listed.
    if (candidates.isEmpty() || !snapshot)
        return std::nullopt;
    // Pins get a full pass of their own before partners: with a partner first in the list and a
    // pinned friend third, the third is chosen.
    for (const api::Profile &person : candidates) {
        if (snapshot->preference(person.id()).pinned)
            return person;
    }
    for (const api::Profile &person : candidates) {
        if (snapshot->preference(person.id()).partner)
            return person;
    }
    std::optional<api::Profile> newest;
    double newestDate = 0;
    for (const api::Profile &person : candidates) {
        const QList<api::Moment> moments = state.conversation(person);
        if (moments.isEmpty())
            continue;
        // Relies on the conversation being ordered oldest to newest.
        const double date = moments.last().date();
        // The first friend with any moment is taken whatever its date; after that only a strictly
        // later date wins. Dates of 5, 9 and 9 choose the second friend.
        if (!newest || date > newestDate) {
            newest = person;
            newestDate = date;
        }
    }
    return newest ? newest : candidates.first();
}

void registerQuickHug(GlobalHotkeys *hotkeys, AppState &state, std::function<void()> fallback)
{
    if (!hotkeys) {
        logLine(quickHugFailure(QStringLiteral("this build has no global shortcuts")));
        return;
    }
    const Hotkey hotkey { QUuid::createUuid().toString(QUuid::WithoutBraces),
                          Qt::Key_H,
                          Qt::ControlModifier | Qt::AltModifier };
    try {
        hotkeys->unregisterAll();
        hotkeys->registerHotkey(
            hotkey, [state = QPointer<AppState>(&state), fallback = std::move(fallback)] {
                if (state)
                    hugOrOpen(*state, fallback);
            });
    } catch (const std::exception &problem) {
        logLine(quickHugFailure(QString::fromUtf8(problem.what())));
    }
}

QString quickHugFailure(const QString &reason)
{
    return QStringLiteral("The quick-hug shortcut could not be set: ") + reason;
}

} // namespace df
