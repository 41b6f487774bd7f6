#include <df_scenes/testing/kit_frame.h>
