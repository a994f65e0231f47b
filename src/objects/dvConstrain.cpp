/*
 * Joins a dynamic solid to another object, or loads that solid alone, through an ordered list of
 * coordinate frames. Init picks the set-up for the kind, which may move or turn the solid or its
 * frame and fill the numbered parameters; the frames and the m_move, m_rotate and m_keep switches
 * must be in place before it runs. The engine's joint and feedback are held as handles, while a
 * condition formula can switch the constraint on and off and an input formula supplies a value. A
 * run appends force, torque, error and value rows to block-based series, which replay and the
 * model file read back by row number. Loading resolves the frames, runs Init, and then lays the
 * stored switches, parameters and formulas over what the set-up chose.
 */
#include "objects/dvConstrain.h"
#include "math/math_constants.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>

#include <wx/intl.h>
#include <wx/log.h>

#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "math/array3.h"
#include "dyna_system/t_state_trajectory.h"
#include "engine/dvDynamicsEngine.h"
#include "math/num_text.h"
#include "math/t_geo.h"
#include "math/t_quaternion.h"
#include "objects/dvCoord.h"
#include "objects/drawn_copy.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectLog.h"
#include "objects/dvSolid.h"
#include "objects/dvSolidManager.h"
#include "utils/dvParser.h"
#include "utils/mu_parser.h"

namespace
{
// One row of the table below. The name is kept untranslated and goes through wxGetTranslation when
// it is asked for, so a change of language needs no rebuilt table.
struct KindInfo
{
    int code;
    const char* name;
    int axes;
};

// Display names and axis counts of the kinds.
const KindInfo kKinds[] = {
    {CT_BALL, "Ball and socket", 3},
    {CT_HINGE, "Line hinge", 1},
    {CT_FIXED, "Rigid joint", 0},
    {CT_SLIDER, "Slider", 1},
    {CT_PISTON, "Piston", 2},
    {CT_UNIVERSAL, "Universal", 2},
    {CT_HINGE2, "Two Hinges", 2},
    {CT_PR, "Prismatic and Rotoide", 2},
    {CT_PU, "Prismatic Universal", 3},
    {CT_DOUBLE_BALL, "Double Ball and Socket", 1},
    {CT_DOUBLE_HINGE, "Double Hinge", 2},
    {CT_TRANSMISSION, "Transmission", 1},
    {CT_LINEAR_SPRING, "Linear Spring", 1},
    {CT_ANGULAR_SPRING, "Angular Spring", 1},
    {CT_ANGULAR_MOTOR, "Angular Motor", 3},
    {CT_LINEAR_MOTOR, "Linear Motor", 3},
    {CT_DISCRETE_LINEAR_SPRING, "Discrete Linear Spring", 0},
    {CT_DISCRETE_ANGULAR_SPRING, "Discrete Angular Spring", 0},
    {CT_FOLLOWING_FORCE, "Discrete following force", 0},
    {CT_CONSTANT_FORCE, "Discrete constant force", 0},
    {CT_FOLLOWING_TORQUE, "Discrete following torque", 0},
    {CT_CONSTANT_TORQUE, "Discrete constant torque", 0},
    {CT_ANGULAR_MOTOR_X, "Angular Motor X", 1},
    {CT_ANGULAR_MOTOR_Y, "Angular Motor Y", 1},
    {CT_ANGULAR_MOTOR_Z, "Angular Motor Z", 1},
    {CT_LINEAR_MOTOR_X, "Linear Motor X", 0},
    {CT_LINEAR_MOTOR_Y, "Linear Motor Y", 0},
    {CT_LINEAR_MOTOR_Z, "Linear Motor Z", 0},
    {CT_LINEAR_PID, "Discrete Linear PID", 0},
    {CT_ANGULAR_PID, "Discrete Angular PID", 0},
};

// A linear search, so the order of the table does not matter. The pointer refers to the static
// table and stays valid for the program's life; a code that is not listed gives null, which the
// callers turn into the name "Unknown" and an axis count of 0.
const KindInfo* FindKind(int code)
{
    for (const KindInfo& k : kKinds)
        if (k.code == code)
            return &k;
    return nullptr;
}

double Distance(const double* a, const double* b)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Evaluates a parser; false when it gives no result or fails. muParser must not be
// evaluated again after a failure (its byte code is left half built and the next
// evaluation crashes), so a failure marks the parser failed until a new text is set.
bool EvaluateFirst(mu::Parser* parser, double* first, bool& failed)
{
    if (!parser || failed)
        return false;
    try
    {
        int n = 0;
        // Eval hands back a pointer into the parser's own storage and the number of results, so
        // the value is copied out at once. A formula with several results, such as "1, 2", counts
        // only by its first, here 1.
        const double* results = parser->Eval(n);
        if (n < 1 || !results)
            return false;
        *first = results[0];
        return true;
    }
    catch (const mu::Parser::exception_type&)
    {
        failed = true;
        return false;
    }
}

// The caller owns the parser returned, which is never null. The failed flag is cleared first and
// set when either the definitions or the text are refused; EvaluateFirst then returns before it
// touches such a parser, so the two must share the same flag.
mu::Parser* NewDefinedParser(const wxString& expression, bool& failed)
{
    auto* parser = new mu::Parser();
    failed = false;
    try
    {
        mpDefineParser(parser);
        parser->SetExpr(std::string(expression.utf8_str()));
    }
    catch (const mu::Parser::exception_type&)
    {
        // A bad formula keeps its parser: the text stays as typed.
        failed = true;
    }
    return parser;
}


// Frame access in plain arrays; each is false (or null) for a missing frame or owner.
bool CoordWorldPosition(const TCoord* c, double* out)
{
    // On false the output array is left untouched, so callers must test the result before they use
    // the numbers.
    if (!c)
        return false;
    const std::optional<t_vector3> p = c->ComputeGlobalPosition();
    if (!p)
        return false;
    p->GetArray(out);
    return true;
}

bool CoordWorldXAxis(const TCoord* c, double* out)
{
    if (!c)
        return false;
    c->GetGlobalXAxis().GetArray(out);
    return true;
}

bool CoordWorldZAxis(const TCoord* c, double* out)
{
    if (!c)
        return false;
    c->GetGlobalZAxis().GetArray(out);
    return true;
}

TGeometry* CoordOwner(const TCoord* c)
{
    return c ? c->GetOwner() : nullptr;
}

int CoordId(const TCoord* c)
{
    return c ? c->GetId() : -1;
}

// The owner when it is a dynamic solid.
TSolid* CoordSolidOwner(const TCoord* c)
{
    // Both tests are needed: the dynamic flag turns away fixed objects, and the cast gives null
    // for a dynamic object that is not a TSolid. GetFirstSolid rests on this, so a null from it
    // can mean no frame, no owner or an owner of the wrong sort.
    TGeometry* owner = CoordOwner(c);
    if (!owner || !owner->IsDynamic())
        return nullptr;
    return dynamic_cast<TSolid*>(owner);
}

TGeometry* FindSolidById(TSolidManager* solids, int id)
{
    TVisibleSolid* solid = solids->GetObject(solids->GetSolidIndexById(id));
    return solid ? static_cast<TSolid*>(solid) : nullptr;
}

TGeometry* FindGeometryById(TGeometryManager* geometries, int id)
{
    TVisibleGeometry* entry = geometries->GetGeometryById(id);
    return entry ? entry->GetGeometry() : nullptr;
}
} // namespace

wxString GetConstrainTypeName(int kind)
{
    const KindInfo* k = FindKind(kind);
    return k ? wxGetTranslation(k->name) : wxGetTranslation("Unknown");
}

// --- construction -----------------------------------------------------------------

TConstrain::TConstrain(t_dynamics_engine* engine)
{
    m_engine = engine;
    SetDefaults();
}

// The switches are stored before Init because the placement reads them: m_keep leaves everything
// where it stands, m_move and m_rotate choose between shifting the solid and shifting its frame.
// The result of Init is kept in m_valid, since a constructor cannot return it; callers ask
// IsValid.
TConstrain::TConstrain(const std::vector<TCoord*>& coords, int kind, int index, bool move,
                       bool rotate, bool keep, double value, t_dynamics_engine* engine)
{
    m_engine = engine;
    SetDefaults();
    m_coords = coords;
    m_index = index;
    m_rotate = rotate;
    m_move = move;
    m_keep = keep;
    m_active = true;
    m_valid = Init(kind, value, true);
}

// The index stays -1 after loading, as FromFile does not read one. It has to be given with
// SetIndex before recorded rows are written or read, because their node is named after it.
TConstrain::TConstrain(TSolidManager* solids, TGeometryManager* geometries, const XmlNode& node,
                       const wxString& prefix, t_dynamics_engine* engine)
{
    m_engine = engine;
    SetDefaults();
    m_active = true;
    m_valid = FromFile(node, solids, geometries, prefix);
    m_loading = false;
}

// The order matters. ReleaseJoint still needs the engine pointer and the feedback handle, and the
// solid is found through the first frame, so the frames are cleared after the solid has dropped
// its pointer to this constraint. The frames themselves belong to their objects and are not
// deleted.
TConstrain::~TConstrain()
{
    ReleaseSeries();
    SetFormula(wxString());
    delete m_inputParser;
    m_inputParser = nullptr;
    ReleaseJoint();
    if (TSolid* solid = GetFirstSolid())
        solid->RemoveConstraint(this);
    m_coords.clear();
    m_controlState.clear();
}

