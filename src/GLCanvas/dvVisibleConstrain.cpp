/*
 * Turns a constraint into its picture in the 3D views: joints become a small symbol in the axes of
 * their first frame, while springs, bars and motors stretch between frame positions. Draw settles
 * colour and end points, then takes the cheapest route: nothing outside the view volume, a batch
 * entry for a plain hinge, a shared display list for a symbol, or direct GL calls. Transmission
 * contacts reach a paint in two steps, PublishDrawn and then TakeDrawn, so drawing from the copy
 * leaves the live vector alone. Name and index go to both base classes, which each keep their own.
 */
#include "GLCanvas/dvVisibleConstrain.h"

#include "objects/drawn_copy.h"
#include "math/math_constants.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <GL/gl.h>

#include "GLCanvas/gl_batch.h"
#include "GLCanvas/gl_primitives.h"
#include "GLCanvas/gl_shape_lists.h"
#include "GLCanvas/gl_view_volume.h"
#include "dvAppSettings.h"
#include "math/array3.h"
#include "math/euler_angles.h"
#include "math/t_quaternion.h"
#include "objects/dvGeometry.h"

#include "math/num_text.h"
#include "objects/dvCoord.h"
#include "platform/xml_node.h"

namespace
{
const float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr double kCoilPi = 3.14159265358979323846;
// A segment this short or shorter has no dependable direction, so MakeSegment refuses it and the
// shape is left out.
constexpr double kMinSegment = 0.001;
constexpr int kSymbolSlices = 10;

// Kind codes drawn by shape.
enum
{
    // A code not listed here gets the ball symbol, except 18, which Draw handles by its number as
    // a force kind.
    KIND_BALL = 1,
    KIND_HINGE = 2,
    KIND_FIXED = 3,
    KIND_SLIDER = 4,
    KIND_PISTON = 5,
    KIND_UNIVERSAL = 6,
    KIND_HINGE2 = 7,
    KIND_DOUBLE_BALL = 10,
    KIND_TRANSMISSION = 12,
    KIND_LINEAR_SPRING = 14,
    KIND_LINEAR_MOTOR = 17,
    KIND_DISCRETE_SPRING = 19,
    KIND_ANGULAR_SPRING = 20,
    KIND_FOLLOWING_FORCE = 21,
    KIND_CONSTANT_FORCE = 22,
    KIND_FOLLOWING_TORQUE = 23,
    KIND_CONSTANT_TORQUE = 24,
    KIND_MOTOR_X = 25,
    KIND_MOTOR_Y = 26,
    KIND_MOTOR_Z = 27
};

// The frame of a segment a -> b: Z along it; false when there is none.
struct Segment
{
    double length = 0;
    double axis[3] = {0, 0, 1};
    // In radians, as GetAxisAngle gives it; EnterFrame converts it for glRotated, which takes
    // degrees.
    double angle = 0;
    double mid[3] = {0, 0, 0};
    const double* start = nullptr;
};

// On false, s may be partly filled (the length is already set), so callers leave before using it.
bool MakeSegment(const double* a, const double* b, Segment& s)
{
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    s.length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (s.length <= kMinSegment)
        return false;
    double q[4];
    if (!OrientationFromSegment(a, b, q, 2, 0))
        return false;
    t_quaternion(q).GetAxisAngle(s.axis[0], s.axis[1], s.axis[2], s.angle);
    for (int i = 0; i < 3; ++i)
        s.mid[i] = (a[i] + b[i]) / 2;
    s.start = a;
    return true;
}

// Leaves one matrix pushed, which the caller must pop. With the start point as origin a shape runs
// from z = 0 to the length; with the midpoint it runs from -length/2 to +length/2.
void EnterFrame(const double* origin, const Segment& s)
{
    glPushMatrix();
    glTranslated(origin[0], origin[1], origin[2]);
    glRotated(s.angle * kRadToDeg, s.axis[0], s.axis[1], s.axis[2]);
}

// World orientation of a frame (its owner's display orientation times its own).
void CoordAxisAngle(const TCoord* c, double& ax, double& ay, double& az, double& angle)
{
    // The identity, w first: a frame without an owner is taken as fixed in the world, so its local
    // rotation is already the global one.
    double wxyz[4] = {1, 0, 0, 0};
    if (c->GetOwner())
        c->GetOwner()->GetDisplayQuaternion(wxyz);
    // The owner's rotation stands on the left, so the local one is applied first; swapping them
    // would turn the frame about the wrong axes.
    t_quaternion q = t_quaternion().FromArray(wxyz) * c->GetLocalQuaternion();
    q.GetAxisAngle(ax, ay, az, angle);
}

// Returns false for a null frame or one without a display position and leaves out untouched, which
// lets Draw preset a fallback.
bool DisplayPosition(const TCoord* c, double* out)
{
    if (!c)
        return false;
    const std::optional<t_vector3> p = c->GetDisplayGlobalPosition();
    if (!p)
        return false;
    p->GetArray(out);
    return true;
}

void NormalFrom(const double* a, const double* b, const double* c, double* n)
{
    EdgeCross(b, a, c, b, n); // (a - b) x (b - c)
    NormalizeVector(n);
}

// An arrow of (x, y, z) drawn from `at`.
void ArrowFrom(const t_vector3& at, double x, double y, double z)
{
    glPushMatrix();
    glTranslated(at[0], at[1], at[2]);
    DrawArrow(x, y, z, true, true, 1);
    glPopMatrix();
}

// One face of the coil's band, A B C D, as two triangles with normal n.
void CoilFace(const double* A, const double* B, const double* C, const double* D, const double* n)
{
    // The corners must go round the face in order: the triangles A B C and C D A share the
    // diagonal A-C and wind the same way.
    glBegin(GL_TRIANGLES);
    glNormal3dv(n);
    glVertex3dv(A);
    glVertex3dv(B);
    glVertex3dv(C);
    glVertex3dv(C);
    glVertex3dv(D);
    glVertex3dv(A);
    glEnd();
}

// The box a selected symbol shows around itself, in the symbol's frame.
void SelectionBox(bool selected, double side, double length)
{
    if (!selected)
        return;
    glLineWidth(1);
    DrawWireBox(side, side, length);
}
}

