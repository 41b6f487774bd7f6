#include <df_scenes/testing/scene_fixture.h>
