/*
 * Makes the geometry object whose class fits a motion-source code, from a node, from vectors, from
 * a clipboard record or as a copy. The first three go through one switch, while the copy asks the
 * source for its actual class, so a new kind has to be added in both places. The caller owns the
 * object returned.
 */
#include "objects/dvDrivenGeometry.h"

#include "objects/dvDataGeometry.h"
#include "objects/dvNodeIO.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvVrpnGeometry.h"

namespace
{
// The one table of driven kinds and their classes: the geometry of the kind's class
// made from the arguments; a formula geometry for any other kind.
template <class... Arguments>
TUserGeometry* NewOfGeoType(int code, const Arguments&... arguments)
{
    // The whole switch is compiled for each argument list, so every class named here needs a
    // constructor for all of them.
    switch (code)
    {
    case GEO_TYPE_OSC:
        return new TOscGeometry(arguments...);
    case GEO_TYPE_VRPN:
        return new TVrpnGeometry(arguments...);
    case GEO_TYPE_DATA:
        return new TDataGeometry(arguments...);
    default:
        return new TUserGeometry(arguments...);
    }
}
} // namespace

TUserGeometry* NewDrivenGeometry(XmlNode node)
{
    if (!node)
        return new TUserGeometry();
    return NewOfGeoType(ReadIntAttr(node, "GEO_TYPE", GEO_TYPE_NONE), node);
}

TUserGeometry* NewDrivenGeometry(int code, const double* position, const double* angles,
                                 const double* size)
{
    return NewOfGeoType(code, position, angles, size);
}

TUserGeometry* NewDrivenGeometry(int code, const t_shape_copy& record) { return NewOfGeoType(code, record); }

TUserGeometry* CopyDrivenGeometry(const TGeometry* source)
{
    const auto* user = dynamic_cast<const TUserGeometry*>(source);
    if (!user)
        return new TUserGeometry();
    // The derived classes are asked first; the source already passed as a TUserGeometry, which
    // would fit them all.
    if (const auto* osc = dynamic_cast<const TOscGeometry*>(user))
        return new TOscGeometry(osc);
    if (const auto* vrpn = dynamic_cast<const TVrpnGeometry*>(user))
        return new TVrpnGeometry(vrpn);
    if (const auto* data = dynamic_cast<const TDataGeometry*>(user))
        return new TDataGeometry(data);
    return new TUserGeometry(user);
}
