/*
 * Keeps the model's drawn constraints in one list and passes creation, lookup, drawing, recording
 * and file work on to them. A constraint comes from selected frames or from a file element, and
 * joins the list only if its set-up left it valid; adding and removing keep its index equal to its
 * list position. During a run RecordFrame stores each readout, evaluates the formulas and notes
 * the last frame, which later bounds GoToFrame. Recorded data can be read only after the
 * constraints themselves are in the list.
 */
#include "objects/dvConstrainManager.h"

#include <GL/gl.h>

#include "GLCanvas/gl_batch.h"
#include "GLCanvas/gl_view_volume.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "engine/dvDynamicsEngine.h"
#include "math/num_text.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvObjectList.h"
#include "objects/dvObjectLog.h"

namespace
{
// The physical object a drawn object stands for: a drawn solid is its own; a drawn
// kinematic geometry only holds one, so constraints are never found on it here.
TGeometry* PhysicalOf(TVisibleObject* object)
{
    return object ? dynamic_cast<TGeometry*>(object) : nullptr;
}

// Only the two ends count, not the frames between them. The null test matters because a one-frame
// constraint has a null last frame, which a null coord would otherwise match.
bool EndsOn(const TConstrain* c, const TCoord* coord)
{
    return coord && (c->GetFirstCoord() == coord || c->GetLastCoord() == coord);
}

// Joints run from 1 to 12 and constraints from 14, so 13, which names no kind, falls between the
// ranges. The force kinds from 19 up are the upper part of the constraint range.
constexpr int kLastJointKind = 12;
constexpr int kFirstConstraintKind = 14;
constexpr int kFirstForceKind = 19;

// The kinds from first to last that `offered` accepts, ascending, in kinds; their count.
template <class Offered>
int CollectKinds(std::vector<int>& kinds, int first, int last, Offered offered)
{
    kinds.clear();
    for (int kind = first; kind <= last; ++kind)
        if (offered(kind))
            kinds.push_back(kind);
    return static_cast<int>(kinds.size());
}

// No filter is needed for the ranges it is used with, 1 to 12 and 19 to 32, as neither holds an
// unnamed code.
bool AnyKind(int) { return true; }

} // namespace

TConstrainManager::TConstrainManager() = default;

TConstrainManager::~TConstrainManager()
{
    m_list.clear();
}

// --- creating and removing --------------------------------------------------------------

bool TConstrainManager::AddConstrain(const std::vector<TCoord*>& coords, int kind, bool move,
                                     bool rotate, bool keep)
{
    // The ranges decide which codes are tried at all: 0, 13 and 33 are refused here with a
    // message, before an object is made.
    if (kind >= 1 && kind <= kLastJointKind)
        return NewJoint(coords, kind, move, rotate, keep);
    if (kind >= kFirstConstraintKind && kind <= CT_MAX_KIND)
        return NewConstraint(coords, kind, move, rotate, keep);
    std::cout << "<CM> Error : Constraint not implemented  : "
              << GetConstrainTypeName(kind).ToStdString() << std::endl;
    return false;
}

bool TConstrainManager::NewJoint(const std::vector<TCoord*>& coords, int kind, bool move,
                                 bool rotate, bool keep)
{
    return Create(coords, kind, move, rotate, keep);
}

bool TConstrainManager::NewConstraint(const std::vector<TCoord*>& coords, int kind, bool move,
                                      bool rotate, bool keep)
{
    return Create(coords, kind, move, rotate, keep);
}

bool TConstrainManager::Create(const std::vector<TCoord*>& coords, int kind, bool move, bool rotate,
                               bool keep)
{
    // The constructor already runs the kind's set-up, so validity is known at once. A refused
    // constraint is deleted before it reaches the list and leaves no gap in the numbering.
    auto* c = new TVisibleConstrain(coords, kind, GetCount(), move, rotate, keep, 0.0, m_engine);
    if (!c->IsValid())
    {
        delete c;
        return false;
    }
    Add(c);
    return true;
}

// The list takes the constraint over, and Remove later deletes it, so it must come from new and be
// added once. The index is set before the push, while the count still equals the new position:
// with three in the list, the fourth gets 3.
void TConstrainManager::Add(TVisibleConstrain* constraint)
{
    if (!constraint)
        return;
    constraint->SetIndex(GetCount());
    m_list.push_back(constraint);
}

// After position 1 of four is erased, the former 2 and 3 become 1 and 2. The index also names a
// constraint's recorded data in the file, so it must follow the list.
void TConstrainManager::Renumber()
{
    for (size_t i = 0; i < m_list.size(); ++i)
        m_list[i]->SetIndex(static_cast<int>(i));
}

