// Filled in by the lanterns scene.

#include <df_scenes/cinema.h>
