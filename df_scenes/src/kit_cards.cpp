// Filled in by the scene kit.

#include <df_scenes/cinema_kit.h>
