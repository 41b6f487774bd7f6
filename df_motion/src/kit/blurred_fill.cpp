// Filled in by the drawing kit.

#include <df_motion/kit/blurred_fill.h>