// The constructors run this before anything else. It deletes both parsers, so their pointers must
// already be null or own a parser when it is called. The joint and feedback handles are simply
// forgotten, not released: on a constraint that holds a joint, ReleaseJoint has to come first.
void TConstrain::SetDefaults()
{
    m_controlState.clear();
    m_type = 0;
    m_index = -1;
    m_move = true;
    m_rotate = false;
    m_keep = false;
    m_active = false;
    m_valid = false;
    m_name.clear();
    m_loading = false;
    m_error = 0.0;
    m_changed = false;
    delete m_conditionParser;
    m_conditionParser = nullptr;
    delete m_inputParser;
    m_inputParser = nullptr;
    m_formula.clear();
    m_inputFormula.clear();
    m_joint = nullptr;
    m_feedback = nullptr;
    m_ownsFeedback = false;
    m_paramCount = CT_MAX_PARAMS;
    m_recordValue = m_recordForce = m_recordTorque = m_recordError = true;
    m_activeFlag = true;
    m_conditionFlag = true;
    m_jointValues.clear();
    m_anchor[0] = m_anchor[1] = m_anchor[2] = 0.0;
    m_inputValue = 0.0;
    ClearParams();
    // As ResetState: the series take room as a run records rows.
    ClearRunState();
    ClearData();
}

// --- frames and objects -------------------------------------------------------------

TCoord* TConstrain::GetFirstCoord() const
{
    return m_coords.empty() ? nullptr : m_coords.front();
}

// With a single frame this is null rather than that same frame, which is how the rest of the class
// tells a one-frame constraint from one that joins two objects. With three or more frames the
// middle ones are skipped.
TCoord* TConstrain::GetLastCoord() const
{
    return m_coords.size() >= 2 ? m_coords.back() : nullptr;
}

TCoord* TConstrain::GetCoord(int i) const
{
    if (i < 0 || i >= static_cast<int>(m_coords.size()))
        return nullptr;
    return m_coords[static_cast<size_t>(i)];
}

int TConstrain::GetCoordCount() const
{
    return static_cast<int>(m_coords.size());
}

// Follows the path through the frames in list order. Frames at (0,0,0), (3,0,0) and (3,4,0) give 3
// + 4 = 7, while CurrentDistance, which uses the first and last alone, gives 5. A stretch with an
// end that has no world position adds nothing.
double TConstrain::GetLength() const
{
    double length = 0.0;
    for (size_t i = 1; i < m_coords.size(); ++i)
    {
        double a[3], b[3];
        if (CoordWorldPosition(m_coords[i - 1], a) && CoordWorldPosition(m_coords[i], b))
            length += Distance(a, b);
    }
    return length;
}

int TConstrain::GetIndex() const
{
    return m_index;
}

bool TConstrain::HasCoord(const TCoord* coord) const
{
    if (!coord)
        return false;
    for (const TCoord* c : m_coords)
        if (c == coord)
            return true;
    return false;
}

bool TConstrain::IsValid() const
{
    return m_valid;
}

TSolid* TConstrain::GetFirstSolid() const
{
    return CoordSolidOwner(GetFirstCoord());
}

TGeometry* TConstrain::GetSecondObject() const
{
    TCoord* last = GetLastCoord();
    return last ? CoordOwner(last) : nullptr;
}

void TConstrain::CopyAnchor(const double* point)
{
    if (!point)
        return;
    m_anchor[0] = point[0];
    m_anchor[1] = point[1];
    m_anchor[2] = point[2];
}

const double* TConstrain::GetAnchor() const
{
    return m_anchor;
}

// --- identity and state ---------------------------------------------------------------

void TConstrain::SetActive(bool active)
{
    // The changed mark is set on a real switch alone, so a condition formula that gives the same
    // answer at every evaluation does not keep marking the constraint as changed.
    if (active == m_active)
        return;
    m_active = active;
    m_changed = true;
}

bool TConstrain::IsActive() const
{
    return m_active;
}

bool TConstrain::ReinitIfActive()
{
    if (!m_active)
        return true;
    return Reinit();
}

bool TConstrain::Reinit()
{
    // A connected object moved: the placement is redone, but the parameters the
    // user set (a spring's Kd, a PID's gains) stay as they were.
    const int count = m_paramCount;
    constrain_data saved[CT_MAX_PARAMS];
    for (int i = 0; i < count; ++i)
        saved[i] = m_params[i];
    // For the springs and controllers this writes default parameters over the user's, which is why
    // they were saved above. Passing attach as false keeps the constraint from being added to its
    // solid a second time.
    const bool ok = Init(m_type, 0.0, false);
    // The values go back only if the set-up kept the same count, as otherwise a slot could mean
    // something else. A linear spring set up at distance 2 and now at 3 gets Length 3 from Init
    // and then its old Length 2 again, while m_value stays at the new reading 3.
    if (count > 0 && count == m_paramCount)
        for (int i = 0; i < count; ++i)
            m_params[i] = saved[i];
    return ok;
}

void TConstrain::SetName(const wxString& name)
{
    m_name = name;
}

// The index counts from 0 and is shown from 1, so index 0 reads " #1". A name given by the user
// replaces the kind's translated name but still gets the number unless it is left out on request.
wxString TConstrain::GetDisplayName(bool withoutIndex) const
{
    wxString text = m_name.empty() ? GetConstrainTypeName(m_type) : m_name;
    if (!withoutIndex)
        text.Append(" #").Append(IntToString(m_index + 1)); // no formatting pass: one per constraint
    return text;
}

void TConstrain::SetIndex(int index)
{
    m_index = index;
}

bool TConstrain::IsJoint() const
{
    return m_type >= 1 && m_type <= 12;
}

int TConstrain::GetAxisCount() const
{
    const KindInfo* k = FindKind(m_type);
    return k ? k->axes : 0;
}

bool TConstrain::IsChanged() const
{
    return m_changed;
}

void TConstrain::SetChanged(bool changed)
{
    m_changed = changed;
}

// --- readouts and switches -------------------------------------------------------------

void TConstrain::GetForce(double& x, double& y, double& z) const
{
    // While a DrawnCopyScope is active the reader gets the copy last taken by TakeDrawn, not the
    // live force. A picture therefore shows one consistent set of values even if the live ones
    // have moved on.
    GetVector3(DrawnCopyScope::Active() ? m_drawnForce : m_force, x, y, z);
}
void TConstrain::GetTorque(double& x, double& y, double& z) const
{
    GetVector3(DrawnCopyScope::Active() ? m_drawnForce + 3 : m_torque, x, y, z);
}
// First half of the hand-over to drawing: live values go to the published copy here, and TakeDrawn
// moves that copy to the one the getters read. Both copies hold six numbers, the force at 0 to 2
// and the torque at 3 to 5, which is why GetTorque starts at offset 3.
void TConstrain::PublishDrawn()
{
    std::copy(m_force, m_force + 3, m_publishedForce);
    std::copy(m_torque, m_torque + 3, m_publishedForce + 3);
}
void TConstrain::TakeDrawn() { std::copy(m_publishedForce, m_publishedForce + 6, m_drawnForce); }
void TConstrain::SetForce(double x, double y, double z) { SetVector3(m_force, x, y, z); }
void TConstrain::SetTorque(double x, double y, double z) { SetVector3(m_torque, x, y, z); }

double TConstrain::GetError() const { return m_error; }
void TConstrain::SetError(double error) { m_error = error; }
double TConstrain::GetValue() const { return m_value; }
void TConstrain::SetValue(double value) { m_value = value; }
bool TConstrain::GetRecordValue() const { return m_recordValue; }
bool TConstrain::GetRecordError() const { return m_recordError; }
bool TConstrain::GetRecordForce() const { return m_recordForce; }
bool TConstrain::GetRecordTorque() const { return m_recordTorque; }
bool TConstrain::GetActiveFlag() const { return m_activeFlag; }
bool TConstrain::GetConditionFlag() const { return m_conditionFlag; }
void TConstrain::SetRecordForce(bool on) { m_recordForce = on; }
void TConstrain::SetRecordTorque(bool on) { m_recordTorque = on; }
void TConstrain::SetRecordError(bool on) { m_recordError = on; }
void TConstrain::SetRecordValue(bool on) { m_recordValue = on; }
void TConstrain::SetActiveFlag(bool on) { m_activeFlag = on; }
void TConstrain::SetConditionFlag(bool on) { m_conditionFlag = on; }

void TConstrain::SetRecordSwitches(bool value, bool force, bool torque, bool error)
{
    m_recordValue = value;
    m_recordForce = force;
    m_recordTorque = torque;
    m_recordError = error;
}

// --- engine handles ----------------------------------------------------------------------

void TConstrain::SetJoint(void* joint, void* feedback, bool ownsFeedback)
{
    m_joint = joint;
    m_feedback = feedback;
    m_ownsFeedback = ownsFeedback;
}

void* TConstrain::GetJoint() const { return m_joint; }
void* TConstrain::GetJointFeedback() const { return m_feedback; }

