/*
 * Draws the coordinate frames of bodies and geometries and keeps the lists of drawn frames in step
 * with the frames they stand for. A drawn frame holds a plain pointer to its TCoord and asks it
 * and its owner for pose, length, velocity and trajectory when these are needed, so the calls here
 * cope with a missing frame or owner. Draw first settles stage, visibility and culling, then
 * either hands the frame to a batch or draws it directly through the helpers. RebuildVisibleCoords
 * creates and deletes drawn frames, while TVisibleCoordIndex stores bare pointers to them and has
 * to be updated when they go.
 */
#include "GLCanvas/dvVisibleCoord.h"
#include "math/math_constants.h"
#include "GLCanvas/dvVisibleCoordIndex.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/drawn_copy.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvNodeIO.h"
#include "objects/dvSolidManager.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "platform/xml_node.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "GLCanvas/gl_batch.h"
#include "GLCanvas/gl_primitives.h"
#include "GLCanvas/gl_shape_lists.h"
#include "GLCanvas/gl_view_volume.h"
#include "math/t_geo.h"
#include "math/t_quaternion.h"

namespace
{
constexpr int kDiskSlices = 12;

// The frame a node names by its ID and OWNER_ID, the owner found by findOwner(id); `frame`
// is kept when the node names no owner there or one without frames.
template <class FindOwner> void TakeFrameOfNode(XmlNode node, FindOwner findOwner, TCoord*& frame)
{
    const int id = ReadIntAttr(node, "ID", -1);
    const int ownerId = ReadIntAttr(node, "OWNER_ID", -1);
    // A missing attribute reads as -1, so it ends here like a negative one and leaves the frame as
    // it was.
    if (id < 0 || ownerId < 0)
        return;
    auto* owner = findOwner(ownerId);
    if (owner && owner->GetCoordCount() > 0)
        frame = owner->GetCoordById(id);
}
}

void TVisibleCoord::InitCoordDisplay()
{
    // The reset comes first so that the red colour and the kind hold whatever it puts in.
    ResetDisplay();
    m_colour = {1.0f, 0.0f, 0.0f, 1.0f};
    m_objectKind = VO_KIND_COORD;
}

TVisibleCoord::TVisibleCoord(TCoord* coord) : TVisibleObject(OwnColour()), m_coord(coord) { InitCoordDisplay(); }

// The Read*Coord calls read the display keys too; only a missing list leaves that to FromFile.
TVisibleCoord::TVisibleCoord(XmlNode node, TSolidManager* solids)
    : TVisibleObject(OwnColour()), m_coord(nullptr)
{
    InitCoordDisplay();
    if (!solids)
        FromFile(node);
    // With a null list this returns at once, so the display keys are not read a second time.
    ReadSolidCoord(node, solids);
}

TVisibleCoord::TVisibleCoord(XmlNode node, TGeometryManager* geometries)
    : TVisibleObject(OwnColour()), m_coord(nullptr)
{
    InitCoordDisplay();
    if (!geometries)
        FromFile(node);
    ReadGeometryCoord(node, geometries);
}

TVisibleCoord::~TVisibleCoord() = default;  // the coord belongs to its owner

TGeometry* TVisibleCoord::GetOwner() const { return m_coord ? m_coord->GetOwner() : nullptr; }

wxString TVisibleCoord::GetName() const
{
    return m_coord ? m_coord->GetName() : TVisibleObject::GetName();
}

void TVisibleCoord::SetName(const wxString& name)
{
    TVisibleObject::SetName(name);
    if (m_coord)
        m_coord->SetName(name);
}

t_state_trajectory* TVisibleCoord::GetTrajectory()
{
    TGeometry* owner = GetOwner();
    return owner ? owner->GetTrajectory() : nullptr;
}

bool TVisibleCoord::GetLinearVelocity(double* v)
{
    return ReadInto(m_coord, v, [](TCoord& c, double* out) { c.ComputeGlobalVelocity().GetArray(out); });
}

