/*
 * Builds, joins, saves and reloads a chain of geometries linked node by node, from a base frame to
 * an effector frame with a target frame beside it. A chain grows in a fixed order, SetBase,
 * AddNode, SetEffector, SetTarget, and FromFile goes through the same calls, so a loaded chain
 * meets the same rules as an edited one. The per-node vectors run in parallel and share one index.
 * Frames and geometries are borrowed, not owned. Solve here moves nothing; poses change through
 * joining, shifting and the seeds kept per frame.
 */
#include "objects/dvIK.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <wx/intl.h>

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "dvAppSettings.h"
#include "math/array3.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectLog.h"

namespace
{
constexpr float kDefaultColour[4] = {0.0f, 1.0f, 0.0f, 0.5f};
// The colour's alpha is not stored; components missing from a file read as this.
constexpr double kFileColourDefault = 0.5;

// The frame (frameId) of the model object whose geometry id is objectId; null
// when the list has no such geometry or the object no such frame.
TCoord* ResolveFrame(TGeometryManager* geometries, int frameId, int objectId)
{
    TVisibleGeometry* g = geometries->GetGeometryById(objectId);
    TGeometry* object = g ? g->GetGeometry() : nullptr;
    return object ? object->GetCoordById(frameId) : nullptr;
}

// A frame without an owner gets object id -1, which FromFile takes for a missing reference. The
// frame must not be null: ToFile tests base, effector and target before the call, and AddNode lets
// no null into a node.
void WriteFrameRef(XmlNode& node, const char* frameKey, const char* objectKey, const TCoord* c)
{
    WriteIntAttr(node, frameKey, c->GetId());
    WriteIntAttr(node, objectKey, c->GetOwner() ? c->GetOwner()->GetId() : -1);
}

TCoord* CoordOf(TVisibleCoord* frame) { return frame ? frame->GetCoord() : nullptr; }

// Every object a node's frames belong to, each side of every node, the last one too.
template <class F> void ForEachNodeObject(const std::vector<TCoord*>& first, const std::vector<TCoord*>& second, F f)
{
    // An object between two nodes comes up twice, as the second of one and the first of the next:
    // nodes A-B and B-C call f with A, B, B, C. So f must tolerate being repeated on the same
    // object.
    for (const std::vector<TCoord*>* side : {&first, &second})
        for (TCoord* c : *side)
            if (c && c->GetOwner())
                f(c->GetOwner());
}
}

TIK::TIK(double maxError, int maxIteration) { Init(maxError, maxIteration); }

TIK::TIK(int id, double maxError, int maxIteration)
{
    Init(maxError, maxIteration);
    // Set after Init, because the Clear inside it puts the id back to 0.
    m_id = id;
}

void TIK::Init(double maxError, int maxIteration)
{
    // Clear drops frames, nodes, id and seeds but leaves the settings below untouched. FromFile
    // relies on this: it clears the chain, and the present node size still serves as the default
    // for a node without one.
    Clear();
    m_max_error = maxError;
    m_max_iteration = maxIteration;
    m_type_name = "IK_NONE";
    m_type = IK_KIND_NONE;
    m_dyna = false;
    m_visible = true;
    m_active = true;
    std::copy(kDefaultColour, kDefaultColour + 4, m_color);
    m_node_size = kDefaultNodeSize;
    m_current_error = 0.0;
}

TIK::~TIK() { TIK::Clear(); }

// One mutex shared by all chains, created at the first call. It is recursive, so a thread that
// already holds it can take it again without blocking itself.
std::recursive_mutex& TIK::SolveLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// A null frame, or one that yields no position, gives a default t_vector3 that looks like any
// other position. A caller that must tell the difference tests the frame first, as JoinNode does.
t_vector3 TIK::GlobalPosition(const TCoord* frame)
{
    return frame ? frame->ComputeGlobalPosition().value_or(t_vector3()) : t_vector3();
}

t_vector3 TIK::DisplayPosition(const TCoord* frame)
{
    return frame ? frame->GetDisplayGlobalPosition().value_or(t_vector3()) : t_vector3();
}

