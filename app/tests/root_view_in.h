#pragma once
// The root view filling the test's window, as the program places it.

#include "shell/dovel_fennet_app.h"
#include "shell/screen_registry.h"

#include <QVBoxLayout>
#include <memory>

namespace df::testing {

// The root view of `parts`, filling `window` edge to edge. The fixture holds it after the parts
// it was handed, so it goes before them, as the program frees its root view first: its layers
// write back into the companion's controller when they go, and the window itself outlives both.
inline std::unique_ptr<DovelFennetApp> rootViewIn(QWidget &window, ScreenParts parts, Clock &clock)
{
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto root = std::make_unique<DovelFennetApp>(std::move(parts), clock, &window);
    layout->addWidget(root.get());
    return root;
}

} // namespace df::testing