TVisibleConstrain::TVisibleConstrain(const std::vector<TCoord*>& coords, int kind, int index,
                                     bool move, bool rotate, bool keep, double value,
                                     t_dynamics_engine* engine)
    : TConstrain(coords, kind, index, move, rotate, keep, value, engine), TVisibleObject(),
      m_symbolSize(kNewSymbolSize), m_drawForces(false)
{
    m_objectKind = VO_KIND_CONSTRAINT;
    SetColourArray(kGreen, 4);
    // TConstrain already received the index through its constructor; this gives the other base the
    // same number.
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
    // A constructor cannot return failure, so the result of reading is kept as the valid flag for
    // the owner to check.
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

// Both bases have an index; the constraint's is the one reported here and the one Draw builds the
// pick name from.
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

// The constraint's position is that of its first frame. On false, xyz is left unchanged.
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
    // Zero, negative and NaN sizes fail this test and the former size stays, so a bad value in a
    // file cannot make the symbol vanish.
    if (size > 0.0)
        m_symbolSize = size;
}

bool TVisibleConstrain::ToFile(XmlNode node, const wxString& prefix, bool snapshot)
{
    const bool ok = TConstrain::ToFile(node, prefix);
    // Success without a node is passed on as success: there is no element to add the attributes
    // to.
    if (!ok || !node)
        return ok;
    node.AddAttribute("VCT_SIZE", DoubleToCString(m_symbolSize));
    node.AddAttribute("VCT_FORCE", m_drawForces ? "1" : "0");
    return TVisibleObject::ToFile(node, snapshot);
}

