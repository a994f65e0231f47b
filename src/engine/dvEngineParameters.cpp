// The generic engine's parameter list with its node and settings file, the
// material parameters and the constraint parameter tables.
#include "engine/dvDynamicsEngine.h"
#include "objects/dvValueBounds.h"
#include "objects/dvValueLimits.h"

#include "dyna_system/dyna_world.h"
#include "math/num_text.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvMaterial.h"
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"
#include "shape/height_map_terrain.h"
#include "GLCanvas/dvVisibleConstrain.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <cmath>
#include <string>

namespace {

constexpr int kBaseParameterCount = 6;
constexpr int kGenericMaterialCount = 8;

// The position in this table is the parameter index that GetParameter, SetParameter,
// GetParameterRefusal and GetCollisionParameters go by. Settings keys carry that index and not the
// name, so reordering would make existing settings files load into other parameters.
const char* const kBaseParameterNames[kBaseParameterCount] = {
    "gx (m/s/s)", "gy (m/s/s)", "gz (m/s/s)", "Time step (s)", "Use collision", "Collide body joint",
};

// Indexed by material parameter, which GetMaterialParamField passes on unchanged as the t_material
// field number, so the order has to follow that numbering. Density must stay first: it is the one
// entry left when collision is off.
const char* const kMaterialNames[kGenericMaterialCount] = {
    "Density",     "Static Friction", "Dynamic Friction",  "Viscous Friction",
    "Rolling Friction", "Restitution", "Young coefficient", "Poisson coefficient",
};

std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

bool IsDiscreteKind(int kind)
{
    // Relies on the enum order: each kind from the linear spring to the constant torque counts as
    // discrete, so a kind inserted between them would be accepted here too. The two PID kinds are
    // tested by themselves.
    return (kind >= CT_DISCRETE_LINEAR_SPRING && kind <= CT_CONSTANT_TORQUE) || kind == CT_LINEAR_PID ||
           kind == CT_ANGULAR_PID;
}

// Display names of the discrete kinds' parameters, by kind and index.
const char* DiscreteParamName(int kind, int index)
{
    // The order is the one SpringParamsOf reads: 0 stiffness, 1 damping, 2 rest length, 3 and 4
    // the law codes, 5 the limit at which the spring switches off. kx and kv therefore select a
    // law and are not physical constants.
    static const char* const spring[] = {"K", "C", "Init Length", "kx", "kv", "Max Force"};
    // Angles are in degrees, so K is torque per degree under the plain K*a law: K = 2, Init angle
    // = 30 and a measured 45 give 2 * 15 = 30.
    static const char* const angular[] = {"K", "C", "Init angle", "ka", "kw", "Max Torque"};
    static const char* const amplitude[] = {"Amplitude"};
    static const char* const force[] = {"Fx", "Fy", "Fz"};
    static const char* const torque[] = {"Tx", "Ty", "Tz"};
    // PidGains reads indices 0 to 4 in this order. A maximum of 0 or less means no limit;
    // otherwise the controller switches itself off when its output reaches it.
    static const char* const linearPid[] = {"Kp", "Ki", "Kd", "Max Force", "Target Value", "Input"};
    static const char* const angularPid[] = {"Kp", "Ki", "Kd", "Max Torque", "Target Value", "Input"};
    const char* const* names = nullptr;
    int count = 0;
    switch (kind)
    {
    case CT_DISCRETE_LINEAR_SPRING: names = spring; count = 6; break;
    case CT_DISCRETE_ANGULAR_SPRING: names = angular; count = 6; break;
    case CT_FOLLOWING_FORCE:
    case CT_FOLLOWING_TORQUE: names = amplitude; count = 1; break;
    case CT_CONSTANT_FORCE: names = force; count = 3; break;
    case CT_CONSTANT_TORQUE: names = torque; count = 3; break;
    case CT_LINEAR_PID: names = linearPid; count = 6; break;
    case CT_ANGULAR_PID: names = angularPid; count = 6; break;
    default: break;
    }
    if (!names || index < 0 || index >= count)
        return nullptr;
    return names[index];
}

// Material parameter `index` of a geometry or the terrain := *value, with the density
// that follows; false for a value of another shape or one the model file's bound refuses
// (a value set here is one a save reads back).
template <class Holder>
bool SetMaterialParamOf(const t_dynamics_engine& engine, int index, int count, int type, const void* value,
                        Holder* holder)
{
    // The refusal text is also non-empty for an index that is no material parameter, so this test
    // guarantees a valid field number for Set below.
    if (!holder || !value || count != 1 || type != ENGINE_PARAM_DOUBLE ||
        !engine.GetMaterialParamRefusal(index, *static_cast<const double*>(value)).empty())
        return false;
    const t_material* current = holder->GetMaterial();
    if (!current)
        return false;
    t_material m = *current;
    m.Set(engine.GetMaterialParamField(index), *static_cast<const double*>(value));
    holder->SetMaterial(&m);
    holder->SetDensity(m.GetDensity());
    return true;
}

} // namespace

