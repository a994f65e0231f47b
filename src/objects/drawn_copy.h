// The views' copy of what a step changes and they draw. The step's end publishes
// each object's display pose, velocities, frame, trace and forces (the publisher
// holds the world's data lock and, for the copy only, the display lock); a paint
// takes the published values into the drawn ones under the display lock alone and
// then draws without any lock the simulation thread needs. While a DrawnCopyScope
// is open on a thread, the objects' display getters answer from the drawn values;
// everywhere else (the step, the pages, the camera's following) they answer as
// before.
#pragma once

#include "platform/no_copy.h"

class DrawnCopyScope : NoCopy
{
public:
    DrawnCopyScope();
    ~DrawnCopyScope();
    // Whether the calling thread draws from the drawn copy now.
    static bool Active();

private:
    bool m_outer;
};
