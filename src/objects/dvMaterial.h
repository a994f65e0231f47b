// t_material: the material record of one physical object, eight doubles in the
// order of the engine's material parameter index (density first). A plain value
// type; any double is stored unchanged (owners refuse a density of 0 or less).
// Five numbered presets; preset 4 (also any unknown number) is every object's
// default, preset 1 the height-map terrain's.
#pragma once

class t_material
{
public:
    // Material parameter indices (also the engine's).
    enum
    {
        DENSITY = 0,
        STATIC_FRICTION = 1,
        DYNAMIC_FRICTION = 2,
        VISCOUS_FRICTION = 3,
        ROLLING_FRICTION = 4,
        RESTITUTION = 5,
        YOUNG = 6,
        POISSON = 7,
        COUNT = 8
    };
    static constexpr int kDefaultPreset = 4;

    t_material();  // preset 4

    // Overwrites all eight values with the preset's row; numbers outside 0..3 give preset 4.
    void SetPreset(int preset);
    // Copies all eight values; a null source leaves the record as it was.
    void Copy(const t_material* source);

    // Value by material parameter index; 0 outside 0..7.
    double Get(int index) const;
    // Stores the value at the index; false outside 0..7.
    bool Set(int index, double value);

    double GetDensity() const { return values[DENSITY]; }
    void SetDensity(double d) { values[DENSITY] = d; }

    bool operator==(const t_material& o) const;
    bool operator!=(const t_material& o) const { return !(*this == o); }

    double values[COUNT];
};