// --- parameter list -------------------------------------------------------------------

int t_dynamics_engine::GetParameterCount() const { return m_parameterCount; }

wxString t_dynamics_engine::MakeKey(int index) const
{
    // A short name "My Engine" and index 3 give "My_Engine_[3]". ToFile uses the key as an
    // attribute name, which cannot contain a space. A change to this form leaves the attributes of
    // existing settings files unfound, and FromFile then keeps the current values with a warning.
    wxString key = GetShortName() + wxString::Format("_[%d]", index);
    key.Replace(" ", "_");
    return key;
}

wxString t_dynamics_engine::GetParameterKey(int index) const { return MakeKey(index); }

wxString t_dynamics_engine::GetParameterName(int index) const
{
    if (index < 0 || index >= GetParameterCount())
        return wxString();
    if (index < kBaseParameterCount)
        return wxGetTranslation(kBaseParameterNames[index]);
    return _("???");
}

void* t_dynamics_engine::GetParameter(int index, int* count, int* type)
{
    if (count)
        *count = 0;
    if (type)
        *type = -1;
    if (index < 0 || index >= GetParameterCount())
        return nullptr;
    // The result points at the live member. Writing through it skips the limits in SetParameter
    // and, for the time step, the update of m_world, so changes belong in SetParameter.
    void* value = nullptr;
    int t = -1;
    switch (index)
    {
    case 0:
    case 1:
    case 2: value = &m_gravity[index]; t = ENGINE_PARAM_DOUBLE; break;
    case 3: value = &m_timeStep; t = ENGINE_PARAM_DOUBLE; break;
    case 4: value = &m_useCollision; t = ENGINE_PARAM_BOOL; break;
    case 5: value = &m_collideBodyJoint; t = ENGINE_PARAM_BOOL; break;
    default: break;
    }
    if (count)
        *count = 1;
    if (type)
        *type = t;
    return value;
}

bool t_dynamics_engine::SetParameter(int index, int count, int type, const void* value)
{
    if (index < 0 || index >= GetParameterCount())
        return false;
    // True means the index exists, not that something was stored: a null value, a count other than
    // 1 or a type that fits no branch below leaves the parameters untouched and still returns
    // true.
    if (!value || count != 1)
        return true;
    // Refuses before anything is written, so a bad number leaves the old value in force. Only the
    // doubles, indices 0 to 3, are checked.
    if (index <= 3 && type == ENGINE_PARAM_DOUBLE &&
        !GetParameterRefusal(index, *static_cast<const double*>(value)).empty())
        return false;
    if (index <= 2 && type == ENGINE_PARAM_DOUBLE)
    {
        m_gravity[index] = *static_cast<const double*>(value);
    }
    else if (index == 3 && type == ENGINE_PARAM_DOUBLE)
    {
        const double dt = *static_cast<const double*>(value);
        {
            m_timeStep = dt;
            // The world takes steps per second: a time step of 0.01 s becomes 100. The division
            // comes after the refusal check, which has already kept dt at kMinTimeStep or above.
            // While there is no world only m_timeStep is stored.
            if (m_world)
                m_world->SetFrequency(1.0 / dt, false);
        }
    }
    else if (index == 4 && type == ENGINE_PARAM_BOOL)
    {
        m_useCollision = *static_cast<const bool*>(value);
    }
    else if (index == 5 && type == ENGINE_PARAM_BOOL)
    {
        m_collideBodyJoint = *static_cast<const bool*>(value);
    }
    return true;
}

wxString t_dynamics_engine::GetParameterRefusal(int index, double value) const
{
    // Gravity and time step go straight into the integrator: an overflow there
    // ends the process inside ODE.
    if (index >= 0 && index <= 2 && !value_limits::IsWithin(value, value_limits::kMaxGravity))
        return wxString::Format(_("a gravity component must be a finite number within +-%g m/s2"),
                                value_limits::kMaxGravity);
    if (index == 3 && !(std::isfinite(value) && value >= value_limits::kMinTimeStep &&
                        value <= value_limits::kMaxTimeStep))
        return wxString::Format(_("the time step must be a number from %g to %g s"), value_limits::kMinTimeStep,
                                value_limits::kMaxTimeStep);
    // An empty text means accepted; this includes the two switches, which have no limits.
    return wxString();
}