// Forgets the frames without deleting them, and leaves the objects marked as IK. ReleaseObjects
// has to run before this when they should get their own kind back, since it finds them through the
// c1 and c2 emptied here.
void TIK::Clear()
{
    ClearSeeds();
    m_frame = 0;
    m_time = 0.0;
    first_c = last_c = target_c = nullptr;
    m_id = 0;
    c1.clear();
    c2.clear();
    m_restriction.clear();
    m_r_daming.clear();
    m_b_daming.clear();
    m_maxRotation.clear();
    m_minRotation.clear();
}

// The base is set once; a second call is refused until Clear.
bool TIK::SetBase(TCoord* frame)
{
    if (first_c || !frame)
        return false;
    first_c = frame;
    return true;
}

bool TIK::SetEffector(TCoord* frame)
{
    // The effector closes the chain: it needs at least one node and must sit on the object the
    // last node reached. After that CanAddNode refuses further nodes.
    if (last_c || c1.empty() || !frame)
        return false;
    if (frame->GetOwner() != c2.back()->GetOwner())
        return false;
    last_c = frame;
    return true;
}

bool TIK::CanAddNode(const TCoord* first, const TCoord* second) const
{
    if (!first_c || last_c || !first || !second)
        return false;
    const TGeometry* a = first->GetOwner();
    const TGeometry* b = second->GetOwner();
    if (!a || !b || a == b)
        return false;
    // The chain may not jump: a node starts on the object where the previous one ended, or on the
    // base's object for the first. With base on A and node A-B, a node B-C is accepted, while A-C
    // and C-B are refused.
    const TGeometry* previous = c2.empty() ? first_c->GetOwner() : c2.back()->GetOwner();
    return a == previous;
}

bool TIK::AddNode(TCoord* first, TCoord* second, bool join)
{
    // All tests come before the first change, so a refused node leaves objects, poses and vectors
    // as they were. A pair already linked counts as a duplicate in either order.
    if (HasNode(first, second) || !CanAddNode(first, second))
        return false;
    first->GetOwner()->SetGeoTypeIK();
    second->GetOwner()->SetGeoTypeIK();
    if (join)
        JoinNode(first, second);
    // These seven vectors must grow together, as the other methods index them with the same node
    // number. A new node starts undamped and with all three axes unlimited.
    c1.push_back(first);
    c2.push_back(second);
    m_b_daming.push_back(false);
    m_r_daming.push_back(0.0);
    m_restriction.push_back(false);
    m_maxRotation.push_back({kNoLimit, kNoLimit, kNoLimit});
    m_minRotation.push_back({-kNoLimit, -kNoLimit, -kNoLimit});
    return true;
}

bool TIK::SetTarget(TCoord* frame)
{
    // The target comes last, on a finished chain, and may not be a frame the chain already uses.
    // It cannot be replaced without Clear.
    if (!last_c || !first_c || !frame || target_c || HasCoord(frame))
        return false;
    target_c = frame;
    Solve(0.0, 0);
    return true;
}

bool TIK::IsOpen() const { return first_c && !last_c; }

bool TIK::HasEffector() const { return last_c != nullptr; }

int TIK::GetNodeCount() const { return static_cast<int>(c1.size()); }

int TIK::GetId() const { return m_id; }

void TIK::SetId(int id) { m_id = id; }

bool TIK::HasNode(const TCoord* a, const TCoord* b) const
{
    for (size_t i = 0; i < c1.size(); ++i)
        if ((c1[i] == a && c2[i] == b) || (c1[i] == b && c2[i] == a))
            return true;
    return false;
}

bool TIK::HasCoord(const TCoord* frame) const
{
    if (!frame)
        return false;
    if (frame == first_c || frame == last_c || frame == target_c)
        return true;
    return std::find(c1.begin(), c1.end(), frame) != c1.end() ||
           std::find(c2.begin(), c2.end(), frame) != c2.end();
}

bool TIK::HasObject(const TGeometry* object) const
{
    if (!object)
        return false;
    auto owns = [object](const TCoord* c) { return c && c->GetOwner() == object; };
    if (owns(first_c) || owns(last_c) || owns(target_c))
        return true;
    // Searching c2 is enough for the nodes: the first c1 lies on the base's object, tested above,
    // and each later c1 lies on the object of the c2 before it.
    return std::any_of(c2.begin(), c2.end(), owns);
}

