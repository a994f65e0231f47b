// The two generators of grey-level noise for generated height maps. NoiseGrid
// keeps a square grid of 2^n random values (drawn from the C library's shared
// sequence, never reseeded here) and smooths it by summing bilinear samples at
// halving periods; HashNoise keeps no state and hashes lattice points with one of
// ten prime triples, smooths, cosine-interpolates and sums octaves. Plain numbers
// only: no images, files or toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NoiseGrid
{
public:
    static constexpr int kMaxSize = 2048;

    // Size 2^n; above kMaxSize the grid stays invalid and holds no arrays.
    explicit NoiseGrid(int n);
    ~NoiseGrid() = default;

    // Fresh random values r / 32767 for every cell (r: 15 bits of std::rand).
    void Randomize();
    // The map from the grid: octave k samples at period size >> k and weighs
    // bias^-k. Octaves beyond n + 1 and a bias that is not above 0 are taken as
    // n + 1 and 1, so no period reaches 0 and no weight divides by zero.
    void Smooth(int octaves, float bias);

    bool IsValid() const { return m_valid; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Row-major, value of (x, y) at y * size + x; null while invalid.
    const float* GetMap() const { return m_map.empty() ? nullptr : m_map.data(); }
    const float* GetGrid() const { return m_grid.empty() ? nullptr : m_grid.data(); }

private:
    float Cell(int x, int y) const { return m_grid[static_cast<size_t>(y) * m_width + x]; }

    std::vector<float> m_map;
    std::vector<float> m_grid;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int m_power = 0;
    bool m_valid = false;
};

class HashNoise
{
public:
    static constexpr int kPrimeSets = 10;

    // In (-1, 1]; `set` 0 to 9 (others wrap into that range).
    static double Noise(int set, int32_t x, int32_t y);
    static double SmoothNoise(int set, int32_t x, int32_t y);
    static double CosineInterpolate(double a, double b, double t);
    static double InterpolatedNoise(int set, double x, double y);
    // The weighted sum of `count` octaves, not normalised; 0 for no octave.
    static double OctaveSum(double x, double y, int count, double persistence);
};

// The prime triples (A cubic, B linear, C constant) of HashNoise.
extern const int32_t NoisePrimes[HashNoise::kPrimeSets][3];
