// Filled in by the scene table.

#include <df_scenes/cinema.h>