void TConstrainManager::Remove(TConstrain* constraint)
{
    const int pos = IndexOf(constraint);
    if (pos < 0)
        return;
    // The pointer is taken before the erase and deleted last, so the list never holds a deleted
    // constraint, not even while the others are renumbered.
    TVisibleConstrain* c = m_list[static_cast<size_t>(pos)];
    m_list.erase(m_list.begin() + pos);
    Renumber();
    delete c;
}

// One call removes at most one constraint, the first in list order; another that ends on the same
// frame stays.
void TConstrainManager::RemoveByCoord(const TCoord* coord)
{
    if (TVisibleConstrain* c = FindByCoord(coord))
        Remove(c);
}

int TConstrainManager::RemoveSelected()
{
    // Gathered first, because Remove erases from m_list and would invalidate a loop running over
    // it.
    std::vector<TVisibleConstrain*> selected;
    for (TVisibleConstrain* c : m_list)
        if (c->GetSelectionOrder() > 0)
            selected.push_back(c);
    for (TVisibleConstrain* c : selected)
        Remove(c);
    return static_cast<int>(selected.size());
}

void TConstrainManager::Clear()
{
    object_list::DeleteAll(m_list);
    // With no constraint left there is nothing recorded to replay, so the bound used by GoToFrame
    // goes back to the start.
    m_lastFrame = 0;
}

// --- looking up ----------------------------------------------------------------------------

TVisibleConstrain* TConstrainManager::GetConstrain(int i) const { return object_list::At(m_list, i); }

int TConstrainManager::IndexOf(const TConstrain* constraint) const
{
    return object_list::IndexOf(m_list, constraint);
}

TVisibleConstrain* TConstrainManager::FindByIndex(int index) const
{
    return object_list::FindIf(m_list, [index](const TVisibleConstrain* c) { return c->GetIndex() == index; });
}

TVisibleConstrain* TConstrainManager::FindByCoord(const TCoord* coord) const
{
    return object_list::FindIf(m_list, [coord](const TVisibleConstrain* c) { return EndsOn(c, coord); });
}

TVisibleConstrain* TConstrainManager::FindByCoords(TVisibleCoord* first, TVisibleCoord* second) const
{
    if (!first)
        return nullptr;
    const TCoord* a = first->GetCoord();
    // A null second asks for a constraint against the world, whose last frame is null too. The
    // order counts: a constraint from b to a is not found as a to b.
    const TCoord* b = second ? second->GetCoord() : nullptr;
    for (TVisibleConstrain* c : m_list)
        if (c->GetFirstCoord() == a && c->GetLastCoord() == b)
            return c;
    return nullptr;
}

TVisibleConstrain* TConstrainManager::GetSelected(int n) const { return object_list::WithSelectionOrder(m_list, n); }

bool TConstrainManager::IsAttached(TVisibleObject* object, TConstrain* constraint) const
{
    TGeometry* body = PhysicalOf(object);
    if (!body || !constraint)
        return false;
    // The test compares the owners of the end frames, so an object that holds only a middle frame
    // does not count as attached.
    const TCoord* first = constraint->GetFirstCoord();
    const TCoord* last = constraint->GetLastCoord();
    return (first && first->GetOwner() == body) || (last && last->GetOwner() == body);
}

bool TConstrainManager::HasConstrain(TVisibleObject* object) const
{
    for (TVisibleConstrain* c : m_list)
        if (IsAttached(object, c))
            return true;
    return false;
}

bool TConstrainManager::AreConnected(TGeometry* a, TGeometry* b) const
{
    if (!a || !b)
        return false;
    if (a->GetConstraintCount() == 0 && b->GetConstraintCount() == 0)
        return false;
    // Each constraint is known here only by its second object, so both lists are searched: the
    // first loop finds those that end on b, the second those that end on a.
    for (int i = 0; i < a->GetConstraintCount(); ++i)
        if (TConstrain* c = a->GetConstraint(i))
            if (c->GetSecondObject() == b)
                return true;
    for (int i = 0; i < b->GetConstraintCount(); ++i)
        if (TConstrain* c = b->GetConstraint(i))
            if (c->GetSecondObject() == a)
                return true;
    return false;
}

