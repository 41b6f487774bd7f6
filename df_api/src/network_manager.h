#pragma once
// The network manager a client makes for itself. It is also a child of the application object:
// a client that outlives the application (a task still suspended on one of its calls holds it)
// would otherwise keep the manager's network thread at work while the process exits and Qt's
// own globals are already gone. The application's end stops that thread while Qt still can.

class QNetworkAccessManager;

namespace df::api {

// Kept by the client in a QPointer, deleted by it unless the application went first.
QNetworkAccessManager *makeOwnedNetworkManager();

} // namespace df::api
