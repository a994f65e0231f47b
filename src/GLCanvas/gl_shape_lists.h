// Display lists of the fixed shapes that many objects draw alike: a frame's axes
// and disk, a joint's symbol. Drawn one object after the other in immediate mode,
// tens of thousands of these cost seconds per picture in a software GL; one list
// per context and set of parameters, replayed with the object's own matrix, draws
// the same vertices at a fraction of that. Lists are for the render mode only:
// Mesa's selection mode crashes replaying lists of quadric shapes.
#pragma once

#include <array>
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

// The list that draw() compiles for the key in the given context, made on first
// use; 0 when the context is not the current one, a list is being compiled, or
// the context holds too many already: the caller draws directly then.
unsigned int GetSharedShapeList(const void* context, const GLShapeKey& key, const std::function<void()>& draw);

// Drops what is kept for a context about to be destroyed (its lists go with it).
void ForgetSharedShapeLists(const void* context);

// Lists kept for a context (for tests).
int SharedShapeListCount(const void* context);
