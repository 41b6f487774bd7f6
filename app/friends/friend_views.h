#pragma once
// The friend views the home screen places: the open requests and the circles in the sidebar. A
// circle's chat beside them is a chat (chat/circle_chat.h).

#include "friends/circle_editor.h"
#include "friends/circles_section.h"
#include "friends/requests_section.h"