// The engine is called only for a feedback record this constraint owns; otherwise the handles are
// just dropped. Calling it twice does no more than the first call, since the feedback is null by
// then.
void TConstrain::ReleaseJoint()
{
    m_joint = nullptr;
    // The engine frees the record through GetJointFeedback, so it must still be set.
    if (m_feedback && m_ownsFeedback && m_engine)
        m_engine->DestroyJoint(this);
    m_feedback = nullptr;
    m_ownsFeedback = false;
    m_jointValues.clear();
}

void TConstrain::AddJointValue(double v)
{
    m_jointValues.push_back(v);
}

// Overwrites a value that AddJointValue has already stored and never extends the list, so an index
// at or past the end is refused with false.
bool TConstrain::SetJointValue(int i, double v)
{
    if (i < 0 || i >= static_cast<int>(m_jointValues.size()))
        return false;
    m_jointValues[static_cast<size_t>(i)] = v;
    return true;
}

double TConstrain::GetJointValue(int i) const
{
    if (i < 0 || i >= static_cast<int>(m_jointValues.size()))
        return 0.0;
    return m_jointValues[static_cast<size_t>(i)];
}

int TConstrain::GetJointValueCount() const
{
    return static_cast<int>(m_jointValues.size());
}

// --- parameters -----------------------------------------------------------------------------

constrain_data* TConstrain::GetParams()
{
    return m_params;
}

void TConstrain::SetParamCount(int n)
{
    // A count from a file or an engine table never reaches beyond the table.
    if (n < 0)
        n = 0;
    if (n > CT_MAX_PARAMS)
        n = CT_MAX_PARAMS;
    m_paramCount = n;
}

int TConstrain::GetParamCount() const
{
    return m_paramCount;
}

void TConstrain::ClearParams()
{
    for (constrain_data& p : m_params)
        p.Clear();
}

// Gives a pointer to the value, to be read according to the type reported. For an index outside
// the current count it returns null and leaves both outputs as they were, unlike GetParamText and
// GetParamValue, which then report CT_PARAM_UNSET.
void* TConstrain::GetParam(int i, int* type, bool* vp)
{
    if (i < 0 || i >= m_paramCount)
        return nullptr;
    if (vp)
        *vp = m_params[i].IsVP();
    return m_params[i].GetValue(type);
}

wxString TConstrain::GetParamText(int i, int* type) const
{
    if (i < 0 || i >= m_paramCount)
    {
        if (type)
            *type = CT_PARAM_UNSET;
        return wxString();
    }
    int t = CT_PARAM_UNSET;
    const void* v = m_params[i].GetValue(&t);
    if (type)
        *type = t;
    if (!v)
        return wxString();
    switch (t)
    {
    case CT_PARAM_BOOL:
        return *static_cast<const bool*>(v) ? "TRUE" : "FALSE";
    case CT_PARAM_INT:
    case CT_PARAM_ENUM:
        return wxString::Format("%d", *static_cast<const int*>(v));
    case CT_PARAM_DOUBLE:
        return ConstrainDoubleToText(*static_cast<const double*>(v));
    case CT_PARAM_TEXT:
        return *static_cast<const wxString*>(v);
    default:
        return wxString();
    }
}

// Booleans become 1 or 0 and integers and enums are widened. Text, unset slots and bad indices all
// give 0.0, so a caller that must tell these from a true zero has to look at the type.
double TConstrain::GetParamValue(int i, int* type) const
{
    if (i < 0 || i >= m_paramCount)
    {
        if (type)
            *type = CT_PARAM_UNSET;
        return 0.0;
    }
    int t = CT_PARAM_UNSET;
    const void* v = m_params[i].GetValue(&t);
    if (type)
        *type = t;
    if (!v)
        return 0.0;
    switch (t)
    {
    case CT_PARAM_BOOL:
        return *static_cast<const bool*>(v) ? 1.0 : 0.0;
    case CT_PARAM_INT:
    case CT_PARAM_ENUM:
        return *static_cast<const int*>(v);
    case CT_PARAM_DOUBLE:
        return *static_cast<const double*>(v);
    default:
        return 0.0;
    }
}

void TConstrain::SetParam(int i, int type, const void* value, const wxString& name, bool vp)
{
    if (i < 0 || i >= m_paramCount)
        return;
    m_params[i].Set(type, value, name, vp);
}

int TConstrain::GetDoubleParamIndices(std::vector<int>& indices) const
{
    indices.clear();
    for (int i = 0; i < m_paramCount; ++i)
        if (m_params[i].GetType() == CT_PARAM_DOUBLE)
            indices.push_back(i);
    return static_cast<int>(indices.size());
}

// Appends to the array without clearing it, whereas GetDoubleParamIndices clears its list first.
// The return value counts the names added by this call, not the length of the array.
int TConstrain::GetDoubleParamNames(wxArrayString& names) const
{
    int n = 0;
    for (int i = 0; i < m_paramCount; ++i)
        if (m_params[i].GetType() == CT_PARAM_DOUBLE)
        {
            names.Add(m_params[i].GetName());
            ++n;
        }
    return n;
}

double TConstrain::GetDoubleParam(int k) const
{
    std::vector<int> indices;
    GetDoubleParamIndices(indices);
    if (k < 0 || k >= static_cast<int>(indices.size()))
        return 0.0;
    return GetParamValue(indices[static_cast<size_t>(k)]);
}

// Here k counts the double parameters alone, not the slots. A spring has doubles in slots 0, 1, 2
// and 5 with two enums between them, so k = 3 writes slot 5, the maximum force or torque, and k =
// 4 is refused. GetDoubleParam counts the same way.
bool TConstrain::SetDoubleParam(double value, int k)
{
    std::vector<int> indices;
    GetDoubleParamIndices(indices);
    if (k < 0 || k >= static_cast<int>(indices.size()))
        return false;
    m_params[indices[static_cast<size_t>(k)]].SetValue(CT_PARAM_DOUBLE, &value);
    m_changed = true;
    return true;
}

void TConstrain::SetParamDouble(int i, double v, const char* name)
{
    SetParam(i, CT_PARAM_DOUBLE, &v, wxString(name), true);
}

void TConstrain::SetParamEnum(int i, int v, const char* name)
{
    SetParam(i, CT_PARAM_ENUM, &v, wxString(name), true);
}

void TConstrain::SetParamInputText(int i)
{
    const wxString text = m_inputFormula;
    SetParam(i, CT_PARAM_TEXT, &text, "Input", true);
}

// --- set-up and placement --------------------------------------------------------------------

double TConstrain::CurrentDistance() const
{
    double a[3], b[3];
    if (!CoordWorldPosition(GetFirstCoord(), a) || !CoordWorldPosition(GetLastCoord(), b))
        return 0.0;
    return Distance(a, b);
}

// The angle in degrees between the x axes of the first and last frame, from 0 to 180. It carries
// no sign: axes at right angles have a cosine of 0 and give 90 whichever way one is turned from
// the other. A missing frame or an axis without length gives 0.
double TConstrain::CurrentAngle() const
{
    double a[3], b[3];
    if (!CoordWorldXAxis(GetFirstCoord(), a) || !CoordWorldXAxis(GetLastCoord(), b))
        return 0.0;
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    if (la <= 0.0 || lb <= 0.0)
        return 0.0;
    double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
    // Rounding may push parallel axes just past 1, where acos has no value.
    if (c > 1.0)
        c = 1.0;
    if (c < -1.0)
        c = -1.0;
    return std::acos(c) * kRadToDeg;
}

// Used for a new constraint, for one read from a file and, with attach false, for Reinit. The kind
// and value are stored before the first check, so they stay set even when the set-up fails.
bool TConstrain::Init(int kind, double value, bool attach)
{
    m_type = kind;
    m_value = value;
    if (!GetFirstSolid())
    {
        std::cout << wxGetTranslation("The first body must be a solid body").ToStdString() << std::endl;
        return false;
    }
    switch (kind)
    {
    case CT_BALL:
    case CT_HINGE:
    case CT_FIXED:
    case CT_SLIDER:
    case CT_PISTON:
    case CT_UNIVERSAL:
    case CT_PR:
        return InitJoint(attach);
    case CT_HINGE2:
    case CT_PU:
        return InitJointMoveOnly(attach);
    case CT_ANGULAR_SPRING:
        return InitConstraint(true, true, attach);
    case CT_DISCRETE_LINEAR_SPRING:
        return InitLinearSpring(attach);
    case CT_DISCRETE_ANGULAR_SPRING:
        return InitAngularSpring(attach);
    case CT_FOLLOWING_FORCE:
        return InitFollowingForce(attach);
    case CT_CONSTANT_FORCE:
        return InitConstantForce(attach);
    case CT_FOLLOWING_TORQUE:
        return InitFollowingTorque(attach);
    case CT_CONSTANT_TORQUE:
        return InitConstantTorque(attach);
    case CT_LINEAR_PID:
        return InitLinearPID(attach);
    case CT_ANGULAR_PID:
        return InitAngularPID(attach);
    // The kinds not listed, among them the motors, the transmission and the double joints, need a
    // second object but are placed nowhere: solid and frames stay as they are. A code missing from
    // the table of kinds also lands here.
    default:
        return InitConstraint(false, false, attach);
    }
}

