#include "shape/polygon_split.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace
{
// Past this many corners a polygon is split in linear time: ear clipping costs
// the square of the corners or more, and no modelled face comes near it. A convex
// one is split into triangles of nearby corners, not fanned: the fan's slivers all
// start at one corner, so that a point of the face lies in the boxes of most of
// them and a body resting there is collided with each (a sphere fell through a
// fan of 10^5 corners). Any other is fanned.
constexpr size_t kLargePolygon = 1024;
// A turn this small against its two edges counts as straight, not as reflex:
// rounding must not send a convex face down the clipping path.
constexpr double kStraightTurn = 1e-9;

struct Point2
{
    double x, y;
};

double Turn(const Point2& o, const Point2& a, const Point2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool IsReflex(const Point2& prev, const Point2& at, const Point2& next)
{
    const double t = Turn(prev, at, next);
    const double e1 = std::hypot(at.x - prev.x, at.y - prev.y);
    const double e2 = std::hypot(next.x - at.x, next.y - at.y);
    return t < -kStraightTurn * e1 * e2;
}

// Reflex by more than moving each corner by the rounding of a float coordinate
// up to `extent` could make it (the edges' lengths bounded by their sums of sides).
bool IsReflexBeyondRounding(const Point2& prev, const Point2& at, const Point2& next, double extent)
{
    const double e1 = std::fabs(at.x - prev.x) + std::fabs(at.y - prev.y);
    const double e2 = std::fabs(next.x - at.x) + std::fabs(next.y - at.y);
    return Turn(prev, at, next) < -2.0 * FLT_EPSILON * extent * (e1 + e2);
}

bool Same(const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; }

// Inside or on the counter-clockwise triangle (a, b, c).
bool InTriangle(const Point2& p, const Point2& a, const Point2& b, const Point2& c)
{
    return Turn(a, b, p) >= 0.0 && Turn(b, c, p) >= 0.0 && Turn(c, a, p) >= 0.0;
}

void Emit(std::vector<int>& out, int a, int b, int c)
{
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

void Fan(const int* corners, size_t count, std::vector<int>& out)
{
    for (size_t k = 1; k + 1 < count; ++k)
        Emit(out, corners[0], corners[k], corners[k + 1]);
}

// A convex polygon as triangles of nearby corners: the triangle of the thirds,
// then on each run of corners between two of its corners the triangle of the
// run's ends and middle, halving the runs down to single edges. Each run of L
// edges gives L - 1 triangles, count - 2 in all, in the polygon's own winding;
// a point of the face lies in the boxes of a few triangles per halving at most.
void SplitConvexByHalves(const int* corners, size_t count, std::vector<int>& out)
{
    auto corner = [&](size_t k) { return corners[k < count ? k : 0]; };
    const size_t third = count / 3, twoThirds = 2 * count / 3;
    Emit(out, corner(0), corner(third), corner(twoThirds));
    // Runs as (first, last) positions, the last one ending at corner 0 again. The
    // first half of a run is split before the second, so that triangles close on
    // the face lie close in the output, and the stack holds two runs per halving.
    std::vector<std::pair<size_t, size_t>> runs = {{twoThirds, count}, {third, twoThirds}, {0, third}};
    while (!runs.empty())
    {
        const auto [a, b] = runs.back();
        runs.pop_back();
        if (b - a < 2)
            continue;
        const size_t m = a + (b - a) / 2;
        Emit(out, corner(a), corner(m), corner(b));
        runs.push_back({m, b});
        runs.push_back({a, m});
    }
}
}

size_t SplitPolygon(const float* vertices, const int* corners, size_t count, std::vector<int>& out)
{
    if (count < 3)
        return 0;
    const size_t triangles = count - 2;
    if (count == 3)
    {
        Fan(corners, count, out);
        return triangles;
    }
    auto at = [&](size_t k) { return vertices + static_cast<size_t>(corners[k]) * 3; };
    // The plane's normal by Newell's sum, which holds for concave polygons too.
    double normal[3] = {0.0, 0.0, 0.0};
    double extent = 0.0;  // the largest coordinate, which sets the rounding of all
    for (size_t k = 0; k < count; ++k)
    {
        const float* a = at(k);
        const float* b = at(k + 1 < count ? k + 1 : 0);
        extent = std::max({extent, std::fabs(double(a[0])), std::fabs(double(a[1])), std::fabs(double(a[2]))});
        normal[0] += (static_cast<double>(a[1]) - b[1]) * (static_cast<double>(a[2]) + b[2]);
        normal[1] += (static_cast<double>(a[2]) - b[2]) * (static_cast<double>(a[0]) + b[0]);
        normal[2] += (static_cast<double>(a[0]) - b[0]) * (static_cast<double>(a[1]) + b[1]);
    }
    int dominant = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(normal[a]) > std::fabs(normal[dominant]))
            dominant = a;
    if (!(std::fabs(normal[dominant]) > 0.0))
    {
        // No area: nothing to keep inside, and no plane to clip on.
        Fan(corners, count, out);
        return triangles;
    }
    // Onto the plane of the two other axes, turned so that the polygon runs
    // counter-clockwise there; the coordinates are the file's own, not rotated.
    const int u = (dominant + 1) % 3, v = (dominant + 2) % 3;
    const double flip = normal[dominant] > 0.0 ? 1.0 : -1.0;
    auto point = [&](size_t k) { return Point2{static_cast<double>(at(k)[u]), flip * at(k)[v]}; };
    if (count > kLargePolygon)
    {
        // The corners of a large face lie so close that rounding to float turns
        // many of its straight or slightly convex corners the other way; a turn
        // within that rounding counts as straight here.
        bool convex = true;
        Point2 before = point(count - 1), here = point(0);
        for (size_t k = 0; k < count && convex; ++k)
        {
            const Point2 after = point(k + 1 < count ? k + 1 : 0);
            convex = !IsReflexBeyondRounding(before, here, after, extent);
            before = here;
            here = after;
        }
        if (convex)
            SplitConvexByHalves(corners, count, out);
        else
            Fan(corners, count, out);
        return triangles;
    }
    std::vector<Point2> p(count);
    for (size_t k = 0; k < count; ++k)
        p[k] = point(k);

    bool convex = true;
    for (size_t k = 0; k < count && convex; ++k)
        convex = !IsReflex(p[(k + count - 1) % count], p[k], p[(k + 1) % count]);
    if (convex)
    {
        Fan(corners, count, out);
        return triangles;
    }

    std::vector<size_t> next(count), prev(count);
    for (size_t k = 0; k < count; ++k)
    {
        next[k] = (k + 1) % count;
        prev[k] = (k + count - 1) % count;
    }
    auto isEar = [&](size_t k) {
        const size_t a = prev[k], c = next[k];
        if (!(Turn(p[a], p[k], p[c]) > 0.0))
            return false;
        // Only a reflex corner can reach into a convex corner's triangle.
        for (size_t r = next[c]; r != a; r = next[r])
        {
            if (Same(p[r], p[a]) || Same(p[r], p[k]) || Same(p[r], p[c]))
                continue;
            if (IsReflex(p[prev[r]], p[r], p[next[r]]) && InTriangle(p[r], p[a], p[k], p[c]))
                return false;
        }
        return true;
    };
    size_t remaining = count;
    size_t k = 0;
    size_t tried = 0;
    while (remaining > 3)
    {
        if (isEar(k))
        {
            Emit(out, corners[prev[k]], corners[k], corners[next[k]]);
            next[prev[k]] = next[k];
            prev[next[k]] = prev[k];
            k = prev[k];
            --remaining;
            tried = 0;
            continue;
        }
        k = next[k];
        if (++tried > remaining)
        {
            // No ear left: the polygon crosses itself or folds back. The rest is
            // fanned, which at least covers it with the right count.
            std::vector<int> rest;
            rest.reserve(remaining);
            size_t r = k;
            for (size_t n = 0; n < remaining; ++n, r = next[r])
                rest.push_back(corners[r]);
            Fan(rest.data(), rest.size(), out);
            return triangles;
        }
    }
    Emit(out, corners[prev[k]], corners[k], corners[next[k]]);
    return triangles;
}
