#pragma once
// The full-window view that plays one spark show.