int TConstrainManager::GetForceAtCoord(const TCoord* coord, double& fx, double& fy, double& fz) const
{
    // Zeroed first, so a frame with no constraint gives zero force and a count of 0. Two
    // constraints with x forces 3 and -1 give 2 and a count of 2.
    fx = fy = fz = 0.0;
    int count = 0;
    for (TVisibleConstrain* c : m_list)
        if (EndsOn(c, coord))
        {
            double x, y, z;
            c->GetForce(x, y, z);
            fx += x;
            fy += y;
            fz += z;
            ++count;
        }
    return count;
}

// --- selection, visibility and drawing --------------------------------------------------------

int TConstrainManager::GetSelectedCount() const { return object_list::CountSelected(m_list); }

int TConstrainManager::GetMaxSelection() const { return object_list::MaxSelectionOrder(m_list); }

void TConstrainManager::Select(int index, int n)
{
    for (TVisibleConstrain* c : m_list)
        if (c->GetIndex() == index)
            c->SetSelectionOrder(n);
}

// Selected means an order above 0 throughout, so -1 stands for not selected.
void TConstrainManager::ClearSelection() { object_list::SetSelectionOrder(m_list, -1); }

void TConstrainManager::ClearTreeSelection() { object_list::ClearTreeSelection(m_list); }

void TConstrainManager::UnselectNotInTree() { object_list::UnselectOutsideTree(m_list); }

void TConstrainManager::ClearMarks()
{
    for (TVisibleConstrain* c : m_list)
        c->SetMarked(false);
}

int TConstrainManager::GetHiddenCount() const { return object_list::CountHidden(m_list); }

void TConstrainManager::ShowAll()
{
    SetAllVisible(true);
}

void TConstrainManager::HideAll()
{
    SetAllVisible(false);
}

void TConstrainManager::SetAllVisible(bool visible) { object_list::SetVisible(m_list, visible); }

void TConstrainManager::Draw(int renderMode, bool opaqueStage, const void* context, bool colour,
                             bool shadow)
{
    // What lies out of view is skipped in the picture's colour pass only.
    const bool skip = renderMode == GL_RENDER && colour && !shadow;
    // Read from the current matrices, so the view must be set before Draw is called. The volume is
    // declared ahead of the scope that points to it and therefore outlives it.
    const ViewVolume volume = skip ? ViewVolume::FromCurrentMatrices() : ViewVolume();
    const DrawVolumeScope scope(skip ? &volume : nullptr);
    // Hinge symbols of the render pass are drawn together (its buffers are kept).
    static ShapeBatch symbols;
    // Batching needs the render mode, a context and the opaque stage together; other passes get a
    // null batch. The scope has to stay open over the whole loop below.
    const ShapeBatchScope batching(renderMode == GL_RENDER && context && opaqueStage ? &symbols : nullptr);
    for (TVisibleConstrain* c : m_list)
        c->Draw(renderMode, opaqueStage, context, colour, shadow);
}

void TConstrainManager::GetCentre(double& x, double& y, double& z, bool& anySelected) const
{
    // If anything is selected, only the selection counts, otherwise the whole list. anySelected is
    // only ever raised, so a caller can pass the same flag through several managers but must set
    // it to false beforehand.
    const bool selectedOnly = GetSelectedCount() > 0;
    if (selectedOnly)
        anySelected = true;
    double sum[3] = {0.0, 0.0, 0.0};
    int n = 0;
    for (TVisibleConstrain* c : m_list)
    {
        if (selectedOnly && c->GetSelectionOrder() <= 0)
            continue;
        const TCoord* first = c->GetFirstCoord();
        if (!first)
            continue;
        double p[3];
        first->GetGlobalPositionArray(p);
        // A constraint with two ends counts by their midpoint, one against the world by its single
        // frame. Ends at x 0 and 4 give 2; with a one-frame constraint at 5 the centre is 3.5.
        if (const TCoord* last = c->GetLastCoord())
        {
            double q[3];
            last->GetGlobalPositionArray(q);
            for (int k = 0; k < 3; ++k)
                p[k] = 0.5 * (p[k] + q[k]);
        }
        for (int k = 0; k < 3; ++k)
            sum[k] += p[k];
        ++n;
    }
    // Reached with an empty list or when no counted constraint has a first frame; it also keeps
    // the division below from a zero count.
    if (n == 0)
    {
        x = y = z = 0.0;
        return;
    }
    x = sum[0] / n;
    y = sum[1] / n;
    z = sum[2] / n;
}

// --- per step, replay and set-up ------------------------------------------------------------------

double TConstrainManager::GetError()
{
    double error = 0.0;
    if (GetSelectedCount() == 1)
        if (TVisibleConstrain* c = GetSelected(1))
            error = c->GetError();
    // Zero also stands for no answer from the selection, so a selected constraint without error
    // shows the largest error of the model instead: 0 selected beside 0.02 elsewhere gives 0.02.
    if (error == 0.0)
    {
        int index;
        error = GetMaxError(index);
    }
    return error;
}