bool TVisibleCoord::GetAngularVelocity(double* v)
{
    // A frame turns with its owner, so the owner's angular velocity serves for it; the linear
    // velocity depends on where the frame sits and is asked of the frame itself.
    return ReadInto(GetOwner(), v, [](TGeometry& owner, double* out) { owner.GetAngularVelocityArray(out); });
}

bool TVisibleCoord::ToFile(XmlNode node, bool snapshot)
{
    if (!node || !m_coord)
        return false;
    // The frame's own name is saved by its owner's node.
    const wxString name = m_voName;
    m_voName.clear();
    const bool ok = TVisibleObject::ToFile(node, snapshot);
    // Restored before the result is tested, so a failed write does not lose the name.
    m_voName = name;
    if (!ok)
        return false;
    WriteIntAttr(node, "ID", m_coord->GetId());
    // An owner of -1 is refused by TakeFrameOfNode on reading, which then leaves the frame
    // unresolved.
    WriteIntAttr(node, "OWNER_ID", GetOwner() ? GetOwner()->GetId() : -1);
    return true;
}

// Hook for derived classes, called by SetLength once the new length is stored.
void TVisibleCoord::LengthChanged() {}

bool TVisibleCoord::IsOnSolid() const
{
    const TGeometry* owner = GetOwner();
    return owner && owner->IsDynamic();
}

int TVisibleCoord::GetCoordId() const { return m_coord ? m_coord->GetId() : -1; }

bool TVisibleCoord::ReadGeometryCoord(XmlNode node, TGeometryManager* geometries)
{
    if (!node || !geometries)
        return false;
    TVisibleObject::FromFile(node);
    TakeFrameOfNode(node, [geometries](int id) { return geometries->GetGeometryById(id); }, m_coord);
    // An unresolved node keeps the earlier frame, so on an object that already had one, true does
    // not prove that this node was resolved.
    return m_coord != nullptr;
}

bool TVisibleCoord::ReadSolidCoord(XmlNode node, TSolidManager* solids)
{
    if (!node || !solids)
        return false;
    TVisibleObject::FromFile(node);
    TakeFrameOfNode(node, [solids](int id) { return solids->GetSolidById(id); }, m_coord);
    return m_coord != nullptr;
}

double TVisibleCoord::GetLength() const { return m_coord ? m_coord->GetLength() : 0.0; }

void TVisibleCoord::SetLength(double length)
{
    if (!m_coord)
        return;
    m_coord->SetLength(length);
    LengthChanged();
}

int TVisibleCoord::GetFramePickName() const
{
    const TGeometry* owner = GetOwner();
    if (!m_coord || !owner)
        return -1;
    return MakeFramePickName(IsOnSolid(), owner->GetId(), m_coord->GetId());
}

