/*
 * Makes a network manager whose lifetime is bounded by the application object.
 */
#include "network_manager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace df::api {

QNetworkAccessManager *makeOwnedNetworkManager()
{
    return new QNetworkAccessManager(QCoreApplication::instance());
}

} // namespace df::api
