// Program-wide values of the 3D views, shared by the drawing of objects, the
// views' picking and dragging and the world's selection code. One named place;
// every value is atomic, so any thread may read it (only the GUI thread writes,
// the world's selection code included).
#pragma once

// The edit-mode manipulation axis lives with the other program-wide values in
// dvAppGlobals.h (GetManipulationAxis); 6 and 7 there mark the velocity handles.
// Set while a view drags an object, cleared when the left button is released.
bool GetObjectMoved();
void SetObjectMoved(bool moved);

// The GL context that the GUI thread made current last (the key of the drawn
// objects' per-context records), null when none. Drawn objects delete GL lists
// and textures only for the record of this context: names of another context
// are not valid in the current one.
const void* GetCurrentGLKey();
void SetCurrentGLKey(const void* key);