void TVisibleCoord::Draw(int renderMode, bool opaqueStage, const void* context,
                         bool colourFlag, bool shadowFlag)
{
    // Null outside the render pass, which makes DrawAxes issue its calls directly instead of using
    // a shared list, and keeps the batch out of selection.
    m_drawContext = renderMode == GL_RENDER ? context : nullptr;
    m_colourPass = colourFlag;
    m_shadowPass = shadowFlag;
    TGeometry* owner = GetOwner();
    if (!m_coord || !owner || shadowFlag)
        return;
    // A paint draws the trace up to the frame in its copy (TraceStepFrame).
    if (!DrawnCopyScope::Active())
        m_stepFrame = owner->GetFrame();
    // Exactly 1.0 counts as opaque; an alpha of 0.99 waits for the other stage. A frame is thus
    // drawn in one of the two stages, not in both.
    if ((m_colour.a == 1.0f) != opaqueStage)
        return;
    if (renderMode != GL_RENDER && renderMode != GL_SELECT)
        return;
    const bool select = renderMode == GL_SELECT;
    const int pick = GetFramePickName();
    // A frame that no name range holds loads 0, which names no object.
    const GLuint name = pick > 0 ? static_cast<GLuint>(pick) : 0;
    const std::optional<t_vector3> p = m_coord->GetDisplayGlobalPosition();
    if (!p)
        return;
    // glLoadName replaces the top of the name stack, so the caller must have pushed a name before.
    // It comes ahead of the visibility test, so a hidden frame replaces the name of the object
    // before it too.
    if (select)
        glLoadName(name);
    if (!m_visible)
        return;
    const double length = m_coord->GetLength();
    // Axes, letters and disk lie within 1.2 lengths of the frame's origin, the
    // owner line between it and the owner; what a selection, trace, name or
    // velocity adds is not bounded here.
    const ViewVolume* volume = select ? nullptr : GetDrawVolume();
    if (volume && m_selectionOrder <= 0 && !m_showTrace && !m_showName && !m_showLinearVelocity &&
        !m_showAngularVelocity)
    {
        double centre[3] = {(*p)[0], (*p)[1], (*p)[2]};
        // The factor 1.5 leaves a margin over the 1.2 lengths, and fabs keeps the radius positive
        // for a negative length.
        double radius = 1.5 * std::fabs(length);
        if (m_line)
        {
            // The sphere moves to the middle of the owner line and grows by half its length. With
            // length 2, the frame at 0 and the owner at x = 4, the centre becomes x = 2 and the
            // radius 3 + 2 = 5, which spans -3 to 7 and still holds the frame's own sphere of -3
            // to 3.
            const t_vector3 o = owner->GetDisplayPosition();
            double half = 0;
            for (int i = 0; i < 3; ++i)
            {
                const double d = (o[i] - centre[i]) / 2;
                centre[i] += d;
                half += d * d;
            }
            radius += std::sqrt(half);
        }
        if (volume->Outside(centre, radius))
            return;
    }
    double wxyz[4];
    owner->GetDisplayQuaternion(wxyz);
    // Owner's rotation times the frame's local one gives the frame's rotation in the world; the
    // position was already obtained in world terms.
    t_quaternion q = t_quaternion().FromArray(wxyz) * m_coord->GetLocalQuaternion();
    double ax, ay, az, angle;
    q.GetAxisAngle(ax, ay, az, angle);
    // A plain frame of the render pass joins the pass's batch, drawn alike.
    if (!select && colourFlag && opaqueStage && m_drawContext && m_selectionOrder <= 0 && !m_showTrace &&
        !m_showName && !m_showLinearVelocity && !m_showAngularVelocity)
        if (FrameBatch* batch = GetFrameBatch())
        {
            const double at[3] = {(*p)[0], (*p)[1], (*p)[2]};
            const t_vector3 o = owner->GetDisplayPosition();
            const double from[3] = {o[0], o[1], o[2]};
            // The batch gets the angle in degrees, as glRotated does below, and a null start point
            // means no owner line. Returning here leaves the GL matrix, colour and line width
            // untouched.
            batch->Add(BatchPose::FromAxisAngle(at, angle * kRadToDeg, ax, ay, az), length, m_colour.r,
                       m_colour.g, m_colour.b, m_line ? from : nullptr);
            return;
        }
    if (select)
        glPushName(name);
    if (colourFlag)
        glColor4f(m_colour.r, m_colour.g, m_colour.b, m_colour.a);
    glLineWidth(1);
    glPushMatrix();
    if (!select)
    {
        // Trace points and the name's position are world coordinates, so both are drawn before the
        // matrix moves to the frame.
        if (m_showTrace)
            DrawTrace();
        if (m_showName)
            DrawName((*p)[0], (*p)[1], (*p)[2], length / 2, length / 2, length / 2);
    }
    glTranslated((*p)[0], (*p)[1], (*p)[2]);
    // Velocities are drawn after the move but before the rotation: the origin is the frame's while
    // the axes still point along the world's.
    if (m_showLinearVelocity)
        DrawLinearVelocity(renderMode);
    if (m_showAngularVelocity)
        DrawAngularVelocity(renderMode);
    glRotated(angle * kRadToDeg, ax, ay, az);
    // This inner level shields the rotated matrix from whatever the axes and the selection marks
    // do; the two pops below match it and the outer push.
    glPushMatrix();
    DrawAxes(colourFlag);
    if (!select && m_selectionOrder > 0)
    {
        DrawAxisTriad(length, colourFlag);
        DrawSelectionBox(1, length, length, length, false);
    }
    glPopMatrix();
    glPopMatrix();
    // Both ends of this line are world points, so it has to wait until both matrices are popped.
    if (m_line)
        DrawOwnerLine(colourFlag);
    if (select)
        glPopName();
}

