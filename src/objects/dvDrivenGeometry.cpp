#include "objects/dvDrivenGeometry.h"

#include "objects/dvDataGeometry.h"
#include "objects/dvNodeIO.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvVrpnGeometry.h"

TUserGeometry* NewDrivenGeometry(XmlNode node)
{
    if (!node)
        return new TUserGeometry();
    switch (ReadIntAttr(node, "GEO_TYPE", GEO_TYPE_NONE))
    {
    case GEO_TYPE_OSC:
        return new TOscGeometry(node);
    case GEO_TYPE_VRPN:
        return new TVrpnGeometry(node);
    case GEO_TYPE_DATA:
        return new TDataGeometry(node);
    default:
        return new TUserGeometry(node);
    }
}

TUserGeometry* NewDrivenGeometry(int code, const double* position, const double* angles,
                                 const double* size)
{
    switch (code)
    {
    case GEO_TYPE_OSC:
        return new TOscGeometry(position, angles, size);
    case GEO_TYPE_VRPN:
        return new TVrpnGeometry(position, angles, size);
    case GEO_TYPE_DATA:
        return new TDataGeometry(position, angles, size);
    default:
        return new TUserGeometry(position, angles, size);
    }
}

TUserGeometry* NewDrivenGeometry(int code, const t_shape_copy& record)
{
    switch (code)
    {
    case GEO_TYPE_OSC:
        return new TOscGeometry(record);
    case GEO_TYPE_VRPN:
        return new TVrpnGeometry(record);
    case GEO_TYPE_DATA:
        return new TDataGeometry(record);
    default:
        return new TUserGeometry(record);
    }
}

TUserGeometry* CopyDrivenGeometry(const TGeometry* source)
{
    const auto* user = dynamic_cast<const TUserGeometry*>(source);
    if (!user)
        return new TUserGeometry();
    if (const auto* osc = dynamic_cast<const TOscGeometry*>(user))
        return new TOscGeometry(osc);
    if (const auto* vrpn = dynamic_cast<const TVrpnGeometry*>(user))
        return new TVrpnGeometry(vrpn);
    if (const auto* data = dynamic_cast<const TDataGeometry*>(user))
        return new TDataGeometry(data);
    return new TUserGeometry(user);
}