bool TVisibleConstrain::FromFile(const XmlNode& node, TSolidManager* solids,
                                 TGeometryManager* geometries, const wxString& prefix)
{
    const bool ok = TConstrain::FromFile(node, solids, geometries, prefix);
    if (ok && node)
    {
        // Read in place: the string form would copy every attribute of the element.
        if (const char* size = node.FindAttributeText("VCT_SIZE"))
            SetSize(CStrToDouble(size, m_symbolSize));
        // The current setting is the fallback for the conversion, and any non-zero number switches
        // the forces on.
        if (const char* force = node.FindAttributeText("VCT_FORCE"))
            m_drawForces = CStrToInt(force, m_drawForces ? 1 : 0) != 0;
        // The stored display name is the constraint's name.
        TVisibleObject::SetName(GetConstrainName());
    }
    return ok;
}

// --- drawing -----------------------------------------------------------------------

namespace
{
// The kinds drawn as a symbol at their first frame and nothing else.
bool IsSymbolKind(int kind)
{
    // Must agree with the shapes in Draw: a kind that reaches beyond its first frame has to be
    // listed here, or Draw would cull it by that frame alone while its far end is still in view.
    switch (kind)
    {
    case KIND_DISCRETE_SPRING:
    case KIND_SLIDER:
    case KIND_PISTON:
    case KIND_DOUBLE_BALL:
    case KIND_TRANSMISSION:
    case KIND_LINEAR_SPRING:
    case KIND_LINEAR_MOTOR:
    case 18:
    case KIND_FOLLOWING_FORCE:
    case KIND_CONSTANT_FORCE:
        return false;
    default:
        return true;
    }
}
}

