// Display lists of the fixed shapes that many objects draw alike: a frame's axes
// and disk, a joint's symbol. Drawn one object after the other in immediate mode,
// tens of thousands of these cost seconds per picture in a software GL; one list
// per context and set of parameters, replayed with the object's own matrix, draws
// the same vertices at a fraction of that. Lists are for the render mode only:
// Mesa's selection mode crashes replaying lists of quadric shapes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

enum GLShapeListKind
{
    kShapeListFrameAxes = 1,
    kShapeListJointSymbol = 2
};

// What the shape is and every value its drawing reads (sizes, colours, flags).
struct GLShapeKey
{
    int kind = 0;
    std::array<double, 6> values{};
    bool operator<(const GLShapeKey& o) const;
};

// A new list of what draw() draws; 0 when none can be made.
unsigned int CompileList(const std::function<void()>& draw);

// The list that draw() compiles for the key in the given context, made on first
// use; 0 when the context is not the current one, a list is being compiled, or
// the context holds too many already: the caller draws directly then.
unsigned int GetSharedShapeList(const void* context, const GLShapeKey& key, const std::function<void()>& draw);

// Drops what is kept for a context about to be destroyed (its lists go with it).
void ForgetSharedShapeLists(const void* context);

// Lists kept for a context (for tests).
int SharedShapeListCount(const void* context);

// Mesh lists: the objects that draw one mesh record hold one list of it per
// context and drawing style, compiled once (a software GL keeps a copy of every
// vertex a list holds). The list draws the record's faces only; each object sets
// its matrix, colour, scale and texture around the call. A list is deleted when
// its last holder lets it go (at once when its context is current, else at the
// next MakeCurrent of that context) or with its context.
struct GLMeshListHold
{
    unsigned int list = 0;
    uint64_t revision = 0;  // the record's revision
    int style = 0;
    uint64_t entry = 0;     // which compiled list, so a stale hold never frees a newer one
};

// The context's list of the record at `revision` in `style`, made by `draw` on
// first use; `hold` then holds it (and lets go of what it held before). 0 when
// the context is not current, in the selection pass (Mesa's replays there are
// unsafe) or while a list is being compiled: the caller draws directly then.
unsigned int HoldSharedMeshList(const void* context, uint64_t revision, int style, GLMeshListHold* hold,
                                const std::function<void()>& draw);
// Lets go of what `hold` holds; the list goes when it was the last holder.
void ReleaseSharedMeshList(const void* context, GLMeshListHold* hold);
// Deletes the lists of the context (current now) that no one holds any more.
void DropUnheldMeshLists(const void* context);
// Mesh lists kept for a context, held or waiting to be deleted (for tests).
int SharedMeshListCount(const void* context);
