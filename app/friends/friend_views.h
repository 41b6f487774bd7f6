#pragma once
// The friend views the home screen places: the open requests and the circles in the sidebar, and
// a circle's chat beside it.

#include "friends/circle_chat.h"
#include "friends/circle_editor.h"
#include "friends/circles_section.h"
#include "friends/requests_section.h"
