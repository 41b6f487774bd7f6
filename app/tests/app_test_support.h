#pragma once
// Running the app's coroutines from a test.

#include <df_testkit/await_task.h>