// Closes the gap by translating the second frame's object; its orientation is not touched, so the
// frame moves by the same amount as the object. With the first frame at x = 0, the second at x = 1
// and the object at x = 1.5, the gap is 1 and the object goes to x = 0.5. A gap up to m_max_error
// counts as joined.
void TIK::JoinAt(TCoord* first, TCoord* second, const t_vector3& gap)
{
    (void)first;
    if (gap.Length() <= m_max_error)
        return;
    TGeometry* o = second->GetOwner();
    if (!o)
        return;
    double position[3], linear[3], angular[3];
    t_quaternion q;
    // Read so that the initial orientation and velocities can be written back unchanged below; the
    // initial position is replaced.
    o->GetInitialState(position, &q, linear, angular);
    double current[3];
    o->GetPositionArray(current);
    for (int k = 0; k < 3; ++k)
        current[k] -= gap[k];
    o->SetPositionArray(current);
    // Stored as the initial state too, so that a reset keeps the chain joined.
    o->SetInitialState(current, &q, linear, angular);
    // JoinNodesDisplay needs this after each move: the next node measures its gap from display
    // positions and must see where this object went.
    o->UpdateDisplayPose();
}

void TIK::JoinNode(TCoord* first, TCoord* second)
{
    if (!first || !second)
        return;
    JoinAt(first, second, GlobalPosition(second) - GlobalPosition(first));
}

// The gap is measured between the drawn frames, but JoinAt applies it to the object's actual and
// initial position.
void TIK::JoinNodeDisplay(TCoord* first, TCoord* second)
{
    if (!first || !second)
        return;
    JoinAt(first, second, DisplayPosition(second) - DisplayPosition(first));
}

int TIK::JoinNodesDisplay()
{
    for (size_t i = 0; i < c1.size(); ++i)
        JoinNodeDisplay(c1[i], c2[i]);
    return GetNodeCount();
}

// Runs from the base outwards. Each join may move the object that carries the next node's first
// frame, so every gap is measured only after the node before it is closed. The count returned is
// that of all nodes, moved or not.
int TIK::JoinNodes()
{
    for (size_t i = 0; i < c1.size(); ++i)
        JoinNode(c1[i], c2[i]);
    return GetNodeCount();
}

int TIK::ReleaseObjects()
{
    // Every object a node marked goes back to its own kind.
    ForEachNodeObject(c1, c2, [](TGeometry* g) { g->SetGeoTypeUser(); });
    return GetNodeCount();
}

// Gives back the kind that AddNode set, for a chain whose objects went through ReleaseObjects.
void TIK::MarkObjects()
{
    ForEachNodeObject(c1, c2, [](TGeometry* g) { g->SetGeoTypeIK(); });
}

void TIK::ShiftChain(const double* point)
{
    if (!point || !first_c)
        return;
    const t_vector3 r = GlobalPosition(first_c) - t_vector3(point);
    if (r.Length() <= m_max_error)
        return;
    std::vector<TGeometry*> objects;
    GetObjects(objects, true);
    for (TGeometry* o : objects)
    {
        o->MovePositionBy(r.GetData());
        o->UpdateDisplayPose();
    }
}

TCoord* TIK::GetBase() const { return first_c; }

TCoord* TIK::GetEffector() const { return last_c; }

TCoord* TIK::GetTarget() const { return target_c; }

// Only notes the time and frame and returns the error last stored; no pose changes.
double TIK::Solve(double time, int frame)
{
    m_time = time;
    m_frame = frame;
    return m_current_error;
}

void TIK::Refresh() {}

wxString TIK::GetTypeName() const { return m_type_name; }

int TIK::GetType() const { return m_type; }

double TIK::GetNodeSize() const { return m_node_size; }

void TIK::SetNodeSize(double size)
{
    // Zero and negative sizes are ignored, so such a value in a file leaves the present size in
    // place.
    if (size > 0.0)
        m_node_size = static_cast<float>(size);
}