void TVisibleCoord::DrawAxes(bool colourFlag)
{
    if (!m_coord)
        return;
    const double length = m_coord->GetLength();
    // Read beforehand because the drawing, replayed from a list or not, leaves lighting off and
    // the line width at 2; both are put right after it.
    const GLboolean lit = glIsEnabled(GL_LIGHTING);
    const ColorRGBA c = m_colour;
    auto draw = [length, colourFlag, c] {
        // Lit, the axes take the normal the disk leaves, whatever was drawn before.
        glNormal3f(0, 0, 1);
        DrawLineAxes(length, colourFlag);
        if (colourFlag)
            glColor3f(c.r, c.g, c.b);
        glLineWidth(2);
        glDisable(GL_LIGHTING);
        if (GLUquadric* quadric = gluNewQuadric())
        {
            gluQuadricDrawStyle(quadric, GLU_LINE);
            // The line style shows the disk as spokes and rim, 30 degrees apart with 12 slices; a
            // frame of length 2 gets a disk of radius 1.
            gluDisk(quadric, 0, length / 2, kDiskSlices, 1);
            gluDeleteQuadric(quadric);
        }
    };
    // The key holds each value the lambda captures, so frames of equal length and colour share one
    // list. A new captured value must be added here, or frames would replay a list built for
    // another. Alpha is left out because glColor3f sets it to 1.
    const GLShapeKey key{kShapeListFrameAxes, {length, colourFlag ? 1.0 : 0.0, c.r, c.g, c.b}};
    // Without a context, or when no list is obtained (0), the same calls are made directly.
    if (const unsigned int list = m_drawContext ? GetSharedShapeList(m_drawContext, key, draw) : 0)
        glCallList(list);
    else
        draw();
    if (lit)
        glEnable(GL_LIGHTING);
    glLineWidth(1);
}

void TVisibleCoord::DrawOwnerLine(bool colourFlag)
{
    TGeometry* owner = GetOwner();
    if (!m_coord || !owner)
        return;
    const std::optional<t_vector3> p = m_coord->GetDisplayGlobalPosition();
    if (!p)
        return;
    const t_vector3 o = owner->GetDisplayPosition();
    if (colourFlag)
        glColor4f(m_colour.r, m_colour.g, m_colour.b, m_colour.a);
    glLineWidth(1);
    glBegin(GL_LINES);
    glVertex3d(o[0], o[1], o[2]);
    glVertex3d((*p)[0], (*p)[1], (*p)[2]);
    glEnd();
}

int TVisibleCoord::TraceStepFrame()
{
    const TGeometry* owner = GetOwner();
    return owner ? owner->GetFrame() : 0;
}

bool TVisibleCoord::GetTracePoint(int index, double* xyz)
{
    // Cleared first, so a caller that ignores a false result still reads defined numbers.
    xyz[0] = xyz[1] = xyz[2] = 0;
    t_state_trajectory* t = GetTrajectory();
    if (!m_coord || !t || index < 0 || index >= t->GetFrameCount())
        return false;
    double position[3];
    t_quaternion q;
    if (t->GetPose(position, &q, index) < 0)
        return false;
    const t_geo frame(Vector3(position[0], position[1], position[2]), q);
    // The present local position is applied to the recorded pose, so moving the frame within its
    // owner shifts its whole trace. An unrotated owner at (1, 0, 0) and a local position of (0, 2,
    // 0) give (1, 2, 0).
    const double* local = m_coord->GetPositionPtr();
    const Vector3 src(local[0], local[1], local[2]);
    Vector3 dst;
    frame.LocalToGlobal(&src, &dst);
    xyz[0] = dst.x;
    xyz[1] = dst.y;
    xyz[2] = dst.z;
    return true;
}

