#pragma once
// The assistant's store, as the app's views and services name it.

#include <df_fennet/fennet_store.h>

namespace df {

using fennet::FennetStore;

} // namespace df