bool TIK::HasLimits(int node) const
{
    if (node < 0 || node >= GetNodeCount())
        return false;
    // One bounded side on one axis is enough to count as limited; plus and minus kNoLimit stand
    // for an open side.
    for (int axis = 0; axis < 3; ++axis)
        if (m_minRotation[node][axis] > -kNoLimit || m_maxRotation[node][axis] < kNoLimit)
            return true;
    return false;
}

bool TIK::HasDamping(int node) const
{
    if (node < 0 || node >= GetNodeCount())
        return false;
    return m_b_daming[node];
}

void TIK::UpdateDisplayPoses()
{
    std::vector<TGeometry*> objects;
    GetObjects(objects, false);
    for (TGeometry* o : objects)
        o->UpdateDisplayPose();
}

// --- the frames of a run -----------------------------------------------------------

namespace
{
constexpr size_t kPoseValues = 7; // x, y, z, w, qx, qy, qz
}

// Packs seven values per object, in GetObjects order and without the base object: for two objects,
// values 0 to 6 are the first pose and 7 to 13 the second.
void TIK::ReadSeed(std::vector<double>& state) const
{
    std::vector<TGeometry*> objects;
    GetObjects(objects, false);
    state.resize(objects.size() * kPoseValues);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        objects[i]->GetPositionArray(&state[i * kPoseValues]);
        objects[i]->GetQuaternionWXYZ(&state[i * kPoseValues + 3]);
    }
}

// The state must come from the same chain, as the values are matched to objects by order alone.
// Initial states and display poses are not updated here.
void TIK::WriteSeed(const double* state)
{
    std::vector<TGeometry*> objects;
    GetObjects(objects, false);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        objects[i]->SetPositionArray(&state[i * kPoseValues]);
        objects[i]->SetQuaternionValue(t_quaternion(&state[i * kPoseValues + 3]));
    }
}

void TIK::ClearSeeds()
{
    m_seeds.clear();
    m_seedKept.clear();
    m_seedSize = 0;
}

// The first visit to a frame stores the chain's present pose; later visits put that pose back, so
// the frame starts from the same pose each time. Negative frames are ignored.
void TIK::SeedFrame(int frame)
{
    if (frame < 0)
        return;
    const size_t f = static_cast<size_t>(frame);
    ReadSeed(m_seedScratch);
    // A chain rebuilt since (another tree, other objects) has no seeds of the old one.
    if (m_seedScratch.size() != m_seedSize)
    {
        ClearSeeds();
        m_seedSize = m_seedScratch.size();
    }
    if (m_seedSize == 0)
        return;
    if (f < m_seedKept.size() && m_seedKept[f])
    {
        WriteSeed(&m_seeds[f * m_seedSize]);
        return;
    }
    if (f >= m_seedKept.size())
    {
        // Frames skipped on the way get space but stay marked 0, so they are not mistaken for
        // stored ones. With two objects (14 values), frame 3 as the first visit grows the seeds to
        // 56 values and writes from index 42.
        m_seedKept.resize(f + 1, 0);
        m_seeds.resize((f + 1) * m_seedSize);
    }
    std::copy(m_seedScratch.begin(), m_seedScratch.end(), m_seeds.begin() + static_cast<std::ptrdiff_t>(f * m_seedSize));
    m_seedKept[f] = 1;
}

void TIK::RecordPlacedFrame(double time, int frame)
{
    std::vector<TGeometry*> objects;
    GetObjects(objects, false);
    for (TGeometry* o : objects)
        o->RecordPlacedFrame(time, frame);
}

// Lists each object once, from the base outwards. For nodes A-B and B-C the result is A, B, C with
// the base and B, C without it.
int TIK::GetObjects(std::vector<TGeometry*>& objects, bool withBase) const
{
    objects.clear();
    auto append = [&objects](TGeometry* o) {
        if (o && std::find(objects.begin(), objects.end(), o) == objects.end())
            objects.push_back(o);
    };
    if (withBase && first_c)
        append(first_c->GetOwner());
    for (size_t i = 0; i < c1.size(); ++i)
    {
        // The first c1 belongs to the base's object, so it is skipped when the base is not wanted.
        if (i > 0 || withBase)
            append(c1[i]->GetOwner());
        append(c2[i]->GetOwner());
    }
    return static_cast<int>(objects.size());
}

