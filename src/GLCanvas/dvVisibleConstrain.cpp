#include "GLCanvas/dvVisibleConstrain.h"

#include <optional>

#include "math/num_text.h"
#include "objects/dvCoord.h"
#include "platform/xml_node.h"

namespace
{
const float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
}

TVisibleConstrain::TVisibleConstrain(const std::vector<TCoord*>& coords, int kind, int index,
                                     bool move, bool rotate, bool keep, double value,
                                     t_dynamics_engine* engine)
    : TConstrain(coords, kind, index, move, rotate, keep, value, engine), TVisibleObject(),
      m_symbolSize(kNewSymbolSize), m_drawForces(false)
{
    m_objectKind = VO_KIND_CONSTRAINT;
    SetColourArray(kGreen, 4);
    TVisibleObject::SetIndex(index);
}

TVisibleConstrain::TVisibleConstrain(TSolidManager* solids, TGeometryManager* geometries,
                                     const XmlNode& node, const wxString& prefix,
                                     t_dynamics_engine* engine)
    : TConstrain(engine), TVisibleObject(node), m_symbolSize(kFileSymbolSize), m_drawForces(false)
{
    m_objectKind = VO_KIND_CONSTRAINT;
    SetActive(true);
    SetChanged(false);
    SetValidFlag(FromFile(node, solids, geometries, prefix));
    SetLoading(false);
}

TVisibleConstrain::~TVisibleConstrain()
{
    transmissionContacts.clear();
}

void TVisibleConstrain::SetName(const wxString& name)
{
    TConstrain::SetName(name);
    TVisibleObject::SetName(name);
}

void TVisibleConstrain::SetIndex(int index)
{
    TConstrain::SetIndex(index);
    TVisibleObject::SetIndex(index);
}

int TVisibleConstrain::GetIndex() const
{
    return TConstrain::GetIndex();
}

bool TVisibleConstrain::GoToFrame(double time, int frame)
{
    return TConstrain::GoToFrame(time, frame);
}

wxString TVisibleConstrain::GetName() const
{
    return GetDisplayName(false);
}

wxString TVisibleConstrain::GetStoredName() const
{
    return GetDisplayName(true);
}

bool TVisibleConstrain::GetPosition(double* xyz)
{
    TCoord* first = GetFirstCoord();
    if (!first || !xyz)
        return false;
    const std::optional<t_vector3> p = first->GetDisplayGlobalPosition();
    if (!p)
        return false;
    p->GetArray(xyz);
    return true;
}

void TVisibleConstrain::SetSize(double size)
{
    if (size > 0.0)
        m_symbolSize = size;
}

bool TVisibleConstrain::ToFile(XmlNode node, const wxString& prefix, bool snapshot)
{
    const bool ok = TConstrain::ToFile(node, prefix);
    if (!ok || !node)
        return ok;
    node.AddAttribute("VCT_SIZE", std::string(DoubleToString(m_symbolSize).utf8_str()));
    node.AddAttribute("VCT_FORCE", m_drawForces ? "1" : "0");
    return TVisibleObject::ToFile(node, snapshot);
}

bool TVisibleConstrain::FromFile(const XmlNode& node, TSolidManager* solids,
                                 TGeometryManager* geometries, const wxString& prefix)
{
    const bool ok = TConstrain::FromFile(node, solids, geometries, prefix);
    if (ok && node)
    {
        if (const std::string* size = node.FindAttribute("VCT_SIZE"))
            SetSize(CStrToDouble(size->c_str(), m_symbolSize));
        if (const std::string* force = node.FindAttribute("VCT_FORCE"))
            m_drawForces = CStrToInt(force->c_str(), m_drawForces ? 1 : 0) != 0;
        // The stored display name is the constraint's name.
        TVisibleObject::SetName(GetConstrainName());
    }
    return ok;
}