int t_dynamics_engine::FindParameter(const wxString& key, int* count, int* type)
{
    if (count)
        *count = 0;
    if (type)
        *type = -1;
    if (key.empty())
        return -1;
    const int n = GetParameterCount();
    for (int i = 0; i < n; ++i)
    {
        if (GetParameterKey(i) == key)
        {
            // Called only for its side results, the count and type of the match; they stay 0 and
            // -1 when no key matches.
            GetParameter(i, count, type);
            return i;
        }
    }
    return -1;
}

bool t_dynamics_engine::SetParameterByName(const wxString& key, int count, int type, const void* value)
{
    const int index = FindParameter(key, nullptr, nullptr);
    if (index < 0)
        return false;
    return SetParameter(index, count, type, value);
}

int t_dynamics_engine::GetParameterEnumCount(int) const { return 0; }
wxString t_dynamics_engine::GetParameterEnumLabel(int, int) const { return wxString(); }

int t_dynamics_engine::GetCollisionParameters(std::vector<int>& list) const
{
    list.clear();
    list.push_back(4);
    list.push_back(5);
    return static_cast<int>(list.size());
}

// --- engine node and settings file --------------------------------------------------------

bool t_dynamics_engine::ToFile(XmlNode node, bool)
{
    if (!node)
        return false;
    // FromFile does not read ENGINE_ID or ENGINE_NAME back, only AUTO_HIDE and the parameter keys.
    node.AddAttribute("ENGINE_ID", Utf8(IntToString(m_engineId)));
    node.AddAttribute("ENGINE_NAME", Utf8(GetName()));
    node.AddAttribute("AUTO_HIDE", Utf8(IntToString(m_autoHide ? 1 : 0)));
    const int n = GetParameterCount();
    for (int i = 0; i < n; ++i)
    {
        int count = 0;
        int type = -1;
        void* value = GetParameter(i, &count, &type);
        if (!value)
            continue;
        wxString text;
        switch (type)
        {
        case ENGINE_PARAM_BOOL: text = IntToString(*static_cast<bool*>(value) ? 1 : 0); break;
        case ENGINE_PARAM_INT:
        case ENGINE_PARAM_ENUM: text = IntToString(*static_cast<int*>(value)); break;
        case ENGINE_PARAM_DOUBLE: text = DoubleToString(*static_cast<double*>(value)); break;
        default: continue;
        }
        node.AddAttribute(Utf8(GetParameterKey(i)), Utf8(text));
    }
    return true;
}

bool t_dynamics_engine::FromFile(const XmlNode& node)
{
    if (!node)
        return false;
    const std::string* autoHide = node.FindAttribute("AUTO_HIDE");
    // A node without AUTO_HIDE turns the setting off rather than keeping the current one, unlike
    // the parameters below.
    m_autoHide = (autoHide ? CStrToInt(autoHide->c_str(), 0) : 0) != 0;
    const int n = GetParameterCount();
    for (int i = 0; i < n; ++i)
    {
        int count = 0;
        int type = -1;
        void* value = GetParameter(i, &count, &type);
        const wxString key = GetParameterKey(i);
        const std::string* attribute = node.FindAttribute(Utf8(key));
        // A missing attribute is not an error: the parameter keeps the value it has now, loading
        // goes on and the function still returns true.
        if (!attribute)
        {
            LogWarning(wxString(_("Error reading ")) + key + _(" property. Use default value"));
            m_warningFlag = false;
            continue;
        }
        if (!value)
            continue;
        const char* text = attribute->c_str();
        switch (type)
        {
        case ENGINE_PARAM_BOOL:
        {
            const bool read = CStrToInt(text, *static_cast<bool*>(value) ? 1 : 0) != 0;
            SetParameter(i, count, type, &read);
            break;
        }
        case ENGINE_PARAM_INT:
        case ENGINE_PARAM_ENUM:
        {
            const int read = CStrToInt(text, *static_cast<int*>(value));
            SetParameter(i, count, type, &read);
            break;
        }
        case ENGINE_PARAM_DOUBLE:
        {
            const double read = CStrToDouble(text, *static_cast<double*>(value));
            // SetParameter would refuse the same number silently; asking first lets the warning
            // name the node, line, key and reason, with the text cut to 40 characters.
            const wxString refusal = GetParameterRefusal(i, read);
            if (!refusal.empty())
            {
                LogWarning(wxString::Format(_("%s at line %d: %s=\"%s\" refused (%s); %s is used"),
                                            wxString::FromUTF8(node.GetName()), node.GetLine(), key,
                                            wxString::FromUTF8(text).Left(40), refusal,
                                            DoubleToString(*static_cast<double*>(value))));
                break;
            }
            // Goes through SetParameter, not the pointer, so that a loaded time step also reaches
            // the world's frequency.
            SetParameter(i, count, type, &read);
            break;
        }
        default: break;
        }
    }
    return true;
}

