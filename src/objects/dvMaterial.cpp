/*
 * Fills, copies and compares records of eight material values, with a table of preset rows behind
 * the constructor and SetPreset.
 */
#include "objects/dvMaterial.h"

namespace
{
// Rows in material parameter order: density, static, dynamic, viscous and
// rolling friction, restitution, Young coefficient, Poisson coefficient.
const double kPresets[5][t_material::COUNT] = {
    {8000, 0, 0, 0, 0, 0.999, 2e11, 0.3},
    {1100, 0.2, 0.1, 0.01, 0, 0.85, 1e7, 0.5},
    {2300, 0.2, 0.1, 0.01, 0, 0.95, 2.5e10, 0.15},
    {1100, 0.2, 0.1, 0.01, 0, 0.75, 2.5e9, 0.5},
    {900, 0.4, 0.1, 0.01, 0.01, 0.6, 2.5e9, 0.5},
};
}

t_material::t_material() { SetPreset(kDefaultPreset); }

void t_material::SetPreset(int preset)
{
    // Preset 4 fails this test too, but gets its own row back since kDefaultPreset is 4. The row
    // index below therefore stays within 0..4.
    if (preset < 0 || preset > 3)
        preset = kDefaultPreset;
    for (int i = 0; i < COUNT; ++i)
        values[i] = kPresets[preset][i];
}

void t_material::Copy(const t_material* source)
{
    if (!source)
        return;
    for (int i = 0; i < COUNT; ++i)
        values[i] = source->values[i];
}

double t_material::Get(int index) const
{
    if (index < 0 || index >= COUNT)
        return 0.0;
    return values[index];
}

bool t_material::Set(int index, double value)
{
    if (index < 0 || index >= COUNT)
        return false;
    values[index] = value;
    return true;
}

bool t_material::operator==(const t_material& o) const
{
    // The comparison is exact, without a tolerance, so a record that holds a NaN differs even from
    // itself.
    for (int i = 0; i < COUNT; ++i)
        if (values[i] != o.values[i])
            return false;
    return true;
}
