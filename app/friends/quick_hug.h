#pragma once
// A hug sent from anywhere on the desktop with Ctrl+Alt+H.
