// What a recorded frame is. Frame k holds the state at k time steps; frame 0 is the
// initial state, so after n steps frames 0 .. n are recorded and frame n is the state
// the bodies hold. The recorder, the clock, seeking, replay and the graphs name a
// frame by its time, and a time by its frame, only through these two.
#pragma once

#include <cmath>

namespace frame_time
{
inline double TimeOfFrame(double frame, double timeStep) { return frame * timeStep; }

// The frame whose state is nearest to `seconds`: 1.0 s at 100 Hz is frame 100, even
// where 1.0 / 0.01 comes out a hair below 100.
inline double FrameOfTime(double seconds, double timeStep) { return std::floor(seconds / timeStep + 0.5); }

// The number of frames recorded once the state of frame `frame` is: frames 0 .. frame.
inline double CountThrough(double frame) { return frame + 1.0; }
} // namespace frame_time