// Rotation has to come first. Turning a solid swings any frame that does not lie at its origin, so
// a move made earlier would no longer bring the two frames together. Each step acts on the whole
// solid or on its frame alone, depending on the switch.
void TConstrain::PlaceForRotationThenMove()
{
    if (m_keep)
        return;
    if (m_rotate)
        RotateObject();
    else
        RotateCoord();
    if (m_move)
        MoveObject();
    else
        MoveCoord();
}

// A joint with one frame has nothing to be lined up with, so the frame's world position is stored
// as its anchor instead. With two frames the anchor is left alone and the placement brings the
// frames together.
bool TConstrain::InitJoint(bool attach)
{
    if (GetSecondObject())
        PlaceForRotationThenMove();
    else if (TCoord* first = GetFirstCoord())
    {
        double p[3];
        if (CoordWorldPosition(first, p))
            CopyAnchor(p);
    }
    if (attach)
        if (TSolid* solid = GetFirstSolid())
            solid->AddConstraint(this);
    return true;
}

// These kinds need a second object and leave the orientation untouched. With m_move off nothing is
// shifted at all: unlike the placement of the other joints, the frame is not moved in place of the
// solid.
bool TConstrain::InitJointMoveOnly(bool attach)
{
    TSolid* solid = GetFirstSolid();
    if (!GetSecondObject() || !solid)
        return false;
    if (!m_keep && m_move)
        MoveObject();
    if (attach)
        solid->AddConstraint(this);
    return true;
}

// A second object is required even when neither placement is asked for. The checks come before any
// placement, so a refused constraint has moved nothing and has not been added to the solid.
bool TConstrain::InitConstraint(bool move, bool rotate, bool attach)
{
    TSolid* solid = GetFirstSolid();
    if (!solid || !GetSecondObject())
        return false;
    if (move && !m_keep)
    {
        if (m_move)
            MoveObject();
        else
            MoveCoord();
    }
    if (rotate && !m_keep)
    {
        if (m_rotate)
            RotateObject();
        else
            RotateCoord();
    }
    if (attach)
        solid->AddConstraint(this);
    return true;
}

// The two springs and the two controllers: the linear one measures the frames'
// distance, the angular one first places the bodies and measures the angle.
double TConstrain::PlaceAndMeasure(bool angular)
{
    if (!angular)
        return CurrentDistance();
    PlaceForRotationThenMove();
    return CurrentAngle();
}

// Takes the present state as the state of rest. Frames 2 apart give a linear spring Kd 10, Kv 0,
// Length 2 and a current value of 2. For the angular spring the placement lines the frames up
// first unless m_keep is set, so its rest angle is normally about 0. The slot numbers are part of
// the file format, since parameters are stored by index.
bool TConstrain::InitSpring(bool angular)
{
    if (!GetFirstSolid() || !GetSecondObject())
        return false;
    const double rest = PlaceAndMeasure(angular);
    SetParamCount(6);
    SetParamDouble(0, angular ? 1.0 : 10.0, angular ? "Ka" : "Kd");
    SetParamDouble(1, 0.0, angular ? "Kw" : "Kv");
    SetParamDouble(2, rest, angular ? "Angle" : "Length");
    SetParamEnum(3, 0, angular ? "Ka Type" : "Kd Type");
    SetParamEnum(4, 0, angular ? "Kw Type" : "Kv Type");
    SetParamDouble(5, 1e6, angular ? "Max torque" : "Max force");
    SetRecordSwitches(true, !angular, angular, false);
    m_value = rest;
    return true;
}

// The placement for the angular kind happens before the parameters are written, because the angle
// it leaves becomes one of them. Reinit relies on the count being the same 6 each time to give the
// user's gains back.
bool TConstrain::InitPID(bool angular)
{
    if (!GetFirstSolid() || !GetSecondObject())
        return false;
    const double reading = PlaceAndMeasure(angular);
    SetParamCount(6);
    SetParamDouble(0, 10.0, "Kp");
    SetParamDouble(1, 0.0, "Ki");
    SetParamDouble(2, 1.0, "Kd");
    SetParamDouble(3, 1e6, angular ? "Max torque" : "Max force");
    // The angular controller starts with the present angle as its target, while the linear one
    // starts with a target distance of 0, whatever the frames' distance is now.
    SetParamDouble(4, angular ? reading : 0.0, "Target");
    // Slot 5 mirrors the input formula as text. SetInputFormula rewrites this same slot, so the
    // two places must agree on the number.
    SetParamInputText(5);
    SetRecordSwitches(true, !angular, angular, angular);
    m_value = reading;
    return true;
}

// A following force or torque (along the first frame's z axis, amplitude 0) or a
// constant one (world components, 0).
bool TConstrain::InitLoad(bool torque, bool following)
{
    if (!GetFirstSolid())
        return false;
    // The count is set before the values, as SetParam ignores an index at or beyond the current
    // count. A following load has one amplitude; a constant one has three world components.
    if (following)
    {
        SetParamCount(1);
        SetParamDouble(0, 0.0, "Amplitude");
    }
    else
    {
        SetParamCount(3);
        SetParamDouble(0, 0.0, torque ? "Tx" : "Fx");
        SetParamDouble(1, 0.0, torque ? "Ty" : "Fy");
        SetParamDouble(2, 0.0, torque ? "Tz" : "Fz");
    }
    SetRecordSwitches(true, !torque, torque, false);
    if (following)
    {
        // Starting from zeros keeps the force defined even when the first frame cannot give its z
        // axis.
        double z[3] = {0.0, 0.0, 0.0};
        CoordWorldZAxis(GetFirstCoord(), z);
        const double amplitude = GetParamValue(0);
        if (torque)
            SetTorque(amplitude * z[0], amplitude * z[1], amplitude * z[2]);
        else
            SetForce(amplitude * z[0], amplitude * z[1], amplitude * z[2]);
    }
    m_value = 0.0;
    return true;
}

bool TConstrain::InitLinearSpring(bool) { return InitSpring(false); }
bool TConstrain::InitAngularSpring(bool) { return InitSpring(true); }
bool TConstrain::InitFollowingForce(bool) { return InitLoad(false, true); }
bool TConstrain::InitConstantForce(bool) { return InitLoad(false, false); }
bool TConstrain::InitFollowingTorque(bool) { return InitLoad(true, true); }
bool TConstrain::InitConstantTorque(bool) { return InitLoad(true, false); }
bool TConstrain::InitLinearPID(bool) { return InitPID(false); }
bool TConstrain::InitAngularPID(bool) { return InitPID(true); }

// The shared test of MoveObject and MoveCoord. The gap is last minus first plus the offset: frames
// at x = 1 and x = 3 without an offset give (2, 0, 0). A gap no longer than CT_GAP_THRESHOLD
// counts as closed and returns false, so frames that already meet are not nudged by rounding.
bool TConstrain::GapToLastCoord(const double* offset, double* last, double* gap) const
{
    // Poses read from a file are already the placed ones. Without this, running Init during
    // loading would shift solids or frames a second time.
    if (m_loading)
        return false;
    double first[3];
    if (!GetFirstSolid() || !GetSecondObject() || !CoordWorldPosition(GetFirstCoord(), first) ||
        !CoordWorldPosition(GetLastCoord(), last))
        return false;
    for (int k = 0; k < 3; ++k)
        gap[k] = last[k] - first[k] + (offset ? offset[k] : 0.0);
    return std::sqrt(gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2]) > CT_GAP_THRESHOLD;
}

// Shifts the whole solid by the gap, which brings its frame onto the last one without turning it.
// The new pose is then stored as the initial state, so the placement is part of where the solid
// starts.
void TConstrain::MoveObject(const double* offset)
{
    double b[3], d[3];
    if (!GapToLastCoord(offset, b, d))
        return;
    TGeometry* body = GetFirstSolid();
    body->MovePositionBy(d);
    body->StoreInitialState();
}

// Leaves the solid where it is and moves its frame instead. The frame's position is kept relative
// to the solid, so the last frame's world position is turned into the solid's local coordinates
// before it is set.
void TConstrain::MoveCoord(const double* offset)
{
    double b[3], d[3];
    if (!GapToLastCoord(offset, b, d))
        return;
    const t_geo* frame = GetFirstSolid()->GetGeo();
    if (!frame)
        return;
    double local[3];
    frame->GlobalToLocal(b, nullptr, local);
    GetFirstCoord()->SetPositionArray(local);
}

void TConstrain::RotateObject()
{
    TCoord* first = GetFirstCoord();
    TCoord* last = GetLastCoord();
    TSolid* solid = GetFirstSolid();
    if (!first || !last || !solid)
        return;
    // The solid's rotation times the frame's local rotation gives the frame's world rotation.
    // Solving for a world rotation equal to the last frame's gives this product; when the first
    // frame is not turned within its solid, the solid simply takes the last frame's rotation.
    const t_quaternion q = last->GetGlobalQuaternion() * first->GetLocalQuaternion().Inverse();
    TGeometry* body = solid;
    body->SetQuaternionValue(q);
    body->StoreInitialState();
}