wxString t_dynamics_engine::GetSettingsFileName(const wxString& folder) const
{
    // Spaces in the short name stay, unlike in MakeKey, so "My Engine" gives "My Engine.xml".
    // Engines with the same short name share one file per folder.
    return folder + wxFileName::GetPathSeparator() + GetShortName() + ".xml";
}

bool t_dynamics_engine::SaveSettings(const wxString& folder)
{
    if (folder.empty())
        return false;
    XmlNode root = XmlNode::CreateRoot("drx");
    root.AddAttribute("version", "0.81");
    root.AddAttribute("creator", "Dravix");
    // This tag and the root name "drx" must match, letter for letter, the strings LoadSettings
    // looks up.
    XmlNode child = root.AddChild("SYS_PARAMTERS");
    ToFile(child, false);
    XmlWriteOptions options;
    options.encoding = XmlEncoding::Utf8;
    return XmlWriteFile(root, Utf8(GetSettingsFileName(folder)), options) == XmlWriteError::None;
}

bool t_dynamics_engine::LoadSettings(const wxString& folder)
{
    if (folder.empty())
        return false;
    const wxString path = GetSettingsFileName(folder);
    if (!wxFileName::FileExists(path))
        return false;
    XmlDocument document = XmlParseFile(Utf8(path));
    if (!document.Ok())
        return false;
    XmlNode root = document.Root();
    // Each check returns before FromFile runs, so a missing, unreadable or foreign file leaves the
    // parameters as they were. The version attribute is not looked at.
    if (!root || root.GetName() != "drx")
        return false;
    XmlNode child = root.GetChild("SYS_PARAMTERS");
    if (!child)
        return false;
    return FromFile(child);
}

// --- material parameters -------------------------------------------------------------------

int t_dynamics_engine::GetMaterialParamCount() const
{
    // Without collision only index 0, Density, is offered. The name, field and key lookups below
    // use this count, so the friction values and restitution then have no name, read as 0 and
    // refuse new values.
    return GetUseCollision() ? kGenericMaterialCount : 1;
}

wxString t_dynamics_engine::GetMaterialParamName(int index) const
{
    if (index < 0 || index >= GetMaterialParamCount() || index >= kGenericMaterialCount)
        return wxString();
    return wxGetTranslation(kMaterialNames[index]);
}

wxString t_dynamics_engine::GetMaterialParamKey(int index) const
{
    return wxString::Format("MATERIAL_PARAM_%d", index);
}

int t_dynamics_engine::GetMaterialParamField(int index) const
{
    // Parameter index and field number are the same; -1 marks an index that is out of range at
    // present, for example 1 while collision is off.
    return index >= 0 && index < GetMaterialParamCount() && index < t_material::COUNT ? index : -1;
}

wxString t_dynamics_engine::GetMaterialParamRefusal(int index, double value) const
{
    const int field = GetMaterialParamField(index);
    if (field < 0)
        return _("not a material parameter");
    const value_bounds::Bound& bound = value_bounds::OfMaterial(field);
    return value_bounds::Accepts(bound, value) ? wxString() : value_bounds::Describe(bound);
}

int t_dynamics_engine::FindMaterialParam(const wxString& key) const
{
    // GetMaterialParamKey has no range check, so the limit is applied here: with collision off
    // "MATERIAL_PARAM_0" is found, but "MATERIAL_PARAM_1" gives -1.
    const int n = GetMaterialParamCount();
    for (int i = 0; i < n; ++i)
        if (GetMaterialParamKey(i) == key)
            return i;
    return -1;
}

