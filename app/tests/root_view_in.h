#pragma once
// The root view filling the test's window, as the program places it.

#include "shell/dovel_fennet_app.h"
#include "shell/screen_registry.h"

#include <QVBoxLayout>

namespace df::testing {

// The root view of `parts`, filling `window` edge to edge.
inline DovelFennetApp *rootViewIn(QWidget &window, ScreenParts parts, Clock &clock)
{
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new DovelFennetApp(std::move(parts), clock, &window);
    layout->addWidget(root);
    return root;
}

} // namespace df::testing