void RebuildVisibleCoords(std::vector<TVisibleCoord*>& drawn, const std::vector<TCoord*>& frames)
{
    // Each frame keeps the first drawn entry of it not yet taken. Mostly the lists
    // agree in order (a frame added or removed at the end): they are walked side by
    // side, and only where they part is the rest looked up by frame, so that a model
    // of 10000 bodies and as many frames does not rebuild in quadratic time.
    std::vector<TVisibleCoord*> kept;
    kept.reserve(frames.size());
    size_t next = 0;
    bool inOrder = true;
    std::unordered_map<const TCoord*, std::vector<size_t>> byFrame;
    for (TCoord* frame : frames)
    {
        TVisibleCoord* match = nullptr;
        if (inOrder && next < drawn.size() && drawn[next] && drawn[next]->GetCoord() == frame)
        {
            match = drawn[next];
            // Null marks an entry as taken, so it cannot be matched twice and the deletion at the
            // end passes over it.
            drawn[next++] = nullptr;
        }
        else
        {
            if (inOrder)
            {
                // Happens once; from here on lookups go through the map. With drawn A B C D and
                // frames A C D, A matches in step, C meets B, the map takes in B, C and D, then C
                // and D are found there and B is left to be deleted.
                inOrder = false;
                byFrame.reserve(drawn.size() - next);
                for (size_t i = drawn.size(); i-- > next;)
                    if (drawn[i])
                        byFrame[drawn[i]->GetCoord()].push_back(i); // reversed: the first at the back
            }
            const auto it = byFrame.find(frame);
            if (it != byFrame.end() && !it->second.empty())
            {
                // The back holds the lowest index, so drawn frames that share a frame are reused
                // in their old order.
                const size_t i = it->second.back();
                it->second.pop_back();
                match = drawn[i];
                drawn[i] = nullptr;
            }
        }
        kept.push_back(match ? match : new TVisibleCoord(frame));
    }
    // What is still non-null belongs to no listed frame. Pointers to these entries held elsewhere,
    // such as in an index, end here.
    for (TVisibleCoord* d : drawn)
        delete d;
    drawn.swap(kept);
}

void TVisibleCoordIndex::Rebuild(const std::vector<TVisibleCoord*>& drawn)
{
    m_byFrame.clear();
    m_byFrame.reserve(drawn.size());
    for (TVisibleCoord* d : drawn)
        Add(d);
}

void TVisibleCoordIndex::Add(TVisibleCoord* drawn)
{
    // Entries without a frame stay out, which is why a lookup by null finds nothing.
    if (drawn && drawn->GetCoord())
        m_byFrame.emplace(drawn->GetCoord(), drawn);
}

void TVisibleCoordIndex::Remove(const TVisibleCoord* drawn)
{
    if (!drawn)
        return;
    // Reads the frame from the drawn object, so call this before that object is deleted or the
    // index keeps a dangling pointer.
    const auto it = m_byFrame.find(drawn->GetCoord());
    // The entry goes only if it refers to this very object; another drawn frame of the same TCoord
    // stays indexed.
    if (it != m_byFrame.end() && it->second == drawn)
        m_byFrame.erase(it);
}

TVisibleCoord* TVisibleCoordIndex::Find(const TCoord* coord) const
{
    if (!coord)
        return nullptr;
    const auto it = m_byFrame.find(coord);
    return it == m_byFrame.end() ? nullptr : it->second;
}
