/*
 * Passes the updater's change notifications on as its own signal until destroyed, so the updater
 * must outlive it.
 */
#include <df_updater/updater_listenable.h>

namespace df {

UpdaterListenable::UpdaterListenable(Updater &updater, QObject *parent)
    : QObject(parent)
    , _updater(updater)
    , _listener(updater.addListener([this] { Q_EMIT changed(); }))
{ }

UpdaterListenable::~UpdaterListenable()
{
    _updater.removeListener(_listener);
}

} // namespace df
