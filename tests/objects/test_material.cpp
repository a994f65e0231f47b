// Material presets: the stored rows and the fallback of unknown numbers.
#include <gtest/gtest.h>

#include "objects/dvMaterial.h"

// Checks t_material's preset table value by value, then copying and index limits. Preset numbers
// without a row of their own, such as 7 and -1, give the same values as preset 4, which is also
// what a new material holds.
TEST(Material, PresetRows)
{
    struct Row
    {
        int preset;
        double values[t_material::COUNT];
    };
    const Row rows[] = {
        {0, {8000, 0, 0, 0, 0, 0.999, 2e11, 0.3}},
        {1, {1100, 0.2, 0.1, 0.01, 0, 0.85, 1e7, 0.5}},
        {2, {2300, 0.2, 0.1, 0.01, 0, 0.95, 2.5e10, 0.15}},
        {3, {1100, 0.2, 0.1, 0.01, 0, 0.75, 2.5e9, 0.5}},
        {4, {900, 0.4, 0.1, 0.01, 0.01, 0.6, 2.5e9, 0.5}},
        {7, {900, 0.4, 0.1, 0.01, 0.01, 0.6, 2.5e9, 0.5}},
        {-1, {900, 0.4, 0.1, 0.01, 0.01, 0.6, 2.5e9, 0.5}},
    };
    for (const Row& row : rows)
    {
        t_material m;
        m.SetPreset(row.preset);
        for (int i = 0; i < t_material::COUNT; ++i)
            EXPECT_EQ(m.Get(i), row.values[i]) << "preset " << row.preset << " index " << i;
    }
    EXPECT_EQ(t_material(), [] {
        t_material m;
        m.SetPreset(4);
        return m;
    }());
}

TEST(Material, CopyAndIndexBounds)
{
    t_material m;
    m.SetPreset(0);
    m.Copy(nullptr);
    EXPECT_EQ(m.GetDensity(), 8000);
    // A new material differs from preset 0, so the two can only be equal after a real copy.
    t_material other;
    m.Copy(&other);
    EXPECT_EQ(m, other);
    EXPECT_EQ(m.Get(8), 0.0);
    EXPECT_FALSE(m.Set(-1, 1.0));
}