// The solid keeps its rotation and only its frame is turned to match the last one. No initial
// state has to be stored, as the solid's own pose does not change.
void TConstrain::RotateCoord()
{
    TCoord* first = GetFirstCoord();
    TCoord* last = GetLastCoord();
    if (!first || !last)
        return;
    const t_quaternion q = last->GetGlobalQuaternion();
    first->SetGlobalQuaternion(&q);
}

// --- formulas -----------------------------------------------------------------------------------

wxString TConstrain::GetFormula() const
{
    return m_formula;
}

// Replaces the condition and evaluates it at once, so the active state follows the new text
// without waiting for a step. An empty text removes the condition and leaves the active state as
// it is; so does a text that fails, which is still kept for the user to correct. The text kept is
// the normalised one.
void TConstrain::SetFormula(const wxString& text)
{
    delete m_conditionParser;
    m_conditionParser = nullptr;
    m_formula = text;
    if (text.empty())
        return;
    mpNormalizeFormulaText(m_formula);
    if (m_formula.empty())
        return;
    m_conditionParser = NewDefinedParser(m_formula, m_conditionFailed);
    double result;
    if (EvaluateFirst(m_conditionParser, &result, m_conditionFailed))
        SetActive(result != 0.0);
}

mu::Parser* TConstrain::GetFormulaParser() const
{
    return m_conditionParser;
}

// Any result other than 0 switches the constraint on. With either flag off, without a parser or
// after a failure the state is not touched, and the return value is then the state as last set.
bool TConstrain::EvaluateCondition()
{
    if (m_activeFlag && m_conditionFlag && m_conditionParser)
    {
        double result;
        if (EvaluateFirst(m_conditionParser, &result, m_conditionFailed))
            SetActive(result != 0.0);
    }
    return m_active;
}

wxString TConstrain::GetInputFormula() const
{
    return m_inputFormula;
}

// Replaces the input formula and evaluates it once, so that GetInputValue has a number before the
// first step. If the text is empty or gives no result, the input value stays as it was. The text
// is stored before the parameter is refreshed, since SetParamInputText reads it from there.
bool TConstrain::SetInputFormula(const wxString& text)
{
    delete m_inputParser;
    m_inputParser = nullptr;
    m_inputFormula = text;
    // The PID kinds show the input formula as their "Input" parameter: keep it current
    // (a loaded constraint gets its formula only after its set-up ran).
    if ((m_type == CT_LINEAR_PID || m_type == CT_ANGULAR_PID) && m_paramCount > 5 &&
        m_params[5].GetType() == CT_PARAM_TEXT)
        SetParamInputText(5);
    if (text.empty())
        return true;
    m_inputParser = NewDefinedParser(text, m_inputFailed);
    double result;
    if (EvaluateFirst(m_inputParser, &result, m_inputFailed))
        m_inputValue = result;
    return true;
}

double TConstrain::GetInputValue() const
{
    return m_inputValue;
}

bool TConstrain::EvaluateInput()
{
    if (m_inputFormula.empty() || !m_inputParser)
        return false;
    double result;
    if (!EvaluateFirst(m_inputParser, &result, m_inputFailed))
        return false;
    m_inputValue = result;
    return true;
}

// Both formulas are evaluated whatever the first one says. The result tells whether there is a
// fresh input value; the outcome of the condition has to be read from IsActive.
bool TConstrain::EvaluateFormulas()
{
    EvaluateCondition();
    return EvaluateInput();
}

// --- recording and replay -------------------------------------------------------------------------

int TConstrain::GetLastRecord(double& time, double& frame) const
{
    time = m_lastTime;
    frame = m_lastFrame;
    return static_cast<int>(m_lastFrame);
}

int TConstrain::GetRecordCount() const
{
    return m_seriesCount[SERIES_TIME];
}

// Returns a copy, because the rows lie in separate blocks with the series side by side and no
// plain array of one series exists. Its length is that series' own count, which can be less than
// the number of recorded rows.
std::vector<double> TConstrain::GetSeries(Series s) const
{
    std::vector<double> values;
    if (s < 0 || s >= SERIES_COUNT)
        return values;
    values.reserve(static_cast<size_t>(m_seriesCount[s]));
    for (int row = 0; row < m_seriesCount[s]; ++row)
        values.push_back(SeriesAt(s, row));
    return values;
}

void TConstrain::RecordFrame(double time, int frame)
{
    // TIME is never shorter than another series: room for its next row is room for all.
    if (GetSaveSolidTrajectory() && SeriesRoom(m_seriesCount[SERIES_TIME]))
    {
        // Row 0 is a row of zeros that stands for the start, and it is given to all series, even
        // those switched off. Recording at times 0, 0.01, 0.01 and 0.02 after a reset leaves three
        // rows: the zero row, 0.01 and 0.02.
        if (m_seriesCount[SERIES_TIME] == 0)
            for (int s = 0; s < SERIES_COUNT; ++s)
                AppendSeries(s, 0.0);
        // Time must advance for a row to be added, so a repeated call for the same step does not
        // store it twice. Room is asked for again because the zero row may have used the place
        // checked above.
        if (time > m_lastTime && SeriesRoom(m_seriesCount[SERIES_TIME]))
        {
            AppendSeries(SERIES_TIME, time);
            if (m_recordForce)
            {
                AppendSeries(SERIES_FX, m_force[0]);
                AppendSeries(SERIES_FY, m_force[1]);
                AppendSeries(SERIES_FZ, m_force[2]);
            }
            if (m_recordTorque)
            {
                AppendSeries(SERIES_TX, m_torque[0]);
                AppendSeries(SERIES_TY, m_torque[1]);
                AppendSeries(SERIES_TZ, m_torque[2]);
            }
            if (m_recordError)
                AppendSeries(SERIES_ERROR, m_error);
            if (m_recordValue)
                AppendSeries(SERIES_VALUE, m_value);
        }
    }
    // Kept up to date even when nothing is recorded, so that recording switched on later continues
    // from the present time.
    m_lastTime = time;
    m_lastFrame = frame;
}

// Puts the recorded values of one row back into the live fields; the frame number is used directly
// as the row. A series that is switched off or has no such row leaves its field as it is. Negative
// frames and the frame already shown are skipped.
bool TConstrain::GoToFrame(double time, int frame)
{
    if (frame < 0 || frame == m_replayFrame)
        return false;
    const int row = frame;
    if (row < m_seriesCount[SERIES_FX] && m_recordForce)
        SetForce(SeriesAt(SERIES_FX, row), SeriesAt(SERIES_FY, row), SeriesAt(SERIES_FZ, row));
    if (row < m_seriesCount[SERIES_TX] && m_recordTorque)
        SetTorque(SeriesAt(SERIES_TX, row), SeriesAt(SERIES_TY, row), SeriesAt(SERIES_TZ, row));
    if (row < m_seriesCount[SERIES_ERROR] && m_recordError)
        m_error = SeriesAt(SERIES_ERROR, row);
    if (row < m_seriesCount[SERIES_VALUE] && m_recordValue)
        m_value = SeriesAt(SERIES_VALUE, row);
    m_replayTime = time;
    m_replayFrame = frame;
    return false;
}

void TConstrain::ClearRunState()
{
    m_lastTime = 0.0;
    m_lastFrame = 0.0;
    m_replayFrame = 0;
    m_replayTime = 0.0;
    m_value = 0.0;
    SetForce(0.0, 0.0, 0.0);
    SetTorque(0.0, 0.0, 0.0);
}

void TConstrain::ResetState()
{
    ClearRunState();
    InitData();
}

// Emptying the counts is enough to forget the rows, since nothing reads beyond them. It also lifts
// the failure mark, without which a recording that once ran out of room would refuse every later
// row.
void TConstrain::ClearData()
{
    std::fill(m_seriesCount, m_seriesCount + SERIES_COUNT, 0);
    m_recordFailed = false;
    // The blocks stay for the next run while recording is on; with it off none may
    // stay reserved.
    if (!GetSaveSolidTrajectory())
        ReleaseSeries();
}

// Drops the block pointers and this constraint's hold on the store. The store may be shared with
// others, so its memory goes when the last holder lets go.
void TConstrain::ReleaseSeries()
{
    m_seriesBlocks.clear();
    m_seriesStore.reset();
    m_seriesStride = SERIES_COUNT;
    m_seriesBlock = nullptr;
    // Marks that no block is current. For row 0 the test in TakeSeriesRoom computes 0 -
    // (-kSeriesBlockRows), which equals the block size and so fails, as does any later row; 0 here
    // would wrongly accept row 0 with a null block.
    m_seriesBlockFirst = -kSeriesBlockRows;
    std::fill(m_seriesCount, m_seriesCount + SERIES_COUNT, 0);
    m_seriesBytes = 0;
}