namespace {

// Snapshot the material getters hand out; the caller reads it at once.
thread_local double g_materialValue = 0.0;

// The field of a material (of a body or the terrain, either may have none) as one double.
double* MaterialFieldPtr(const t_material* m, int field, int* count, int* type)
{
    if (count)
        *count = 0;
    if (type)
        *type = -1;
    if (!m || field < 0)
        return nullptr;
    if (count)
        *count = 1;
    if (type)
        *type = ENGINE_PARAM_DOUBLE;
    // The getters on one thread share this one double: a second call, for a body or the terrain,
    // overwrites the first result, and writing through the pointer does not change the material.
    // Copy the number before asking again.
    g_materialValue = m->Get(field);
    return &g_materialValue;
}

} // namespace

double* t_dynamics_engine::GetGeometryMaterialParamPtr(int index, int* count, int* type, TGeometry* body)
{
    return MaterialFieldPtr(body ? body->GetMaterial() : nullptr, GetMaterialParamField(index), count, type);
}

double* t_dynamics_engine::GetTerrainMaterialParamPtr(int index, int* count, int* type,
                                                      HeightMapTerrain* terrain)
{
    return MaterialFieldPtr(terrain ? terrain->GetMaterial() : nullptr, GetMaterialParamField(index), count, type);
}

double t_dynamics_engine::GetGeometryMaterialParam(int index, TGeometry* body)
{
    int count = 0;
    int type = -1;
    const double* value = GetGeometryMaterialParamPtr(index, &count, &type, body);
    // 0.0 also stands for no body, no material or an index without a field, so it cannot be told
    // apart from a stored zero; GetGeometryMaterialParamPtr can tell, by returning null.
    return (value && count == 1 && type == ENGINE_PARAM_DOUBLE) ? *value : 0.0;
}

double t_dynamics_engine::GetTerrainMaterialParam(int index, HeightMapTerrain* terrain)
{
    int count = 0;
    int type = -1;
    const double* value = GetTerrainMaterialParamPtr(index, &count, &type, terrain);
    return (value && count == 1 && type == ENGINE_PARAM_DOUBLE) ? *value : 0.0;
}

bool t_dynamics_engine::SetGeometryMaterialParamPtr(int index, int count, int type, const void* value,
                                                    TGeometry* body)
{
    return SetMaterialParamOf(*this, index, count, type, value, body);
}

bool t_dynamics_engine::SetTerrainMaterialParamPtr(int index, int count, int type, const void* value,
                                                   HeightMapTerrain* terrain)
{
    return SetMaterialParamOf(*this, index, count, type, value, terrain);
}

bool t_dynamics_engine::SetGeometryMaterialParam(int index, double value, TGeometry* body)
{
    return SetGeometryMaterialParamPtr(index, 1, ENGINE_PARAM_DOUBLE, &value, body);
}

bool t_dynamics_engine::SetTerrainMaterialParam(int index, double value, HeightMapTerrain* terrain)
{
    return SetTerrainMaterialParamPtr(index, 1, ENGINE_PARAM_DOUBLE, &value, terrain);
}

// --- constraint parameters ---------------------------------------------------------------

int t_dynamics_engine::GetConstraintParamCount(TConstrain* c)
{
    // A null constraint or one of another kind counts as having no parameters, which is also what
    // makes SetConstraintParam and FindConstraintParam turn it down.
    if (!c || !IsDiscreteKind(c->GetType()))
        return 0;
    return c->GetParamCount();
}

void* t_dynamics_engine::GetConstraintParamPtr(TConstrain* c, int index, int* count, int* type)
{
    if (count)
        *count = 0;
    if (type)
        *type = -1;
    // Only negative indices are caught here; the upper end is left to GetParam, and a null result
    // from it sets the count back to 0 below.
    if (!c || index < 0 || !IsDiscreteKind(c->GetType()))
        return nullptr;
    if (count)
        *count = 1;
    int t = -1;
    void* value = c->GetParam(index, &t, nullptr);
    if (type)
        *type = t;
    if (!value && count)
        *count = 0;
    return value;
}

wxString t_dynamics_engine::GetConstraintParamName(TConstrain* c, int index)
{
    if (!c)
        return wxString();
    const char* name = DiscreteParamName(c->GetType(), index);
    return name ? wxGetTranslation(name) : wxString();
}

wxString t_dynamics_engine::GetConstraintParamKey(TConstrain* c, int index) const
{
    if (!c)
        return wxString();
    // Spaces are kept here: a display name "Spring 1" gives "CT_Spring 1_[0]" for index 0. Two
    // constraints with equal display names yield equal keys, so FindConstraintParam searches only
    // within the constraint it is given.
    return wxString("CT_") + c->GetDisplayName() + wxString::Format("_[%d]", index);
}

