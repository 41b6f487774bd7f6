// Filled in by the spark player.

#include <df_scenes/spark_player.h>