// Moves the recording into a store that several users can share, keeping the rows already
// recorded. When the store does not fit or cannot supply enough blocks, it returns false before
// any member has changed, and recording can go on in the old store.
bool TConstrain::ShareSeries(const std::shared_ptr<t_record_store>& store, int slot)
{
    if (!store || !store->Fits(SERIES_COUNT, kSeriesBlockRows, slot))
        return false;
    if (store == m_seriesStore && slot == m_seriesSlot)
        return true;
    // TIME is never shorter than another series: its rows are all the rows.
    const int rows = m_seriesCount[SERIES_TIME];
    std::vector<double*> blocks;
    if (!store->TakeBlocks(slot, rows, blocks))
        return false;
    const size_t stride = store->GetStride();
    // SeriesAt still reads through the old blocks and stride here, so the members may be switched
    // only after this copy. A row lies in block row / kSeriesBlockRows at (row % kSeriesBlockRows)
    // * stride plus the series number; the third row of the second block, for example, starts at 2
    // * stride. Cells beyond a series' own count are not copied.
    for (int row = 0; row < rows; ++row)
        for (int s = 0; s < SERIES_COUNT; ++s)
            if (row < m_seriesCount[s])
                blocks[static_cast<size_t>(row / kSeriesBlockRows)]
                      [static_cast<size_t>(row % kSeriesBlockRows) * stride + static_cast<size_t>(s)] = SeriesAt(s, row);
    // The blocks of the store left stay with it, until its last user goes.
    m_seriesBlocks = std::move(blocks);
    m_seriesStore = store;
    m_seriesSlot = slot;
    m_seriesStride = stride;
    // The current block belongs to the old store, so it is forgotten and the next request for room
    // looks it up again among the new blocks.
    m_seriesBlock = nullptr;
    m_seriesBlockFirst = -kSeriesBlockRows;
    m_seriesBytes = m_seriesBlocks.size() * static_cast<size_t>(kSeriesBlockRows) * SERIES_COUNT * sizeof(double);
    return true;
}

void TConstrain::InitData() { ClearData(); }

bool TConstrain::TakeSeriesRoom(int row)
{
    // A block is taken from the budget first: a series that cannot grow fails the
    // recording, which stops the run, instead of taking the machine's memory.
    if (m_recordFailed)
        return false;
    // One unsigned comparison covers both ends of the current block: a row before it gives a
    // negative difference, which turns into a very large number and fails as well. This is the
    // common case while rows are appended one after another.
    if (static_cast<unsigned>(row - m_seriesBlockFirst) < static_cast<unsigned>(kSeriesBlockRows))
        return true;
    // The row lies in a block already held, as happens in the next run after ClearData has reset
    // the counts but kept the blocks. It becomes the current block without taking more memory.
    if (row < static_cast<int>(m_seriesBlocks.size()) * kSeriesBlockRows)
    {
        m_seriesBlockFirst = row - row % kSeriesBlockRows;
        m_seriesBlock = m_seriesBlocks[static_cast<size_t>(row / kSeriesBlockRows)];
        return true;
    }
    // From here the row needs a new block, which is added at the end. That is correct only if the
    // row is the first one past the blocks held, so rows must be asked for in order, without
    // leaving out a whole block.
    double* block = nullptr;
    try
    {
        // A constraint that was given no shared store makes one for itself, with a single slot,
        // when its first row needs it. One that never records takes no series memory.
        if (!m_seriesStore)
        {
            m_seriesStore = std::make_shared<t_record_store>(SERIES_COUNT, 1, kSeriesBlockRows);
            m_seriesSlot = 0;
            m_seriesStride = m_seriesStore->GetStride();
        }
        block = m_seriesStore->TakeBlock(m_seriesSlot);
        if (block)
            m_seriesBlocks.push_back(block);
    }
    catch (const std::bad_alloc&)
    {
        block = nullptr;
    }
    if (!block)
    {
        // The mark stays until ClearData, so later rows are refused at once instead of trying for
        // memory again. A refused block and a failed allocation end up here alike, and the rows
        // already stored remain readable.
        m_recordFailed = true;
        t_state_trajectory::NoteRecordFailure();
        return false;
    }
    m_seriesBytes += static_cast<size_t>(kSeriesBlockRows) * SERIES_COUNT * sizeof(double);
    m_seriesBlockFirst = row - row % kSeriesBlockRows;
    m_seriesBlock = m_seriesBlocks.back();
    return true;
}

// --- model-file node ------------------------------------------------------------------------------

namespace
{
std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

void PutInt(XmlNode& node, std::string_view key, int v)
{
    node.AddAttribute(key, IntToCString(v));
}

// The text as Utf8 gives it (up to a NUL character), for the writers.
std::string WriteUtf8(const wxString& s)
{
    // A wxString can hold a NUL character in the middle. Cutting there keeps what is written equal
    // to what a reader of NUL-terminated text would see.
    std::string text = TextToUtf8(s);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

void PutText(XmlNode& node, std::string_view key, const wxString& v)
{
    node.AddAttribute(key, WriteUtf8(v));
}

// "PREFIXHEAD[i]": built for every indexed attribute read or written, so without a
// formatting library.
std::string IndexedKey(std::string_view prefix, std::string_view head, int i)
{
    // Sixteen characters hold any 32-bit int, which needs at most 11 with its sign. With prefix
    // "AB", head "_CT_DATA" and index 7 the key is "AB_CT_DATA[7]".
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, i).ptr;
    std::string key;
    key.reserve(prefix.size() + head.size() + static_cast<size_t>(end - digits) + 2);
    key.append(prefix).append(head).append(1, '[').append(digits, static_cast<size_t>(end - digits)).append(1, ']');
    return key;
}

// The same keys for one head, in a string the writer keeps: "PREFIXHEAD[" stays, only
// the index is written again, so a constraint's hundred keys cost no allocation each.
class IndexedKeys
{
public:
    // The 16 spare characters cover the opening bracket, up to 11 for the index and the closing
    // bracket, so the string does not grow again after this.
    IndexedKeys(std::string_view prefix, std::string_view head)
    {
        m_key.reserve(prefix.size() + head.size() + 16);
        m_key.append(prefix).append(head).append(1, '[');
        m_stem = m_key.size();
    }
    // The view points into the string kept here and the next call overwrites it. A key must
    // therefore be used up before the same object makes another, which is why the writer keeps one
    // object per head.
    std::string_view operator()(int i)
    {
        char digits[16];
        char* end = std::to_chars(digits, digits + sizeof digits - 1, i).ptr;
        *end++ = ']';
        m_key.resize(m_stem);
        m_key.append(digits, static_cast<size_t>(end - digits));
        return m_key;
    }

private:
    std::string m_key;
    size_t m_stem = 0;
};
} // namespace

// Needs a valid node and at least one frame, otherwise it logs and writes nothing. The frames are
// written in two forms, as a first and last pair and as an indexed list. The prefix goes in front
// of the parameter keys alone.
bool TConstrain::ToFile(XmlNode node, const wxString& prefix)
{
    TCoord* first = GetFirstCoord();
    TCoord* last = GetLastCoord();
    if (!node || !first)
    {
        DV_LOG_ERROR("TConstrain::ToFile", _("Invalid constrain"));
        return false;
    }
    PutText(node, "CT_NAME", m_name);
    // This is the flag that EvaluateCondition checks, not the present state of the constraint,
    // which is stored separately as CT_ACTIVE. The two keys must not be mixed up when reading.
    PutInt(node, "ACTIVE", m_activeFlag);
    PutInt(node, "VALUE", m_recordValue);
    PutInt(node, "ERROR", m_recordError);
    PutInt(node, "FORCE", m_recordForce);
    PutInt(node, "TORQUE", m_recordTorque);
    PutText(node, "CT_INPUT_FORMULA", m_inputFormula);
    PutText(node, "CT_FORMULA", m_formula);
    PutInt(node, "CT_TYPE", m_type);
    PutInt(node, "CT_ACTIVE", m_active);
    PutInt(node, "CT_MOVE", m_move);
    PutInt(node, "CT_ROTATE", m_rotate);
    PutInt(node, "CT_KEEP", m_keep);

    PutInt(node, "CT_COORD_COUNT", GetCoordCount());
    // The pair form knows one or two frames. A constraint with three frames stores CT_COORD_COUNT
    // 3 but 2 here, and its second coord keys describe the third frame; the middle one is found
    // only in the list.
    PutInt(node, "CT_NUM_COORD", last ? 2 : 1);
    TGeometry* firstOwner = CoordOwner(first);
    PutInt(node, "CT_C1_COORD", CoordId(first));
    PutInt(node, "CT_O1_COORD", firstOwner ? firstOwner->GetId() : -1);
    if (last)
    {
        TGeometry* lastOwner = CoordOwner(last);
        PutInt(node, "CT_C2_COORD", CoordId(last));
        PutInt(node, "CT_O2_COORD", lastOwner ? lastOwner->GetId() : -1);
        PutInt(node, "CT_O2_DYNA", lastOwner && lastOwner->IsDynamic() ? 1 : 0);
    }
    IndexedKeys coordId({}, "CT_COORD_ID"), objectId({}, "CT_COORD_OBJ_ID"), objectDyna({}, "CT_COORD_OBJ_DYNA");
    for (int i = 0; i < GetCoordCount(); ++i)
    {
        TCoord* c = m_coords[static_cast<size_t>(i)];
        TGeometry* owner = CoordOwner(c);
        PutInt(node, coordId(i), CoordId(c));
        PutInt(node, objectId(i), owner ? owner->GetId() : -1);
        PutInt(node, objectDyna(i), owner && owner->IsDynamic() ? 1 : 0);
    }
    PutInt(node, "CT_DATA_COUNT", m_paramCount);
    const std::string prefix8 = WriteUtf8(prefix);
    IndexedKeys dataName(prefix8, "_CT_DATA_NAME"), data(prefix8, "_CT_DATA");
    for (int i = 0; i < m_paramCount; ++i)
    {
        PutText(node, dataName(i), m_params[i].GetName());
        node.AddAttribute(data(i), m_params[i].ToText());
    }
    return true;
}

