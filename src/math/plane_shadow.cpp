#include "math/plane_shadow.h"

void PlaneFromPoints(double* plane, const double* p1, const double* p2, const double* p3)
{
    double e1[3], e2[3], n[3];
    GetVector3Difference(e1, p1, p2);
    GetVector3Difference(e2, p1, p3);
    Cross3(e1, e2, n);
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = -Dot3(n, p1);
}

void PlaneFromPoints(double* plane, const t_vector3& p1, const t_vector3& p2, const t_vector3& p3)
{
    PlaneFromPoints(plane, p1.GetData(), p2.GetData(), p3.GetData());
}

void MakeShadowMatrix(double* m, const double* plane, const double* light)
{
    const double dot =
        plane[0] * light[0] + plane[1] * light[1] + plane[2] * light[2] + plane[3] * light[3];
    // Storage index 4i + j is column i, row j: row j, column i holds dot on the
    // diagonal minus light[j] * plane[i].
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[4 * i + j] = (i == j ? dot : 0.0) - plane[i] * light[j];
}