// The constraints stay in the list and only let go of their engine joints. The result is the
// number of constraints asked, not of joints released.
int TConstrainManager::ReleaseJoints()
{
    for (TVisibleConstrain* c : m_list)
        c->ReleaseJoint();
    return GetCount();
}

void TConstrainManager::RecordFrame(double time, int frame)
{
    m_lastFrame = frame;
    for (TVisibleConstrain* c : m_list)
    {
        // The row is stored before the formulas run, so it shows the finished step and not an
        // active state or input that the formulas have just changed.
        c->RecordFrame(time, frame);
        c->EvaluateCondition();
        c->EvaluateInput();
    }
}

void TConstrainManager::GoToFrame(double time, int frame)
{
    // A frame outside the recorded range leaves the present readouts as they are: after a run up
    // to 120, frame 121 does nothing.
    if (frame < 0 || frame > m_lastFrame)
        return;
    for (TVisibleConstrain* c : m_list)
        c->GoToFrame(time, frame);
}

void TConstrainManager::ResetData()
{
    for (TVisibleConstrain* c : m_list)
        c->ResetState();
}

void TConstrainManager::ReinitAll()
{
    for (TVisibleConstrain* c : m_list)
        c->ReinitIfActive();
}

void TConstrainManager::ReinitConnected(TVisibleObject* object)
{
    if (!object)
        return;
    // Unlike ReinitAll, this does not ask whether a constraint is active.
    for (TVisibleConstrain* c : m_list)
        if (IsAttached(object, c))
            c->Reinit();
}

int TConstrainManager::DeactivateAll()
{
    for (TVisibleConstrain* c : m_list)
        c->SetActive(false);
    return GetCount();
}

int TConstrainManager::ClearParams()
{
    for (TVisibleConstrain* c : m_list)
        c->ClearParams();
    return GetCount();
}

// The index is a list position, and -1 when no error is above 0. The strict comparison keeps the
// first of equals: errors 0.1, 0.3 and 0.3 give 0.3 at index 1.
double TConstrainManager::GetMaxError(int& index) const
{
    double best = 0.0;
    index = -1;
    for (size_t i = 0; i < m_list.size(); ++i)
    {
        const double e = m_list[i]->GetError();
        if (e > best)
        {
            best = e;
            index = static_cast<int>(i);
        }
    }
    return best;
}

// --- kinds the engine offers ------------------------------------------------------------------------

namespace {

using Availability = bool (t_dynamics_engine::*)(int kind, int coordCount) const;

// The kinds from `first` to `last` the engine offers for n frames; without an engine,
// none (said on standard output where `tell`).
int OfferedKinds(const t_dynamics_engine* engine, Availability offers, int first, int last, int n,
                 std::vector<int>& kinds, bool tell)
{
    // Cleared before the engine is tested, so a caller never keeps kinds from an earlier call.
    kinds.clear();
    if (!engine)
    {
        if (tell)
            std::cout << "Error : dynamics system not found !!!" << std::endl;
        return 0;
    }
    for (int kind = first; kind <= last; ++kind)
        if ((engine->*offers)(kind, n))
            kinds.push_back(kind);
    return static_cast<int>(kinds.size());
}

} // namespace

int TConstrainManager::GetJointTypes(std::vector<int>& kinds, int n) const
{
    return OfferedKinds(m_engine, &t_dynamics_engine::IsJointAvailable, 1, 12, n, kinds, true);
}

// Runs through the force kinds as well, so a kind from 19 up may be listed both here and by
// GetForceTypes, which puts a different question to the engine.
int TConstrainManager::GetConstraintTypes(std::vector<int>& kinds, int n) const
{
    return OfferedKinds(m_engine, &t_dynamics_engine::IsConstraintAvailable, 14, CT_MAX_KIND, n, kinds, false);
}

int TConstrainManager::GetForceTypes(std::vector<int>& kinds, int n) const
{
    return OfferedKinds(m_engine, &t_dynamics_engine::IsDiscreteConstraintAvailable, 19, CT_MAX_KIND, n, kinds,
                        true);
}

// Asks neither the engine nor the frame count, so all 12 joint kinds are listed even where the
// engine offers fewer.
int TConstrainManager::GetAllJointTypes(std::vector<int>& kinds) const
{
    return CollectKinds(kinds, 1, kLastJointKind, AnyKind);
}

