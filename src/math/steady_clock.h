// The process-wide monotonic clock: time elapsed since the program started, in
// microseconds. The simulation thread paces its ticks with it and the world and
// the views time their steps and frames with it. Any thread may call it.
#pragma once

// Microseconds since start (fraction of a microsecond kept); never decreases.
double GetTimeMicroseconds();
// 1000: callers divide GetTimeMicroseconds by it to work in milliseconds.
double GetMicrosecondsPerMillisecond();
