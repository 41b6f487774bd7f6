#pragma once

#include <df_plugins/display_query.h>
#include <memory>

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// The screens as Qt reports them: the primary screen's size and available area, the cursor.
std::shared_ptr<DisplayQuery> makeDisplayQuery();

// Publishes makeDisplayQuery() as the DisplayQuery service.
void registerDisplayQuery(engine::PluginRegistrar &registrar);

} // namespace df::plugins
