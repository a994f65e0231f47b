// The velocities that carry a body from one pose to another in a time dt: linear
// (p1 - p0) / dt, angular (world axes) the rotation vector of q1 q0* over dt, by the
// shorter way round. Quaternions are (w, x, y, z), unit length.
#pragma once

#include <cmath>

namespace pose_velocity
{
inline void Between(const double* p0, const double* q0, const double* p1, const double* q1, double dt,
                    double* linear, double* angular)
{
    for (int k = 0; k < 3; ++k)
        linear[k] = angular[k] = 0.0;
    if (!(dt > 0.0))
        return;
    for (int k = 0; k < 3; ++k)
        linear[k] = (p1[k] - p0[k]) / dt;
    // d = q1 q0*: the turn from the first orientation to the second, in world axes.
    double w = q1[0] * q0[0] + q1[1] * q0[1] + q1[2] * q0[2] + q1[3] * q0[3];
    double d[3] = {-q1[0] * q0[1] + q1[1] * q0[0] - q1[2] * q0[3] + q1[3] * q0[2],
                   -q1[0] * q0[2] + q1[1] * q0[3] + q1[2] * q0[0] - q1[3] * q0[1],
                   -q1[0] * q0[3] - q1[1] * q0[2] + q1[2] * q0[1] + q1[3] * q0[0]};
    if (w < 0.0)
    {
        w = -w;
        for (double& c : d)
            c = -c;
    }
    const double s = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // angle / s, with its limit 2 / w for a vanishing turn.
    const double scale = s > 0.0 ? 2.0 * std::atan2(s, w) / s : 2.0;
    for (int k = 0; k < 3; ++k)
        angular[k] = scale * d[k] / dt;
}
} // namespace pose_velocity
