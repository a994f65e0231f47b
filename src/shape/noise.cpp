/*
 * Makes grey-level noise in two independent ways. NoiseGrid draws its random cells once on
 * construction, and Smooth reads those cells and writes a separate map, so it can be run again
 * with other settings on the same grid. HashNoise works downwards from OctaveSum through
 * InterpolatedNoise and SmoothNoise to Noise, where a value depends on nothing but the prime set
 * and the lattice point.
 */
#include "shape/noise.h"

#include <cmath>
#include <cstdlib>

// OctaveSum uses row i % 10 for octave i, so changing or reordering rows changes the noise made
// from the same input.
const int32_t NoisePrimes[HashNoise::kPrimeSets][3] = {
    {995615039, 600173719, 701464987}, {831731269, 162318869, 136250887}, {174329291, 946737083, 245679977},
    {362489573, 795918041, 350777237}, {457025711, 880830799, 909678923}, {787070341, 177340217, 593320781},
    {405493717, 291031019, 391950901}, {458904767, 676625681, 424452397}, {531736441, 939683957, 810651871},
    {997169939, 842027887, 423882827},
};

// ---------------------------------------------------------------------------
// NoiseGrid

NoiseGrid::NoiseGrid(int n)
{
    const double size = std::pow(2.0, n);
    // The size is compared as a double, before the cast, so a large n cannot overflow the integer.
    // The accepted range is n = 0 to 11.
    if (n < 0 || size > kMaxSize)
        return;
    m_power = n;
    m_width = m_height = static_cast<int32_t>(size);
    const size_t cells = static_cast<size_t>(m_width) * m_height;
    m_grid.assign(cells, 0.0f);
    m_map.assign(cells, 0.0f);
    Randomize();
    m_valid = true;
}

void NoiseGrid::Randomize()
{
    constexpr int kRandomMask = 0x7FFF;
    constexpr float kRandomMax = 32767.0f;
    // The mask gives the same 15-bit range on platforms with a larger RAND_MAX; cells run from 0
    // to 1, both included.
    for (float& cell : m_grid)
        cell = static_cast<float>(std::rand() & kRandomMask) / kRandomMax;
}

void NoiseGrid::Smooth(int octaves, float bias)
{
    if (!m_valid)
        return;
    // For size 8 (n = 3) the periods are 8, 4, 2 and 1; a fifth octave would shift to 0 and divide
    // by it.
    if (octaves > m_power + 1)
        octaves = m_power + 1;
    // Written as a negation so that a NaN bias is caught too.
    if (!(bias > 0.0f))
        bias = 1.0f;
    const int size = m_width;
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y)
        {
            float sum = 0.0f, total = 0.0f, weight = 1.0f;
            for (int k = 0; k < octaves; ++k)
            {
                const int period = size >> k;
                // At size 8 and period 4, x = 6 gives x0 = 4, x1 = 8 % 8 = 0 and fx = 0.5. The
                // wrap makes opposite edges of the map join. At k = 0 all four corners are cell
                // (0, 0), so that octave adds a constant.
                const int x0 = (x / period) * period;
                const int y0 = (y / period) * period;
                const int x1 = (x0 + period) % size;
                const int y1 = (y0 + period) % size;
                const float fx = static_cast<float>(x - x0) / static_cast<float>(period);
                const float fy = static_cast<float>(y - y0) / static_cast<float>(period);
                const float top = (1.0f - fx) * Cell(x0, y0) + fx * Cell(x1, y0);
                const float bottom = (1.0f - fx) * Cell(x0, y1) + fx * Cell(x1, y1);
                total += weight;
                sum += (top + fy * (bottom - top)) * weight;
                weight /= bias;
            }
            // Dividing by the sum of the weights makes a weighted mean, which keeps the map within
            // the cells' range; with no octave the total is 0 and the map is filled with 0.
            m_map[static_cast<size_t>(y) * size + x] = total > 0.0f ? sum / total : 0.0f;
        }
}

// ---------------------------------------------------------------------------
// HashNoise

double HashNoise::Noise(int set, int32_t x, int32_t y)
{
    // The second remainder brings negative sets into range: -1 becomes 9.
    const int32_t* p = NoisePrimes[((set % kPrimeSets) + kPrimeSets) % kPrimeSets];
    // Wrapping 32-bit arithmetic, done unsigned so that overflow is defined.
    uint32_t h = static_cast<uint32_t>(x) + 57u * static_cast<uint32_t>(y);
    h = (h << 13) ^ h;
    const uint32_t A = static_cast<uint32_t>(p[0]), B = static_cast<uint32_t>(p[1]), C = static_cast<uint32_t>(p[2]);
    // The mask leaves v in 0 to 2^31 - 1, so dividing by 2^30 gives 0 to just under 2.
    const uint32_t v = (h * (h * h * A + B) + C) & 0x7FFFFFFFu;
    return 1.0 - static_cast<double>(v) / 1073741824.0;
}

double HashNoise::SmoothNoise(int set, int32_t x, int32_t y)
{
    // The weights add up to one: four corners at 1/16, four sides at 1/8 and the centre at 1/4.
    const double corners =
        (Noise(set, x - 1, y - 1) + Noise(set, x + 1, y - 1) + Noise(set, x - 1, y + 1) + Noise(set, x + 1, y + 1)) /
        16.0;
    const double sides =
        (Noise(set, x - 1, y) + Noise(set, x + 1, y) + Noise(set, x, y - 1) + Noise(set, x, y + 1)) / 8.0;
    const double centre = Noise(set, x, y) / 4.0;
    return corners + sides + centre;
}

double HashNoise::CosineInterpolate(double a, double b, double t)
{
    // f rises from 0 to 1 with a flat slope at both ends, so neighbouring lattice cells join
    // without a crease.
    const double f = (1.0 - std::cos(t * 3.1415927)) * 0.5;
    return a * (1.0 - f) + b * f;
}

double HashNoise::InterpolatedNoise(int set, double x, double y)
{
    const int32_t ix = static_cast<int32_t>(x);
    const int32_t iy = static_cast<int32_t>(y);
    const double fx = x - ix;
    const double fy = y - iy;
    const double s00 = SmoothNoise(set, ix, iy);
    const double s10 = SmoothNoise(set, ix + 1, iy);
    const double s01 = SmoothNoise(set, ix, iy + 1);
    const double s11 = SmoothNoise(set, ix + 1, iy + 1);
    const double i0 = CosineInterpolate(s00, s10, fx);
    const double i1 = CosineInterpolate(s01, s11, fx);
    return CosineInterpolate(i0, i1, fy);
}

double HashNoise::OctaveSum(double x, double y, int count, double persistence)
{
    // With count 3 the divisor runs 4, 2, 1 and the weights are persistence to the powers 1, 2 and
    // 3: coarse octaves come first.
    double divisor = std::pow(2.0, count);
    double weight = 1.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        divisor /= 2.0;
        weight *= persistence;
        sum += InterpolatedNoise(i % kPrimeSets, x / divisor, y / divisor) * weight;
    }
    return sum / divisor;
}