void TVisibleConstrain::Draw(int renderMode, bool opaqueStage, const void* context,
                             bool colourFlag, bool shadowFlag)
{
    m_colourPass = colourFlag;
    m_shadowPass = shadowFlag;
    if (!m_visible || (renderMode != GL_RENDER && renderMode != GL_SELECT))
        return;
    // A constraint belongs to exactly one of the two stages: alpha 1 to the opaque one, anything
    // else to the other. The test also holds when picking, so the stage asked for must match there
    // too.
    if ((m_colour.a == 1.0f) != opaqueStage)
        return;
    const bool select = renderMode == GL_SELECT;
    // The pick name is the base plus the index, so index 5 gives kPickConstraintBase + 5. An index
    // outside 0 to kPickRangeSize - 1 gives 0, as it would run into another range of names.
    const int index = TConstrain::GetIndex();
    const GLuint name =
        index >= 0 && index < kPickRangeSize ? static_cast<GLuint>(kPickConstraintBase + index) : 0;
    // Replaces the top of the GL name stack, so the caller must have pushed a name before. It also
    // covers the forces at the end of Draw, which come after glPopName.
    if (select)
        glLoadName(name);
    TCoord* first = GetFirstCoord();
    double p1[3];
    if (first && DisplayPosition(first, p1))
    {
        // Outside the colour pass the mean of the channels replaces them: green (0, 1, 0) becomes
        // 0.33 in each, with alpha kept. The shadow pass uses one grey and alpha 1, though the
        // stage test above went by the constraint's own alpha.
        float rgba[4] = {m_colour.r, m_colour.g, m_colour.b, m_colour.a};
        if (shadowFlag)
        {
            rgba[0] = rgba[1] = rgba[2] = kShadowGrey;
            rgba[3] = 1.0f;
        }
        else if (!colourFlag)
            rgba[0] = rgba[1] = rgba[2] = m_colour.r / 3 + m_colour.g / 3 + m_colour.b / 3;
        // The far end is the last frame when there are two or more and it has a position, else the
        // anchor, else the world origin.
        double p2[3] = {0, 0, 0};
        if (!(GetCoordCount() >= 2 && DisplayPosition(GetLastCoord(), p2)))
        {
            if (const double* anchor = GetAnchor())
                for (int i = 0; i < 3; ++i)
                    p2[i] = anchor[i];
        }
        const bool selected = m_selectionOrder >= 1 && !shadowFlag;
        const int kind = GetType();
        // A symbol alone (the kinds drawn at the first frame) lies within its size.
        const ViewVolume* volume = select ? nullptr : GetDrawVolume();
        // Only a lone symbol can be judged by one point and its size; force arrows grow with the
        // force instead. Twice the size leaves a margin: a hinge of size 1 reaches sqrt(0.5 * 0.5
        // + 0.33 * 0.33) = 0.60 from its centre. Picking skips this test because volume is null
        // then.
        if (volume && !selected && !m_drawForces && IsSymbolKind(kind) &&
            volume->Outside(p1, 2.0 * std::fabs(m_symbolSize)))
            return;
        double ax, ay, az, angle;
        CoordAxisAngle(first, ax, ay, az, angle);
        // A plain opaque hinge goes to the pass's batch; the rest draws itself.
        ShapeBatch* batch = select ? nullptr : GetShapeBatch();
        if (batch && kind == KIND_HINGE && !selected && !m_drawForces && rgba[3] == 1.0f)
        {
            const double x = m_symbolSize;
            // Has to describe the same cylinder as the hinge in DrawSymbol, or a hinge would
            // change shape when it is selected. For size 0.3 it starts at -0.15, is 0.3 long and
            // has radius 0.1.
            batch->AddBand(BatchPose::FromAxisAngle(p1, angle * kRadToDeg, ax, ay, az), -x / 2, x, x / 3,
                           kSymbolSlices, rgba);
            // Nothing is lost by leaving early: the condition above already excluded the selection
            // box and the forces.
            return;
        }
        // The pause lasts until the end of this block, so it covers every shape drawn under the
        // matrix pushed below; the forces at the end of Draw come after it.
        const ShapeBatchPause drawnDirectly;
        if (select)
            glPushName(name);
        glLineWidth(1);
        glColor4fv(rgba);
        glPushMatrix();
        if (kind == KIND_DISCRETE_SPRING)
        {
            // Up to two frames make one coil from p1 to p2, which may end at the anchor. More
            // frames make a chain with one coil per neighbouring pair, and a pair without both
            // positions is skipped.
            const int n = GetCoordCount();
            if (n <= 2)
                DrawSpring(p1, p2, selected);
            else
                for (int i = 0; i + 1 < n; ++i)
                {
                    double a[3], b[3];
                    if (!DisplayPosition(GetCoord(i), a) || !DisplayPosition(GetCoord(i + 1), b))
                        continue;
                    DrawSpring(a, b, selected);
                    // Moves p1 to the start of the last pair drawn. This kind has no case in the
                    // switch below, so its default draws a ball at p1: with frames 0 to 3 the ball
                    // sits at frame 2.
                    for (int k = 0; k < 3; ++k)
                        p1[k] = a[k];
                }
        }
        switch (kind)
        {
        case KIND_SLIDER:
            DrawSliderBar(p1, p2, selected);
            break;
        case KIND_PISTON:
            DrawPiston(p1, p2, selected);
            break;
        case KIND_DOUBLE_BALL:
            // The end points are world positions and only the view transform is in force here, so
            // the bar needs no frame; each ball gets its own matrix below.
            DrawBar(p1, p2, selected);
            for (const double* end : {p1, p2})
            {
                glPushMatrix();
                glTranslated(end[0], end[1], end[2]);
                DrawSolidSphere(m_symbolSize / 2, 10, 10);
                glPopMatrix();
            }
            break;
        case KIND_TRANSMISSION:
        {
            // While a paint works on the drawn copy, the contacts must come from TakeDrawn's
            // array, as the live vector may change meanwhile. Otherwise the live vector counts,
            // and only with its full seven values.
            const bool copy = DrawnCopyScope::Active();
            const double* contacts = copy ? (m_drawnHasContacts ? m_drawnContacts : nullptr)
                                          : (transmissionContacts.size() == 7 ? transmissionContacts.data() : nullptr);
            if (contacts)
            {
                // The first value selects the form; with 2, values 1 to 3 and 4 to 6 are two
                // contact points joined by a bar. Without contacts not even the bar between the
                // frames is drawn.
                if (contacts[0] == 2)
                    DrawBar(&contacts[1], &contacts[4], selected);
                DrawBar(p1, p2, selected);
            }
            break;
        }
        case KIND_LINEAR_SPRING:
            DrawSpring(p1, p2, selected);
            break;
        case KIND_LINEAR_MOTOR:
            DrawMotor(p1, p2, selected);
            break;
        case 18:
        case KIND_FOLLOWING_FORCE:
        case KIND_CONSTANT_FORCE:
            // These kinds have no shape but their arrows, so they ask for them even when
            // m_drawForces is off.
            DrawForces(renderMode);
            break;
        default:
            // Translation comes before rotation, so the symbol, modelled around the origin, turns
            // about its own centre at the first frame.
            glTranslated(p1[0], p1[1], p1[2]);
            glRotated(angle * kRadToDeg, ax, ay, az);
            if (selected)
                DrawBox(1.1 * m_symbolSize, 1.1 * m_symbolSize, 1.1 * m_symbolSize, false);
            // The list is shared by all constraints of the same kind and size in this context, so
            // DrawSymbol may depend on nothing else; colour and selection box stay outside it. A
            // new size is a new key and thus another list. Picking, or a list of 0, draws
            // directly.
            if (const unsigned int list =
                    select ? 0
                           : GetSharedShapeList(context, {kShapeListJointSymbol, {double(kind), m_symbolSize}},
                                                [this] { DrawSymbol(); }))
                glCallList(list);
            else
                DrawSymbol();
            break;
        }
        glPopMatrix();
        if (select)
            glPopName();
    }
    if (m_drawForces && !shadowFlag)
        DrawForces(renderMode);
}

