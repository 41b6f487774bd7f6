#pragma once
// What the engine tests can read back from their small application library.

#include <df_engine/app_host.h>

extern "C" {
using TestAppEntries = int (*)();
using TestAppHost = df::engine::AppHost *(*)();
}