int t_dynamics_engine::FindConstraintParam(TConstrain* c, const wxString& key)
{
    if (!c || key.empty())
        return -1;
    const int n = GetConstraintParamCount(c);
    for (int i = 0; i < n; ++i)
        if (GetConstraintParamKey(c, i) == key)
            return i;
    return -1;
}

bool t_dynamics_engine::SetConstraintParam(TConstrain* c, int index, int, int type, const void* value)
{
    if (!c || !value || index < 0 || index >= GetConstraintParamCount(c))
        return false;
    const wxString name = GetConstraintParamName(c, index);
    bool vp = false;
    // Reads the parameter's flag first, because SetParam takes it as an argument; this way a
    // change of value hands the flag back as it was.
    c->GetParam(index, nullptr, &vp);
    c->SetParam(index, type, value, name, vp);
    // Goes through the whole constraint list, not just c; UpdateConstraint does nothing in this
    // class.
    UpdateAllConstraints();
    return true;
}

int t_dynamics_engine::UpdateAllConstraints()
{
    if (!m_constraints)
        return 0;
    const int n = m_constraints->GetCount();
    for (int i = 0; i < n; ++i)
        if (TConstrain* c = m_constraints->GetConstrain(i))
            UpdateConstraint(c);
    return n;
}

void t_dynamics_engine::UpdateConstraint(TConstrain*) {}

int t_dynamics_engine::GetControlLawCount(TConstrain* c, int param) const
{
    if (!c)
        return 0;
    const int kind = c->GetType();
    if ((kind == CT_DISCRETE_LINEAR_SPRING || kind == CT_DISCRETE_ANGULAR_SPRING) && (param == 3 || param == 4))
        return 4;
    return 0;
}

wxString t_dynamics_engine::GetControlLawName(TConstrain* c, int param, int law) const
{
    if (!c || law < 0 || law > 3)
        return wxString();
    // The order must match the codes in ApplyLaw, where d is the deviation from the rest length.
    // With K = 10 and d = 2 the laws 0 to 3 give 20, 40, 5 and 2.5. Both quotient laws give 0 when
    // d is 0.
    static const char* const linearStiffness[] = {"K*d", "K*d\u00b2", "K/d", "K/d\u00b2"};
    static const char* const linearDamping[] = {"C*v", "C*v\u00b2", "C/v", "C/v\u00b2"};
    static const char* const angularStiffness[] = {"K*a", "K*a\u00b2", "K/a", "K/a\u00b2"};
    static const char* const angularDamping[] = {"C*w", "C*w\u00b2", "C/w", "C/w\u00b2"};
    const int kind = c->GetType();
    const char* const* table = nullptr;
    if (kind == CT_DISCRETE_LINEAR_SPRING)
        table = param == 3 ? linearStiffness : param == 4 ? linearDamping : nullptr;
    else if (kind == CT_DISCRETE_ANGULAR_SPRING)
        table = param == 3 ? angularStiffness : param == 4 ? angularDamping : nullptr;
    return table ? wxString::FromUTF8(table[law]) : wxString();
}

bool t_dynamics_engine::IsJointAvailable(int, int) const { return false; }

bool t_dynamics_engine::IsDiscreteConstraintAvailable(int kind, int coordCount) const
{
    if (coordCount <= 0)
        return false;
    switch (kind)
    {
    // A linear spring may run over more than two points: ApplyDiscreteLinearSpring takes its
    // directions from the first and last segments, so with four coords the force on coord 0 acts
    // along 0-1 and the one on coord 3 along 3-2.
    case CT_DISCRETE_LINEAR_SPRING: return coordCount > 1;
    case CT_DISCRETE_ANGULAR_SPRING: return coordCount == 2;
    case CT_FOLLOWING_FORCE:
    case CT_CONSTANT_FORCE:
    case CT_FOLLOWING_TORQUE:
    case CT_CONSTANT_TORQUE: return coordCount == 1;
    default: return false;
    }
}

bool t_dynamics_engine::IsConstraintAvailable(int kind, int coordCount) const
{
    if (coordCount <= 0)
        return false;
    // The PID kinds are settled here because the discrete switch answers false for them; they need
    // the two coords between which the distance or angle is measured. Remaining kinds go to that
    // switch, which also turns down those it does not list.
    if (kind == CT_LINEAR_PID || kind == CT_ANGULAR_PID)
        return coordCount == 2;
    return IsDiscreteConstraintAvailable(kind, coordCount);
}