// Frees the old list before compiling the new one, so the caller must store the returned name in
// place of the one it passed.
unsigned int TVisibleConstrain::BuildDisplayList(unsigned int oldList)
{
    DeleteDisplayList(oldList);
    m_shapeModified = false;
    return CompileList([this] { DrawSymbol(); });
}

void TVisibleConstrain::DrawSymbol()
{
    const double x = m_symbolSize;
    // Symbol cylinders are filled, along +z from 0.
    auto cylinderZ = [](double length, double radius) { DrawSolidCylinderBand(length, radius, kSymbolSlices); };
    glPushMatrix();
    switch (GetType())
    {
    case KIND_HINGE:
        // The cylinder starts at z = 0; moving back by half its length centres the hinge on the
        // frame.
        glTranslated(0, 0, -x / 2);
        cylinderZ(x, x / 3);
        break;
    case KIND_FIXED:
        DrawSolidCube(x);
        break;
    case KIND_UNIVERSAL:
        glTranslated(-x / 2, 0, 0);
        // Turns +z into +x. With the shift before it, the cylinder runs from -x/2 to +x/2 along
        // the x axis.
        glRotated(90, 0, 1, 0);
        cylinderZ(x, x / 3);
        break;
    case KIND_HINGE2:
        // The inner push keeps the first cylinder's shift away from the second, which lies across
        // it along y.
        glPushMatrix();
        glTranslated(0, 0, -x / 2);
        cylinderZ(x, x / 3);
        glPopMatrix();
        glRotated(90, 1, 0, 0);
        // Comes after the rotation, so the shift follows the turned axis and centres the second
        // cylinder too.
        glTranslated(0, 0, -x / 2);
        cylinderZ(x, x / 3);
        break;
    case KIND_ANGULAR_SPRING:
    case KIND_FOLLOWING_TORQUE:
    case KIND_CONSTANT_TORQUE:
        DrawSolidTorus(x / 4, x / 2);
        break;
    case KIND_MOTOR_X:
    case KIND_MOTOR_Y:
    case KIND_MOTOR_Z:
        if (GetType() == KIND_MOTOR_X)
        {
            glTranslated(-x / 2, 0, 0);
            glRotated(90, 0, 1, 0);
        }
        else if (GetType() == KIND_MOTOR_Y)
        {
            glTranslated(0, -x / 2, 0);
            glRotated(90, 1, 0, 0);
        }
        else
            glTranslated(0, 0, -x / 2);
        cylinderZ(x, x / 3);
        // A shorter, wider cylinder over the first half makes the two ends of the motor look
        // different.
        cylinderZ(x / 2, x / 2);
        break;
    default:  // the ball and every kind without a symbol of its own
        DrawSolidSphere(x / 2, 10, 10);
        break;
    }
    glPopMatrix();
}

