// Filled in by the drawing kit.

#include <df_motion/kit/clipped_layer.h>
