#pragma once
// An updater for views that only read one: it looks for nothing by itself, and the test says
// which newer release is known.

#include <df_updater/updater.h>
#include <optional>

namespace df::testing {

struct IdleUpdates
{
    explicit IdleUpdates(QString version = QStringLiteral("0.1.0"), Clock &clock = Clock::system())
        : updater({ .currentVersion = std::move(version),
                    .platform = QStringLiteral("linux"),
                    .site = *UpdateSite::fromSetting(QStringLiteral("127.0.0.1:9")) },
                  clock)
    { }

    // Makes `version` the newer release the last check found, with `notes` (none: up to date),
    // and notifies as a check's end would.
    void setAvailable(const std::optional<QString> &version, const QString &notes = {})
    {
        const Release release(version.value_or(QStringLiteral("0.0.0")),
                              QUrl(QStringLiteral("http://127.0.0.1:9/releases/df.zip")),
                              QString(64, u'0'),
                              notes);
        updater.consider(release, false);
        updater.dismissPrompt();
    }

    Updater updater;
    // What the views take.
    Updater &updates = updater;
};

} // namespace df::testing
