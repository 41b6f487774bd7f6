// Filled in by the still scene.

#include <df_scenes/scenes.h>
