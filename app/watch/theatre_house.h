#pragma once
// What the theatre's big parts (the stage, its card, the seats) are each made from.

namespace df {

class AppState;
class WatchCenter;
class WatchRoom;

namespace kit {
class FrameClock;
}

namespace theatre {

// The room shown, the app's state, the watch centre, whether motion is off (then nothing loops
// and the curtains move at once), and the frame clock all motion runs on.
struct House
{
    WatchRoom &room;
    AppState &state;
    WatchCenter &center;
    bool still;
    kit::FrameClock &frames;
};

} // namespace theatre
} // namespace df