TGeometry* TIK::GetNodeObject(int node) const
{
    if (node < 0 || node >= GetNodeCount() || !c2[node])
        return nullptr;
    return c2[node]->GetOwner();
}

void TIK::SetColor(float r, float g, float b, float a)
{
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    m_color[3] = a;
}

// The node index is not checked in the four limit accessors; the caller must keep it from 0 to
// below GetNodeCount().
void TIK::GetMaxRotation(int node, double& rx, double& ry, double& rz) const
{
    GetVector3(m_maxRotation[node].data(), rx, ry, rz);
}

void TIK::SetMaxRotation(int node, double rx, double ry, double rz) { m_maxRotation[node] = {rx, ry, rz}; }

void TIK::GetMinRotation(int node, double& rx, double& ry, double& rz) const
{
    GetVector3(m_minRotation[node].data(), rx, ry, rz);
}

void TIK::SetMinRotation(int node, double rx, double ry, double rz) { m_minRotation[node] = {rx, ry, rz}; }

// The overloads for drawn frames unwrap the coord and pass it on; a null frame becomes a null
// coord, which the tests there refuse.
bool TIK::SetBase(TVisibleCoord* frame) { return SetBase(CoordOf(frame)); }

bool TIK::SetEffector(TVisibleCoord* frame) { return SetEffector(CoordOf(frame)); }

bool TIK::AddNode(TVisibleCoord* first, TVisibleCoord* second, bool join)
{
    return AddNode(CoordOf(first), CoordOf(second), join);
}

bool TIK::SetTarget(TVisibleCoord* frame) { return SetTarget(CoordOf(frame)); }

bool TIK::HasCoord(const TVisibleCoord* frame) const
{
    return HasCoord(static_cast<const TCoord*>(frame ? frame->GetCoord() : nullptr));
}

bool TIK::ToFile(XmlNode node) const
{
    if (!node)
        return false;
    WriteTextAttr(node, "IK_SEG_TYPE", m_type_name);
    WriteIntAttr(node, "IK_SEG_ID", m_id);
    WriteIntAttr(node, "IK_SEG_LINKS", GetNodeCount());
    WriteBoolAttr(node, "IK_SEG_DYNA", m_dyna);
    WriteBoolAttr(node, "IK_SEG_VISIBLE", m_visible);
    WriteBoolAttr(node, "IK_SEG_ACTIVATE", m_active);
    WriteFloatAttr(node, "IK_NODE_SIZE", m_node_size);
    WriteIntAttr(node, "IK_SEG_ITER", m_max_iteration);
    WriteDoubleAttr(node, "IK_SEG_ERROR", m_max_error);
    char key[64];
    for (int k = 0; k < 3; ++k)
    {
        std::snprintf(key, sizeof key, "IK_COLOR[%d]", k);
        WriteFloatAttr(node, key, m_color[k]);
    }
    char objectKey[64];
    for (int i = 0; i < GetNodeCount(); ++i)
    {
        std::snprintf(key, sizeof key, "c1[%d].id", i);
        std::snprintf(objectKey, sizeof objectKey, "o1[%d].id", i);
        WriteFrameRef(node, key, objectKey, c1[i]);
        std::snprintf(key, sizeof key, "c2[%d].id", i);
        std::snprintf(objectKey, sizeof objectKey, "o2[%d].id", i);
        WriteFrameRef(node, key, objectKey, c2[i]);
    }
    if (first_c)
        WriteFrameRef(node, "first_c.id", "first_o.id", first_c);
    if (last_c)
        WriteFrameRef(node, "last_c.id", "last_o.id", last_c);
    if (target_c)
        WriteFrameRef(node, "target_c.id", "target_o.id", target_c);
    return true;
}

