#pragma once

#include <qcoro/qcorotask.h>

namespace df::engine {
class AppHost;
}

namespace app {

// The application's main: builds the long-lived objects once and shows the root view.
QCoro::Task<> main(df::engine::AppHost &host);

} // namespace app