namespace
{
// The keys "PREFIXHEAD[i]" of one stem for i after i, in a buffer of the reader's own so
// that looking up the 70 indexed keys of a joint allocates nothing: the stem is copied
// once, then only the index is written. A stem too long for it takes the string form.
class IndexedKeyStem
{
public:
    // The buffer serves stems of up to 48 characters, as 16 are set aside for brackets and index.
    // With "_CT_DATA_NAME", 13 long, the prefix may have 35 bytes. For longer stems the views are
    // used again at each call, so the texts behind them must outlive this object.
    IndexedKeyStem(std::string_view prefix, std::string_view head) : m_prefix(prefix), m_head(head)
    {
        m_stem = prefix.size() + head.size();
        if (m_stem + 16 > sizeof m_text)
            return; // the string form
        char* p = std::copy(prefix.begin(), prefix.end(), m_text);
        p = std::copy(head.begin(), head.end(), p);
        *p = '[';
    }
    // As with the writer's keys, the view is good until the next call on the same object or until
    // the object goes.
    std::string_view Make(int i)
    {
        if (m_stem + 16 > sizeof m_text)
        {
            m_long = IndexedKey(m_prefix, m_head, i);
            return m_long;
        }
        char* p = std::to_chars(m_text + m_stem + 1, m_text + sizeof m_text - 1, i).ptr;
        *p++ = ']';
        return std::string_view(m_text, static_cast<size_t>(p - m_text));
    }

private:
    std::string_view m_prefix;
    std::string_view m_head;
    size_t m_stem;
    char m_text[64];
    std::string m_long;
};
} // namespace

// Expects a constraint without frames, since those found are added to the list. A failure is
// logged and leaves the constraint partly filled, so the caller must go by the result.
bool TConstrain::FromFile(const XmlNode& node, TSolidManager* solids, TGeometryManager* geometries,
                          const wxString& prefix)
{
    ClearParams();
    if (!node || !solids || !geometries)
        return false;
    m_loading = true;
    // The reading is wrapped in a lambda so that each early return still passes the line that ends
    // the loading state. If that state stayed on, later placements would be skipped without a
    // word.
    const bool ok = [&]() {
        // Keys are looked up in the order they are stored, which the node's lookup
        // follows best; the record switches are read once and applied twice.
        auto flag = [](const char* text, bool def) { return CStrToInt(text, def ? 1 : 0) != 0; };
        XmlAttributeReader in(node);
        ReadTextAttr(in, "CT_NAME", m_name);
        m_activeFlag = ReadBoolAttr(in, "ACTIVE", m_activeFlag);
        const char* const recordKeys[4] = {"VALUE", "ERROR", "FORCE", "TORQUE"};
        bool* const records[4] = {&m_recordValue, &m_recordError, &m_recordForce, &m_recordTorque};
        const char* recordTexts[4];
        for (int r = 0; r < 4; ++r)
        {
            recordTexts[r] = in.Find(recordKeys[r]);
            *records[r] = flag(recordTexts[r], *records[r]);
        }
        // Old formulas go first, so that neither a stale condition nor a stale input can act
        // during the set-up. The new ones are read now, in file order, but applied at the very
        // end.
        SetFormula(wxString());
        SetInputFormula(wxString());
        const wxString inputFormula = ReadTextAttr(in, "CT_INPUT_FORMULA");
        const wxString formula = ReadTextAttr(in, "CT_FORMULA");
        const int kind = ReadIntAttr(in, "CT_TYPE", m_type);
        m_active = ReadBoolAttr(in, "CT_ACTIVE", m_active);
        m_move = ReadBoolAttr(in, "CT_MOVE", m_move);
        m_rotate = ReadBoolAttr(in, "CT_ROTATE", m_rotate);
        m_keep = ReadBoolAttr(in, "CT_KEEP", m_keep);

        const int coordCount = ReadIntAttr(in, "CT_COORD_COUNT", -1);
        const int numCoord = ReadIntAttr(in, "CT_NUM_COORD", -1);
        if (numCoord < 1 && coordCount < 1)
        {
            DV_LOG_ERROR("TConstrain::FromFile", _("Coord number error") +
                                                     wxString::Format(_(": CONSTRAINT \"%s\" at line %d"), m_name,
                                                                      node.GetLine()));
            return false;
        }
        // The indexed list wins when it is present, as it can hold more than two frames. The pair
        // form is used only for a file that has no list count of at least 1.
        if (coordCount >= 1)
        {
            // Room for the usual two frames at once; a count beyond the keys fails below.
            m_coords.reserve(static_cast<size_t>(std::min(coordCount, 4)));
            for (int i = 0; i < coordCount; ++i)
                if (!ResolveListCoord(in, i, solids, geometries))
                    return false;
        }
        else if (!LoadC1C2(in, solids, geometries))
            return false;
        // Frames that all lie on one object join nothing: ODE refuses such a joint at
        // every step and a force law's pair cancels, so it is refused here, by name.
        if (m_coords.size() >= 2 &&
            std::all_of(m_coords.begin(), m_coords.end(),
                        [this](const TCoord* c) { return c->GetOwner() == m_coords.front()->GetOwner(); }))
        {
            TGeometry* owner = m_coords.front()->GetOwner();
            DV_LOG_ERROR("TConstrain::FromFile",
                         wxString::Format(_("CONSTRAINT \"%s\" at line %d (%s) joins \"%s\" to itself: all its "
                                            "frames lie on that object"),
                                          m_name, node.GetLine(), GetConstrainTypeName(kind),
                                          owner ? owner->GetName() : wxString()));
            return false;
        }

        // This must run before the parameters are read, because the springs, controllers and loads
        // write their defaults and count here. The stored values then replace those defaults; in
        // the other order a load would lose what the user had set.
        if (!Init(kind, 0.0, true))
        {
            // The set-up says nothing of a missing second object (a dialog offers
            // such kinds only for two frames); a file has to be told why.
            if (GetFirstSolid() && !GetSecondObject())
                DV_LOG_ERROR("TConstrain::FromFile",
                             wxString::Format(_("CONSTRAINT \"%s\" at line %d (%s) needs two frames, on the two "
                                                "objects it joins, and has one"),
                                              m_name, node.GetLine(), GetConstrainTypeName(kind)));
            return false;
        }
        // A force law's set-up chooses its record switches; those the file stores win,
        // or a saved choice would be lost at every load.
        for (int r = 0; r < 4; ++r)
            *records[r] = flag(recordTexts[r], *records[r]);

        int count = ReadIntAttr(in, "CT_DATA_COUNT", CT_MAX_PARAMS);
        if (count < 0 || count > CT_MAX_PARAMS)
        {
            DV_LOG_WARNING("TConstrain::FromFile",
                           wxString::Format(_("Constraint \"%s\" at line %d: CT_DATA_COUNT %d out of range 0 to %d: "
                                              "limited"),
                                            GetDisplayName(), node.GetLine(), count, CT_MAX_PARAMS));
            count = count < 0 ? 0 : CT_MAX_PARAMS;
        }
        // The file's count replaces the one chosen by the set-up. It has to be set before the
        // loop's values are used, as the parameter functions refuse anything beyond it.
        SetParamCount(count);
        const bool keepAll = m_type == CT_DISCRETE_LINEAR_SPRING || m_type == CT_DISCRETE_ANGULAR_SPRING;
        const std::string prefix8 = WriteUtf8(prefix);
        // Most of a joint's 32 slots are stored empty: only a value that is there is
        // turned into toolkit text (names first, the order they are stored in).
        IndexedKeyStem nameKey(prefix8, "_CT_DATA_NAME"), valueKey(prefix8, "_CT_DATA");
        // A value that is missing or empty leaves the slot as the set-up filled it, so a parameter
        // the file does not know keeps its default. Text that cannot be read is reported and does
        // not stop the loading.
        for (int i = 0; i < count; ++i)
        {
            const char* name = in.Find(nameKey.Make(i));
            const char* value = in.Find(valueKey.Make(i));
            if (value && *value && !m_params[i].FromString(TextFromUtf8(value), TextFromUtf8(name), keepAll))
                DV_LOG_WARNING("TConstrain::FromFile",
                               wxString::Format(_("CONSTRAINT \"%s\" at line %d: %s=\"%s\" is not a parameter "
                                                  "value; the parameter keeps %s"),
                                                m_name, in.GetNode().GetLine(),
                                                wxString::FromUTF8(std::string(valueKey.Make(i))),
                                                TextFromUtf8(value).Left(40), m_params[i].ToString()));
        }
        // Set last because setting a formula evaluates it: the condition may now replace the
        // active state read above, and the input formula refreshes its text parameter, which the
        // loop has just filled.
        if (!formula.empty())
            SetFormula(formula);
        if (!inputFormula.empty())
            SetInputFormula(inputFormula);
        return true;
    }();
    m_loading = false;
    return ok;
}

