// Vector3: the plain three-double record that frames and objects store.
// It has exactly the layout of t_vector3 and of a double[3] (x, y, z, consecutive),
// so values pass between them component by component or as one block of three.
#pragma once

#include <type_traits>

struct Vector3
{
    double x;
    double y;
    double z;

    Vector3() { Set(0.0, 0.0, 0.0); }
    Vector3(double ax, double ay, double az) { Set(ax, ay, az); }

    Vector3& SetZero()
    {
        z = 0.0;
        y = 0.0;
        x = 0.0;
        return *this;
    }

    void Set(double ax, double ay, double az)
    {
        x = ax;
        y = ay;
        z = az;
    }

    // Block exchange with plain arrays of three doubles (x, y, z).
    void SetArray(const double a[3]) { Set(a[0], a[1], a[2]); }
    void GetArray(double a[3]) const
    {
        a[0] = x;
        a[1] = y;
        a[2] = z;
    }
};

static_assert(std::is_standard_layout<Vector3>::value, "Vector3 must stay a plain record");
static_assert(sizeof(Vector3) == 3 * sizeof(double), "Vector3 must be three consecutive doubles");
