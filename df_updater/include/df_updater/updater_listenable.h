#pragma once
// The updater as an observable store for the screens: changed() whenever the updater notifies.
// One per run, made beside the updater, which must outlive it.

#include "updater.h"

#include <QObject>

namespace df {

class UpdaterListenable : public QObject
{
    Q_OBJECT
public:
    explicit UpdaterListenable(Updater &updater, QObject *parent = nullptr);
    ~UpdaterListenable() override;

    Updater &updater() const { return _updater; }

Q_SIGNALS:
    void changed();

private:
    Updater &_updater;
    int _listener = 0;
};

} // namespace df
