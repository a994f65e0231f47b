#include "objects/dvValueBounds.h"

#include "math/num_text.h"
#include "objects/dvMaterial.h"
#include "objects/dvValueLimits.h"

#include <wx/intl.h>

#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

namespace value_bounds
{
namespace
{
using namespace value_limits;

// Young's modulus in Pa, densities in kg/m3, coefficients: beyond any material.
constexpr double kMaxMaterialValue = 1e15;

// Material rows first, in t_material's index order.
const Bound kBounds[] = {
    {"DENSITY", 0.0, kMaxMaterialValue, true, false, "kg/m3"},
    // ODE takes an infinite friction as "never slips".
    {"FRICTION", 0.0, kMaxMaterialValue, false, true, ""},
    {"D_FRICTION", 0.0, kMaxMaterialValue, false, false, ""},
    {"V_FRICTION", 0.0, kMaxMaterialValue, false, false, ""},
    {"ROLLING_FRICTION", 0.0, kMaxMaterialValue, false, false, ""},
    // Above 1 is a material's own value: the contact mixing lowers the pair's to 1.
    {"RESTITUTION", 0.0, kMaxMaterialValue, false, false, ""},
    {"YOUNG", 0.0, kMaxMaterialValue, false, false, "Pa"},
    {"POISSON", -1.0, 0.5, false, false, ""},

    // A damping is the share of the velocity taken off at each step.
    {"LINEAR_DAMPING", 0.0, 1.0, false, false, ""},
    {"ANGULAR_DAMPING", 0.0, 1.0, false, false, ""},
    {"MASS", kMinMass, kMaxMass, false, false, "kg"},
    {"IXX", 0.0, kMaxInertia, true, false, "kg.m2"},
    {"IYY", 0.0, kMaxInertia, true, false, "kg.m2"},
    {"IZZ", 0.0, kMaxInertia, true, false, "kg.m2"},
    {"IXY", -kMaxInertia, kMaxInertia, false, false, "kg.m2"},
    {"IXZ", -kMaxInertia, kMaxInertia, false, false, "kg.m2"},
    {"IYZ", -kMaxInertia, kMaxInertia, false, false, "kg.m2"},
    {"DX", kMinSize, kMaxSize, false, false, "m"},
    {"DY", kMinSize, kMaxSize, false, false, "m"},
    {"DZ", kMinSize, kMaxSize, false, false, "m"},
    {"PX", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"PY", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"PZ", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"VX", -kMaxLinearVelocity, kMaxLinearVelocity, false, false, "m/s"},
    {"VY", -kMaxLinearVelocity, kMaxLinearVelocity, false, false, "m/s"},
    {"VZ", -kMaxLinearVelocity, kMaxLinearVelocity, false, false, "m/s"},
    {"WX", -kMaxAngularVelocity, kMaxAngularVelocity, false, false, "rad/s"},
    {"WY", -kMaxAngularVelocity, kMaxAngularVelocity, false, false, "rad/s"},
    {"WZ", -kMaxAngularVelocity, kMaxAngularVelocity, false, false, "rad/s"},
    {"CCD_THRESHOLD", 0.0, kMaxSize, true, false, "m"},
    {"CCD_RADIUS", 0.0, kMaxSize, true, false, "m"},
    {"MARGIN", 0.0, kMaxSize, false, false, "m"},
    // A frame's place on its object and the length it is drawn with.
    {"C_PX", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"C_PY", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"C_PZ", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"C_LENGTH", 0.0, kMaxSize, true, false, "m"},
    // A tracker's or OSC sender's positions are divided by it: beyond this, every
    // position it gives lies outside what a model holds, or is lost in rounding.
    {"POS_DIVIDER", 1e-6, 1e6, false, false, ""},
    // A view camera's centre (CAMERA node); its eye, PX to PZ there, is a place as above.
    {"CX", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"CY", -kMaxPosition, kMaxPosition, false, false, "m"},
    {"CZ", -kMaxPosition, kMaxPosition, false, false, "m"},
    // Values a script sets that the file keeps otherwise or not at all: a geometry's
    // Euler angles (stored as a quaternion) and an input window's value, which a
    // run writes into the property it is bound to.
    {"RX", -kMaxAngle, kMaxAngle, false, false, "rad"},
    {"RY", -kMaxAngle, kMaxAngle, false, false, "rad"},
    {"RZ", -kMaxAngle, kMaxAngle, false, false, "rad"},
    {"INPUT_VALUE", -kMaxMaterialValue, kMaxMaterialValue, false, false, ""},
    // Engine steps in one tick of the run (SIMULATION node). A tick is stopped between
    // its steps, but the views and graphs only move between ticks.
    {"SIM_STEP_COUNT", 1.0, 100000.0, false, false, "steps"},
    // Counts that reach ODE. Its sweep-and-prune space lists every pair of touching
    // bounding boxes in an array whose size in bytes is an int: a compound's members,
    // which overlap by design, are each such a pair with every other, and 2^27 pairs
    // overflow it. At most 4096 members (8.4 million pairs) leave room for several such
    // compounds touching, and keep a hash space cheap.
    {"GROUP_COUNT", 2.0, 4096.0, false, false, "members"},
    // The collision geometries of one model, all in one ODE space (its counts are ints).
    {"SPACE_GEOMETRIES", 0.0, 1e6, false, false, "geometries"},
};
static_assert(std::size(kBounds) >= t_material::COUNT, "the material rows come first");
} // namespace

const Bound* Find(const char* key)
{
    if (!key)
        return nullptr;
    for (const Bound& b : kBounds)
        if (std::strcmp(b.key, key) == 0)
            return &b;
    return nullptr;
}

const Bound& Of(const char* key)
{
    const Bound* bound = Find(key);
    assert(bound && "a key of the table");
    return bound ? *bound : kBounds[0];
}

const Bound& OfMaterial(int index)
{
    if (index < 0 || index >= t_material::COUNT)
        index = t_material::DENSITY;
    return kBounds[index];
}

bool Accepts(const Bound& bound, double value)
{
    if (std::isinf(value))
        return bound.infinity && value > 0.0;
    // False for NaN.
    return (bound.aboveLow ? value > bound.low : value >= bound.low) && value <= bound.high;
}

wxString Describe(const Bound& bound)
{
    const wxString unit = *bound.unit ? wxString(" ") + bound.unit : wxString();
    wxString text;
    if (bound.low == -bound.high)
        text = wxString::Format(_("a finite number within +-%s%s"), DoubleToString(bound.high), unit);
    else if (bound.aboveLow)
        text = wxString::Format(_("a number above %s and at most %s%s"), DoubleToString(bound.low),
                                DoubleToString(bound.high), unit);
    else
        text = wxString::Format(_("a number from %s to %s%s"), DoubleToString(bound.low), DoubleToString(bound.high),
                                unit);
    if (bound.infinity)
        text += _(", or inf");
    return text;
}
} // namespace value_bounds