void TVisibleConstrain::PublishDrawn()
{
    TConstrain::PublishDrawn();
    // Anything but a full set of seven values counts as no contacts; the array then keeps old
    // values that the flag hides.
    m_publishedHasContacts = transmissionContacts.size() == 7;
    if (m_publishedHasContacts)
        std::copy(transmissionContacts.begin(), transmissionContacts.end(), m_publishedContacts);
}

// Reads only what PublishDrawn left, never the live vector, so it must run after it to show new
// contacts. The array is copied even without contacts, since Draw looks at the flag first.
void TVisibleConstrain::TakeDrawn()
{
    TConstrain::TakeDrawn();
    m_drawnHasContacts = m_publishedHasContacts;
    std::copy(m_publishedContacts, m_publishedContacts + 7, m_drawnContacts);
}

void TVisibleConstrain::DrawForces(int /*renderMode*/)
{
    const dvAppSettings& settings = GetAppSettings();
    // A divisor of zero or less counts as 1, which avoids dividing by zero or turning arrows
    // round. With a divisor of 100, a force of (0, 0, -500) becomes an arrow of (0, 0, -5).
    const double forceDiv = settings.visForceDiv > 0 ? settings.visForceDiv : 1.0;
    const double torqueDiv = settings.visTorqueDiv > 0 ? settings.visTorqueDiv : 1.0;
    if (TCoord* first = GetFirstCoord())
    {
        const std::optional<t_vector3> q = first->GetDisplayGlobalPosition();
        if (q)
        {
            double v[3];
            // Only recorded quantities get an arrow: the force in red and the torque in green,
            // both from the first frame.
            if (GetRecordForce())
            {
                glColor3f(1, 0, 0);
                GetForce(v[0], v[1], v[2]);
                ArrowFrom(*q, v[0] / forceDiv, v[1] / forceDiv, v[2] / forceDiv);
            }
            if (GetRecordTorque())
            {
                glColor3f(0, 1, 0);
                GetTorque(v[0], v[1], v[2]);
                ArrowFrom(*q, v[0] / torqueDiv, v[1] / torqueDiv, v[2] / torqueDiv);
            }
        }
    }
    const int n = GetCoordCount();
    // A discrete spring also shows its pull at the last frame, pointing to the one before it, with
    // the length of the whole force vector. A force of (3, 4, 0) has magnitude 5; from (2, 0, 0)
    // towards (0, 0, 0) with divisor 1 the arrow is (-5, 0, 0).
    if (GetType() == KIND_DISCRETE_SPRING && n >= 2)
    {
        double f[3];
        GetForce(f[0], f[1], f[2]);
        const double magnitude = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        const std::optional<t_vector3> a = GetCoord(n - 1) ? GetCoord(n - 1)->GetDisplayGlobalPosition()
                                                           : std::nullopt;
        const std::optional<t_vector3> b = GetCoord(n - 2) ? GetCoord(n - 2)->GetDisplayGlobalPosition()
                                                           : std::nullopt;
        if (a && b)
        {
            double d[3] = {(*b)[0] - (*a)[0], (*b)[1] - (*a)[1], (*b)[2] - (*a)[2]};
            NormalizeVector(d);
            glColor3f(1, 0, 0);
            ArrowFrom(*a, d[0] * magnitude / forceDiv, d[1] * magnitude / forceDiv, d[2] * magnitude / forceDiv);
        }
    }
}