int TConstrainManager::GetAllForceTypes(std::vector<int>& kinds) const
{
    return CollectKinds(kinds, kFirstForceKind, CT_MAX_KIND, AnyKind);
}

// --- model file -----------------------------------------------------------------------------------

bool TConstrainManager::FromFile(const XmlNode& model, TSolidManager* solids,
                                 TGeometryManager* geometries, const wxString& prefix)
{
    if (!model || !solids || !geometries)
        return false;
    // The spelling is part of the file format and is the same in ToFile; changing it in one place
    // would make saved constraints unreadable.
    const XmlNode list = model.GetChild("CONTRAINTS");
    if (!list)
        return false;
    const char* number = list.FindAttributeText("NUMBER");
    // NUMBER only tells whether there is anything to read. The loop goes by the elements
    // themselves, so a NUMBER of 3 over five CONSTRAINT elements still loads five.
    if (!number || CStrToInt(number, 0) <= 0)
        return true;
    // A file of a million broken constraints must not take a million messages: the
    // first ones are named with what is wrong, the rest counted in one line.
    constexpr int kNamedFailures = 20;
    int i = 0;
    int failed = 0;
    for (XmlNode element : list.Children())
    {
        if (!XmlNamesEqual(element.GetName(), "CONSTRAINT"))
            continue;
        // Silences wxWidgets logging until the end of this pass, so it must be in place before the
        // constructor, which may log on its own. With 25 failures, 20 are named and the last line
        // reports 5 more.
        std::optional<wxLogNull> quiet;
        if (failed >= kNamedFailures)
            quiet.emplace();
        auto* c = new TVisibleConstrain(solids, geometries, element, prefix, m_engine);
        // Add numbers by list position while i counts elements, so the two part after a failure:
        // if element 1 fails, element 2 becomes constraint 1.
        if (c->IsValid())
            Add(c);
        else
        {
            if (failed < kNamedFailures)
                DV_LOG_ERROR("TConstrainManager::FromFile",
                             wxString(_("Error loading constraint #"))
                                 << i << wxString::Format(_(" (CONSTRAINT at line %d)"), element.GetLine()));
            ++failed;
            delete c;
        }
        ++i;
    }
    if (failed > kNamedFailures)
        DV_LOG_ERROR("TConstrainManager::FromFile",
                     wxString::Format(_("%d more constraints could not be loaded"), failed - kNamedFailures));
    // Broken constraints are logged and left out, but do not make the load fail.
    return true;
}

bool TConstrainManager::ToFile(XmlNode model, const wxString& prefix, bool snapshot)
{
    if (!model)
        return false;
    XmlNode list = model.AddChild("CONTRAINTS");
    // An empty list is written with 0, which FromFile accepts as a model without constraints.
    list.AddAttribute("NUMBER", IntToCString(GetCount()));
    // One failure does not stop the loop: the remaining constraints are still written, and the
    // result tells the caller that the file is incomplete.
    bool allWritten = true;
    for (TVisibleConstrain* c : m_list)
    {
        XmlNode element = list.AddChild("CONSTRAINT");
        if (!c->ToFile(element, prefix, snapshot))
        {
            // Saving on would lose this constraint without a word: say so and fail.
            DV_LOG_ERROR("TConstrainManager::ToFile", wxString(_("Error saving constraint #")) << c->GetIndex());
            allWritten = false;
        }
    }
    return allWritten;
}

bool TConstrainManager::DataToFile(XmlNode node)
{
    if (m_list.empty())
        return false;
    for (TVisibleConstrain* c : m_list)
        c->DataToFile(node);
    return true;
}

// Each constraint finds its rows by its index, so the list must already stand in the order it had
// when the data was saved.
int TConstrainManager::DataFromFile(const XmlNode& node, wxGauge* gauge)
{
    if (!node || m_list.empty())
        return -1;
    int smallest = -1;
    // The empty list was turned away above, so the count is not zero. Whole steps may stop short
    // of the end: 60 left over 7 constraints gives steps of 8, 56 in all.
    const int step = gauge ? (gauge->GetRange() - gauge->GetValue()) / GetCount() : 0;
    for (TVisibleConstrain* c : m_list)
    {
        const int frames = c->DataFromFile(node);
        smallest = smallest < 0 ? frames : std::min(smallest, frames);
        if (gauge)
            gauge->SetValue(gauge->GetValue() + step);
    }
    // The shortest recording bounds the replay: counts of 120, 100 and 110 give 100. A result of 0
    // or below leaves the earlier bound in place.
    if (smallest > 0)
        m_lastFrame = smallest;
    return smallest;
}
