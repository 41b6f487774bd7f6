// Filled in by the drawing kit.

#include <df_motion/kit/text_block.h>