// Draws a band of 15 turns around z, centred on the origin, with inner radius r and outer radius
// 4r/3. The winding and the normals have to change together for each face.
void TVisibleConstrain::DrawCoil(double length, double r)
{
    // 64 steps make a turn, so 15 turns take about 960.
    const double d = kCoilPi / 32;
    const double w = r / 3;
    const double t = r / 3;
    // Over 960 steps this climbs 960 * 1.15 / 1125 = 0.98 of the length, so the coil nearly fills
    // the segment.
    const double rise = 1.15 * length / 75 / 15;
    // The angle counts from +y towards +x, clockwise seen from +z; the face directions below rely
    // on that.
    auto P = [](double radius, double angle, double height, double* out) {
        out[0] = radius * std::sin(angle);
        out[1] = radius * std::cos(angle);
        out[2] = height;
    };
    double z = -length / 2;
    for (double u = 0; u < 2 * kCoilPi * 15; u += d, z += rise)
    {
        double A[3], B[3], C[3], D[3], n[3];
        P(r, u, z, A);
        P(r + w, u, z, B);
        P(r + w, u + d, z + rise, C);
        P(r, u + d, z + rise, D);
        // In this corner order the lower face is counter-clockwise seen from below, and its normal
        // points down.
        glFrontFace(GL_CCW);
        NormalFrom(A, B, C, n);
        CoilFace(A, B, C, D, n);
        // Only the inner edge is raised; the outer edge stays shared, so the upper face slopes
        // down outwards and the band is wedge-shaped.
        A[2] += t;
        D[2] += t;
        glFrontFace(GL_CW);
        NormalFrom(A, B, C, n);
        // The same corner order seen from above is clockwise, hence GL_CW, and the computed normal
        // has to be turned to point up.
        for (double& c : n)
            c = -c;
        CoilFace(A, B, C, D, n);
    }
    // Back to GL's default winding, or shapes drawn later would have front and back exchanged.
    glFrontFace(GL_CCW);
}

void TVisibleConstrain::DrawSpring(const double* a, const double* b, bool selected)
{
    Segment s;
    if (!MakeSegment(a, b, s))
        return;
    const double r = m_symbolSize / 2;
    // DrawCoil and the box are both centred on their origin, so one frame at the midpoint serves
    // both.
    EnterFrame(s.mid, s);
    DrawCoil(s.length, r);
    SelectionBox(selected, 2.1 * r, s.length);
    glPopMatrix();
}

void TVisibleConstrain::DrawPiston(const double* a, const double* b, bool selected)
{
    Segment s;
    if (!MakeSegment(a, b, s))
        return;
    const double h = m_symbolSize / 2;
    EnterFrame(a, s);
    DrawSolidCylinder(s.length, h, h, 15, 10, false);
    glPopMatrix();
    if (selected)
    {
        // The cylinder starts at a but the box is centred, so the box needs a second frame at the
        // midpoint.
        EnterFrame(s.mid, s);
        SelectionBox(true, 1.1 * h, s.length);
        glPopMatrix();
    }
}

void TVisibleConstrain::DrawSliderBar(const double* a, const double* b, bool selected)
{
    Segment s;
    if (!MakeSegment(a, b, s))
        return;
    const double h = m_symbolSize / 2;
    EnterFrame(s.mid, s);
    DrawSolidBox(h, h, s.length);
    SelectionBox(selected, 1.1 * h, s.length);
    glPopMatrix();
}

void TVisibleConstrain::DrawMotor(const double* a, const double* b, bool selected)
{
    Segment s;
    if (!MakeSegment(a, b, s))
        return;
    const double h = m_symbolSize / 2;
    const double half = s.length / 2;
    // The thinner half runs from a to the middle and the thicker from there to b. For size 0.3 the
    // radii are 0.1 and 0.15.
    EnterFrame(a, s);
    DrawSolidCylinder(half, 2 * h / 3, 2 * h / 3, 10, 10, false);
    glPopMatrix();
    EnterFrame(s.mid, s);
    DrawSolidCylinder(half, h, h, 10, 10, false);
    if (selected)
    {
        glLineWidth(2);
        // 2.2 * half is 1.1 times the segment's length, so the box stands out a little beyond both
        // ends.
        DrawWireBox(2.2 * h, 2.2 * h, 2.2 * half);
        glLineWidth(1);
    }
    glPopMatrix();
}

void TVisibleConstrain::DrawBar(const double* a, const double* b, bool selected)
{
    // Used only to reject a segment that is too short; the line itself is drawn between the given
    // points.
    Segment s;
    if (!MakeSegment(a, b, s))
        return;
    // Selection shows as a thicker line instead of a box. The width is GL state, so it is put back
    // to 1 afterwards.
    glLineWidth(selected ? 10 : 3);
    glBegin(GL_LINES);
    glVertex3dv(a);
    glVertex3dv(b);
    glEnd();
    glLineWidth(1);
}