namespace
{
// Where a reference that does not resolve stands, after the message: the
// constraint, its line, and the key with its text as written (an id beyond int
// reads as none, so the text is what the user can find in the file).
wxString ReferenceAt(XmlAttributeReader& in, const wxString& name, std::string_view key)
{
    const std::string k(key);
    const char* text = in.Find(k);
    return wxString::Format(_(": CONSTRAINT \"%s\" at line %d, %s=\"%s\""), name, in.GetNode().GetLine(),
                            wxString::FromUTF8(k), text ? wxString::FromUTF8(text) : wxString(_("(missing)")));
}
} // namespace

// Finds frame i of the list by the id of its object and the id of the frame within that object,
// and adds it to the end of the list. Since the first failure ends the loading, the frames keep
// the order of the file. A missing id reads as -1 and is refused like a negative one.
bool TConstrain::ResolveListCoord(XmlAttributeReader& in, int i, TSolidManager* solids,
                                  TGeometryManager* geometries)
{
    const char* op = "TConstrain::FromFile";
    IndexedKeyStem coordStem({}, "CT_COORD_ID"), objectStem({}, "CT_COORD_OBJ_ID");
    // Copied into strings because the keys are needed again in the messages below, which name the
    // attribute at fault.
    const std::string coordKey(coordStem.Make(i)), objectKey(objectStem.Make(i));
    const char* coordText = in.Find(coordKey);
    const char* objectText = in.Find(objectKey);
    const int coordId = CStrToInt(coordText, -1);
    const int objectId = CStrToInt(objectText, -1);
    auto shown = [](const char* text) { return text ? wxString::FromUTF8(text) : wxString("-1"); };
    if (coordId < 0)
    {
        DV_LOG_ERROR(op, wxString::Format(_("Error reading coord id [%s]"), shown(coordText)) +
                             ReferenceAt(in, m_name, coordKey));
        return false;
    }
    if (objectId < 0)
    {
        DV_LOG_ERROR(op, wxString::Format(_("Error reading object id [%s]"), shown(objectText)) +
                             ReferenceAt(in, m_name, objectKey));
        return false;
    }
    // Tells which manager knows the object: solids and other geometries are looked up separately,
    // each by its own ids. The key lives in a temporary that lasts until the end of this
    // statement, long enough for the lookup.
    const bool dynamic = CStrToInt(in.Find(IndexedKeyStem({}, "CT_COORD_OBJ_DYNA").Make(i)), 0) != 0;
    TGeometry* owner = nullptr;
    if (dynamic)
        owner = FindSolidById(solids, objectId);
    else
    {
        if (i == 0)
        {
            // The first frame must lie on a solid.
            LogObjectMessage(wxLOG_Message, __FILE__, __LINE__, op,
                             _("Error reading coord") + ReferenceAt(in, m_name, objectKey));
            return false;
        }
        owner = FindGeometryById(geometries, objectId);
    }
    if (!owner)
    {
        DV_LOG_ERROR(op, _("Error reading object") + ReferenceAt(in, m_name, objectKey));
        return false;
    }
    TCoord* coord = owner->GetCoordById(coordId);
    if (!coord)
    {
        DV_LOG_ERROR(op, _("Error reading coord") + ReferenceAt(in, m_name, coordKey));
        return false;
    }
    m_coords.push_back(coord);
    return true;
}

// Reads the pair form. The first object is looked up among the solids without asking, as the first
// body has to be one; the second follows its CT_O2_DYNA flag, and without that flag it is taken
// for a geometry.
bool TConstrain::LoadC1C2(XmlAttributeReader& in, TSolidManager* solids, TGeometryManager* geometries)
{
    // One frame of the older form: its coord and object keys, where its object is
    // found, and what is said when the id of the coord or object, the object or the
    // coord is missing.
    auto load = [&](const char* coordKey, const char* objectKey, bool dynamic, const wxString (&why)[4]) {
        const int coordId = ReadIntAttr(in, coordKey, -1);
        const int objectId = ReadIntAttr(in, objectKey, -1);
        auto refuse = [&](int i, const char* key) {
            DV_LOG_ERROR("TConstrain::LoadC1C2", why[i] + ReferenceAt(in, m_name, key));
            return false;
        };
        if (coordId < 0)
            return refuse(0, coordKey);
        if (objectId < 0)
            return refuse(1, objectKey);
        TGeometry* object = dynamic ? FindSolidById(solids, objectId) : FindGeometryById(geometries, objectId);
        if (!object)
            return refuse(2, objectKey);
        TCoord* coord = object->GetCoordById(coordId);
        if (!coord)
            return refuse(3, coordKey);
        m_coords.push_back(coord);
        return true;
    };
    const wxString first[4] = {_("Error reading coord id"), _("Error reading object id"),
                               _("Error reading object index"), _("Error reading coord object")};
    if (!load("CT_C1_COORD", "CT_O1_COORD", true, first))
        return false;
    // Any count other than 2 ends here with one frame and success. Whether one frame is enough
    // depends on the kind, which Init decides later.
    if (ReadIntAttr(in, "CT_NUM_COORD", -1) != 2)
        return true;
    const wxString second[4] = {_("Error reading coord #2"), _("Error reading object #2"),
                                _("Error reading object index #2"), _("Error reading coord #2")};
    return load("CT_C2_COORD", "CT_O2_COORD", ReadIntAttr(in, "CT_O2_DYNA", 0) != 0, second);
}

// --- recorded rows ------------------------------------------------------------------------------

bool TConstrain::DataToFile(XmlNode node)
{
    if (!node)
        return false;
    // The name's stem has 7 characters, so the index is written from position 7 and index 4 gives
    // "C_DATA_4". One byte is held back for the closing NUL.
    char name[32] = "C_DATA_";
    *std::to_chars(name + 7, name + sizeof name - 1, m_index).ptr = '\0';
    XmlNode data = node.AddChild(name);
    auto at = [this](Series s, int row) {
        // A series shorter than TIME (its switch was off for a while) reads as 0.
        return row < m_seriesCount[s] ? SeriesAt(s, row) : 0.0;
    };
    auto put = [&](XmlNode& frame, const char* key, Series s, int row) {
        frame.AddAttribute(key, DoubleToCString(at(s, row)));
    };
    // TIME decides how many rows are written. Columns switched off are left out entirely, so the
    // same switches must be set when the rows are read back.
    for (int row = 0; row < m_seriesCount[SERIES_TIME]; ++row)
    {
        XmlNode frame = data.AddChild("FRAME");
        put(frame, "TIME", SERIES_TIME, row);
        if (m_recordForce)
        {
            put(frame, "FX", SERIES_FX, row);
            put(frame, "FY", SERIES_FY, row);
            put(frame, "FZ", SERIES_FZ, row);
        }
        if (m_recordTorque)
        {
            put(frame, "TX", SERIES_TX, row);
            put(frame, "TY", SERIES_TY, row);
            put(frame, "TZ", SERIES_TZ, row);
        }
        if (m_recordError)
            put(frame, "ERROR", SERIES_ERROR, row);
        if (m_recordValue)
            put(frame, "VALUE", SERIES_VALUE, row);
    }
    return true;
}

// Replaces the recorded rows with those of the file and returns how many there are now. The index
// and the record switches have to be set beforehand: the first names the node, the others choose
// the columns. Because ResetState comes before the search, a file without that node leaves the
// recording empty.
int TConstrain::DataFromFile(const XmlNode& node)
{
    if (!node)
        return 0;
    ResetState();
    const XmlNode data = node.GetChild(Utf8(wxString::Format("C_DATA_%d", m_index)));
    if (!data)
        return 0;
    auto read = [](const XmlNode& frame, const char* key) {
        return CStrToDouble(frame.FindAttributeText(key), 0.0);
    };
    for (XmlNode frame : data.Children())
    {
        // Other children and frames without attributes are passed over and take up no row number.
        // A column missing from a frame that is read counts as 0.
        if (!XmlNamesEqual(frame.GetName(), "FRAME") || frame.GetAttributeCount() == 0)
            continue;
        if (!SeriesRoom(m_seriesCount[SERIES_TIME]))
            break;  // out of room: the rows read so far stay
        if (m_recordForce)
        {
            AppendSeries(SERIES_FX, read(frame, "FX"));
            AppendSeries(SERIES_FY, read(frame, "FY"));
            AppendSeries(SERIES_FZ, read(frame, "FZ"));
        }
        if (m_recordTorque)
        {
            AppendSeries(SERIES_TX, read(frame, "TX"));
            AppendSeries(SERIES_TY, read(frame, "TY"));
            AppendSeries(SERIES_TZ, read(frame, "TZ"));
        }
        if (m_recordError)
            AppendSeries(SERIES_ERROR, read(frame, "ERROR"));
        if (m_recordValue)
            AppendSeries(SERIES_VALUE, read(frame, "VALUE"));
        // TIME comes last because its count is the number of rows: a row counts only once its
        // other values are in. No zero row is added as RecordFrame does, since a written recording
        // already contains it.
        AppendSeries(SERIES_TIME, read(frame, "TIME"));
    }
    return GetRecordCount();
}