// The geometries must already be in the list with their ids, because frames are looked up there by
// object id and frame id.
bool TIK::FromFile(const XmlNode& node, TGeometryManager* geometries)
{
    if (!node || !geometries)
        return false;
    Clear();
    const dvAppSettings& app = GetAppSettings();
    m_dyna = ReadBoolAttr(node, "IK_SEG_DYNA", false);
    m_visible = ReadBoolAttr(node, "IK_SEG_VISIBLE", true);
    m_active = ReadBoolAttr(node, "IK_SEG_ACTIVATE", true);
    SetNodeSize(ReadDoubleAttr(node, "IK_NODE_SIZE", m_node_size));
    m_max_iteration = ReadIntAttr(node, "IK_SEG_ITER", app.defaultIkIter);
    m_max_error = ReadDoubleAttr(node, "IK_SEG_ERROR", app.defaultIkError);
    if (m_dyna)
    {
        DV_LOG_ERROR("TIK::FromFile", "Not implemented yet!");
        return false;
    }
    // IK_SEG_TYPE chose the class in the list; the class keeps its own name.
    m_id = ReadIntAttr(node, "IK_SEG_ID", 0);
    const int links = ReadIntAttr(node, "IK_SEG_LINKS", 0);
    char key[64];
    for (int k = 0; k < 3; ++k)
    {
        std::snprintf(key, sizeof key, "IK_COLOR[%d]", k);
        m_color[k] = static_cast<float>(ReadDoubleAttr(node, key, kFileColourDefault));
    }
    m_color[3] = kDefaultColour[3];

    // A chain that does not read whole gives its objects back and is refused.
    auto refuse = [this](const wxString& why) {
        // The order matters: the message needs m_id and ReleaseObjects needs the node vectors, and
        // Clear wipes both.
        DV_LOG_WARNING("TIK::FromFile", wxString::Format(_("IK chain %d refused: %s"), m_id, why));
        ReleaseObjects();
        Clear();
        return false;
    };
    const int baseFrame = ReadIntAttr(node, "first_c.id", -1);
    const int baseObject = ReadIntAttr(node, "first_o.id", -1);
    const bool hasBase = baseFrame >= 0 && baseObject >= 0;
    // An unfinished chain of only a base comes back as it was saved.
    if (links <= 0 && !hasBase)
        return true;
    if (!hasBase)
        return refuse(_("the base frame is missing"));
    if (!SetBase(ResolveFrame(geometries, baseFrame, baseObject)))
        return refuse(_("the base frame does not exist"));
    // Every node must name both frames and resolve to frames of listed geometries,
    // so the loop ends at the first reference that does not, whatever count the
    // file claims. A missing id binds nothing (no default could name the right frame).
    char objectKey[64];
    for (int i = 0; i < links; ++i)
    {
        TCoord* frames[2] = {nullptr, nullptr};
        for (int side = 0; side < 2; ++side)
        {
            std::snprintf(key, sizeof key, "c%d[%d].id", side + 1, i);
            std::snprintf(objectKey, sizeof objectKey, "o%d[%d].id", side + 1, i);
            const int frame = ReadIntAttr(node, key, -1);
            const int object = ReadIntAttr(node, objectKey, -1);
            if (frame < 0 || object < 0)
                return refuse(wxString::Format(_("node %d has no %s"), i, frame < 0 ? key : objectKey));
            frames[side] = ResolveFrame(geometries, frame, object);
        }
        // Loaded without joining, so the objects keep the poses they were read with.
        if (!AddNode(frames[0], frames[1], false))
            return refuse(wxString::Format(_("node %d does not link two frames of the chain"), i));
    }
    // A missing effector is allowed and leaves the chain open. A reference that is present must
    // pass SetEffector, so one on another object than the last node's refuses the whole chain.
    const int effectorFrame = ReadIntAttr(node, "last_c.id", -1);
    const int effectorObject = ReadIntAttr(node, "last_o.id", -1);
    if (effectorFrame >= 0 && effectorObject >= 0 &&
        !SetEffector(ResolveFrame(geometries, effectorFrame, effectorObject)))
        return refuse(_("the effector frame does not exist"));
    const int targetFrame = ReadIntAttr(node, "target_c.id", -1);
    const int targetObject = ReadIntAttr(node, "target_o.id", -1);
    // This also fails when the file names a target but no effector, since SetTarget needs a
    // finished chain.
    if (targetFrame >= 0 && targetObject >= 0 &&
        !SetTarget(ResolveFrame(geometries, targetFrame, targetObject)))
        return refuse(_("the target frame does not exist"));
    // Reached without a target too; with one, SetTarget has already solved once.
    Solve(0.0, 0);
    return true;
}
