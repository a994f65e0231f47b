// The two noise generators against known values and their invariants.
#include <gtest/gtest.h>

#include "shape/noise.h"

#include <cmath>
#include <cstdlib>

TEST(HashNoise, KnownValuesAndPurity)
{
    EXPECT_NEAR(HashNoise::Noise(0, 0, 0), 372276837.0 / 1073741824.0, 1e-12);
    EXPECT_NEAR(HashNoise::Noise(0, 1, 0), 0.2661249, 1e-7);
    EXPECT_NEAR(HashNoise::Noise(1, 0, 0), 0.8731065, 1e-7);
    EXPECT_NEAR(HashNoise::Noise(0, 1, 1), -0.8603257, 1e-7);
    // With zero octaves the sum has no terms, so the result is exactly 0 wherever it is sampled.
    EXPECT_EQ(HashNoise::OctaveSum(3.0, 4.0, 0, 0.5), 0.0);
    EXPECT_EQ(HashNoise::CosineInterpolate(2.0, 5.0, 0.0), 2.0);
    EXPECT_NEAR(HashNoise::CosineInterpolate(0.0, 1.0, 0.5), 0.5, 1e-7);
    // Exact equality on repeated arguments: the result may not depend on state left by earlier
    // calls.
    EXPECT_EQ(HashNoise::OctaveSum(17.0, 9.0, 12, 0.7), HashNoise::OctaveSum(17.0, 9.0, 12, 0.7));
    // Large lattice positions wrap instead of overflowing.
    const double far = HashNoise::Noise(3, 2147483647, 2147483647);
    // The range is half-open: 1 can be reached, -1 cannot.
    EXPECT_GT(far, -1.0);
    EXPECT_LE(far, 1.0);
}

TEST(NoiseGrid, OctavesSizesAndRange)
{
    NoiseGrid one(3);
    ASSERT_TRUE(one.IsValid());
    // Size 3 gives 8 x 8 = 64 cells, and a single octave has period 8, so every map cell falls
    // back on grid cell (0, 0).
    one.Smooth(1, 2.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(one.GetMap()[i], one.GetGrid()[0]) << "one octave holds cell (0, 0) everywhere";

    for (float bias : {0.5f, 1.0f, 2.0f})
    {
        NoiseGrid g(4);
        g.Smooth(5, bias);  // periods 16 down to 1
        for (int i = 0; i < 256; ++i)
        {
            EXPECT_GE(g.GetMap()[i], 0.0f);
            EXPECT_LE(g.GetMap()[i], 1.0f);
        }
        // Smooths the same grid again, so the call must cope with a map already filled.
        g.Smooth(40, 0.0f);  // beyond n + 1 and a zero bias: still finite
        EXPECT_TRUE(std::isfinite(g.GetMap()[17]));
    }
    // The largest accepted exponent: 2^11 = 2048 cells a side.
    NoiseGrid largest(11);
    EXPECT_TRUE(largest.IsValid());
    EXPECT_EQ(largest.GetWidth(), 2048);
    NoiseGrid tooLarge(12);
    EXPECT_FALSE(tooLarge.IsValid());
    EXPECT_EQ(tooLarge.GetMap(), nullptr);
    // No assertion follows: smoothing a grid without a map must simply return.
    tooLarge.Smooth(3, 2.0f);

    NoiseGrid a(3), b(3);
    bool differ = false;
    for (int i = 0; i < 64; ++i)
        differ = differ || a.GetGrid()[i] != b.GetGrid()[i];
    EXPECT_TRUE(differ) << "the second grid draws further along the sequence";
}
