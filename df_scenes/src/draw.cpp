// Filled in by the still scene.

#include <df_scenes/draw.h>
