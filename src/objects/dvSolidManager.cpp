/*
 * Owns the model's solids and a second list of drawn frames derived from them, with an index from
 * a solid's frame to its drawn one. Adding a solid or deleting a frame goes through
 * RebuildCoordList, which redoes only the end of the frame list when the edit clock proves that
 * enough, and else the whole list. Drawn frames refer to the solids' frames, so they must be
 * dropped before a solid is deleted. Ids normally equal list positions, which the lookups and the
 * file code use. Loading repairs a solid's values where it can and stops at the first one it
 * cannot use.
 */
#include "objects/dvSolidManager.h"

#include <algorithm>
#include <GL/gl.h>
#include <unordered_set>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/intl.h>

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleCoordIndex.h"
#include "GLCanvas/gl_batch.h"
#include "GLCanvas/gl_view_volume.h"
#include "dyna_system/dyna_world.h"
#include "math/value_helpers.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvCoord.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectList.h"
#include "objects/dvObjectLog.h"
#include "objects/dvObjects.h"
#include "platform/xml_node.h"
#include "platform/xml_writer.h"

namespace
{
const char* const kReadOperation = "TSolidManager::FromFile";
const char* const kExportOperation = "TSolidManager::ExportCompoundObject";
const char* const kImportOperation = "TSolidManager::ImportCompoundObject";
const char* const kModelVersion = "0.81";
const char* const kModelCreator = "Dravix";

void PulseGauge(wxGauge* gauge)
{
    if (gauge)
        gauge->Pulse();
}
}

// Two empty lists agree with each other. Taking the clock's present value keeps frame edits made
// before this manager existed out of SyncTail's count.
TSolidManager::TSolidManager() : m_stateFrameCount(0) { MarkCoordsInSync(TGeometry::GetFrameEditClock()); }

// The manager owns what both lists hold, so a solid handed to AddSolid must not be deleted
// elsewhere.
TSolidManager::~TSolidManager()
{
    DeleteAllSolids();
    DeleteAllCoords();
}

// ---------------------------------------------------------------------------
// Lookup and ownership

int TSolidManager::GetCount() const { return static_cast<int>(m_solids.size()); }

TVisibleSolid* TSolidManager::GetSolid(int index) const { return object_list::At(m_solids, index); }

TVisibleSolid* TSolidManager::GetObject(int index) const { return GetSolid(index); }

TVisibleSolid* TSolidManager::GetSolidById(int id) const
{
    const int i = GetSolidIndexById(id);
    return i < 0 ? nullptr : m_solids[static_cast<size_t>(i)];
}

int TSolidManager::GetSolidIndexById(int id) const
{
    // Ids are positions (AddSolid, the reader and RenumberSolids give them so): the
    // solid at that place answers at once, and only a list out of step is scanned.
    // The frame references of a large model's constraints are resolved this way.
    const size_t n = m_solids.size();
    // The id is compared as well because RemoveSolid does not renumber. After solid 1 of 0, 1, 2
    // is removed, the solid with id 2 sits at index 1, and the scan below finds it there.
    if (id >= 0 && static_cast<size_t>(id) < n && m_solids[static_cast<size_t>(id)]->GetId() == id)
        return id;
    for (size_t i = 0; i < n; ++i)
        if (m_solids[i]->GetId() == id)
            return static_cast<int>(i);
    return -1;
}

int TSolidManager::GetSolidIndex(const TVisibleSolid* solid) const { return object_list::IndexOf(m_solids, solid); }

// Takes over the solid, replaces its id with its position and brings the drawn frames up to date.
// Returns the position, or -1 for null.
int TSolidManager::AddSolid(TVisibleSolid* solid)
{
    if (!solid)
        return -1;
    const int position = GetCount();
    solid->SetId(position);
    solid->SetIndex(position);
    m_solids.push_back(solid);
    RebuildCoordList();
    return position;
}

void TSolidManager::EraseSolids(const std::vector<TVisibleSolid*>& gone)
{
    if (gone.empty())
        return;
    // The set makes each membership test constant time on average, so removing many solids stays a
    // single pass over the list.
    const std::unordered_set<const TVisibleSolid*> set(gone.begin(), gone.end());
    // Only the list entries go here. The callers delete the solids afterwards, once no drawn frame
    // refers to them.
    m_solids.erase(std::remove_if(m_solids.begin(), m_solids.end(),
                                  [&set](const TVisibleSolid* s) { return set.count(s) > 0; }),
                   m_solids.end());
    // Their drawn frames go before they do (they refer to the solids' frames).
    RebuildAllCoords();
}

bool TSolidManager::RemoveSolid(TVisibleSolid* solid)
{
    const int i = GetSolidIndex(solid);
    if (i < 0)
        return false;  // not ours: deleting it could free it twice
    // The pointer is still valid while the frames are rebuilt; deleting the solid first would
    // leave drawn frames pointing into freed memory. The other solids keep their ids, so these may
    // no longer match the positions.
    EraseSolids({solid});
    delete solid;
    return true;
}

int TSolidManager::DeleteSelected()
{
    std::vector<TVisibleSolid*> selected;
    // A selection order above 0 means selected; UnselectAll sets -1.
    for (TVisibleSolid* s : m_solids)
        if (s->GetSelectionOrder() > 0)
            selected.push_back(s);
    if (selected.empty())
        return 0;
    // One rebuild of the frames for all of them: one per solid would make deleting
    // many solids of a large model quadratic.
    EraseSolids(selected);
    for (TVisibleSolid* s : selected)
        delete s;
    // Closes the gaps: deleting ids 1 and 3 out of 0 to 4 turns 2 into 1 and 4 into 2. An id noted
    // before the call may therefore name another solid afterwards.
    RenumberSolids();
    return static_cast<int>(selected.size());
}

void TSolidManager::DeleteAllSolids()
{
    // The drawn frames refer to the solids' coords: they go first.
    DeleteAllCoords();
    object_list::DeleteAll(m_solids);
    // DeleteAllCoords left the list marked out of step. Both lists are empty now, so they agree
    // again, and reading the clock after the deletion leaves earlier edits behind the mark.
    MarkCoordsInSync(TGeometry::GetFrameEditClock());
}

void TSolidManager::RenumberSolids()
{
    for (size_t i = 0; i < m_solids.size(); ++i)
    {
        m_solids[i]->SetId(static_cast<int>(i));
        m_solids[i]->SetIndex(static_cast<int>(i));
    }
}

TVisibleSolid* TSolidManager::CopySolid(const TVisibleSolid* solid) const
{
    if (!solid)
        return nullptr;
    // The copy is not put in the list; AddSolid does that and gives it an id.
    return CopySolidByKind(solid);
}

// ---------------------------------------------------------------------------
// The SOLIDS node

bool TSolidManager::ToFile(XmlNode node, bool snapshot)
{
    if (!node)
        return false;
    XmlNode solids = object_list::AddListNode(node, "SOLIDS", GetCount(), GetCoordCount());
    for (size_t i = 0; i < m_solids.size(); ++i)
    {
        XmlNode child = solids.AddChild("SOLID");
        // Saving renumbers the solids, because the id is written into the node and also names the
        // recorded states. Saving the states before this call could store them under old ids.
        m_solids[i]->SetId(static_cast<int>(i));
        m_solids[i]->SetIndex(static_cast<int>(i));
        m_solids[i]->ToFile(child, snapshot);
    }
    object_list::WriteFrames(m_coords, solids, snapshot);
    return true;
}

bool TSolidManager::FromFile(XmlNode node, wxGauge* gauge)
{
    XmlNode solids = node.GetChild("SOLIDS");
    if (!solids)
        return false;
    // NUMBER only switches the reading on or off: 1 with five SOLID children reads all five, while
    // 0 reads none. Solids already in the list stay, and new ones are appended after them.
    const int number = ReadIntAttr(solids, "NUMBER", 0);
    const int numCoords = ReadIntAttr(solids, "NUM_COORDS", 0);

    if (number > 0)
    {
        // The SOLID children present decide how many are read.
        for (XmlNode child : solids.Children())
        {
            if (!XmlNamesEqual(child.GetName(), "SOLID"))
                continue;
            PulseGauge(gauge);
            const int shape = ReadIntAttr(child, "SHAPE", 0);
            TVisibleSolid* solid = NewSolidFromNode(child, shape);
            // The node readers can return an object whose kind was never set. It is turned into
            // the null case, so the failure path below handles it.
            if (solid && solid->GetShapeType() == SHAPE_NONE)
            {
                DV_LOG_ERROR(kReadOperation, _("Empty object"));
                delete solid;
                solid = nullptr;
            }
            if (solid && solid->HasMissingMesh())
                DV_LOG_WARNING(kReadOperation, solid->MissingMeshWarning(_("Solid"), child.GetLine()));
            wxString replaced;
            if (solid && solid->MakeValuesSafe(&replaced))
            {
                // Values the engine would abort on, or beyond what a model needs:
                // the solid is kept with safe ones and the rest of the model loads.
                DV_LOG_WARNING(kReadOperation,
                               wxString::Format(_("Solid \"%s\" at line %d: invalid or out-of-range values "
                                                  "(%s) replaced by safe ones"),
                                                solid->TGeometry::GetName(), child.GetLine(), replaced));
            }
            // Checked again after the repair: what MakeValuesSafe could not mend must not reach
            // the engine, and it ends the load.
            wxString reason;
            if (solid && !solid->CheckValues(&reason))
            {
                DV_LOG_ERROR(kReadOperation,
                             wxString::Format(_("Invalid solid values (%s) at line %d"), reason,
                                              child.GetLine()));
                delete solid;
                solid = nullptr;
            }
            if (!solid)
            {
                // Null when the attribute is absent, which the message tells apart from an unknown
                // kind. The text is cut to 40 characters to keep a damaged value from flooding the
                // log.
                const char* kind = child.FindAttributeText("SHAPE");
                DV_LOG_ERROR(kReadOperation,
                             _("Error loading shape  ") + GetSolidTypeName(shape) +
                                 wxString::Format(_(": %s at line %d, %s"), NodeObjectLabel(child), child.GetLine(),
                                                  kind ? wxString::Format("SHAPE=\"%s\"", TextFromUtf8(kind).Left(40))
                                                       : wxString(_("no SHAPE"))));
                DV_LOG_ERROR(kReadOperation, _("Error loading solid object from file"));
                // The solids read before the bad one stay in the list, so their frames are brought
                // up to date before returning. The caller gets false with a partly filled manager.
                RebuildCoordList();
                return false;
            }
            // As AddSolid, with the frame list rebuilt once after the last solid:
            // rebuilding per solid would make large models load in quadratic time.
            solid->SetId(GetCount());
            solid->SetIndex(GetCount());
            m_solids.push_back(solid);
        }
        // A file that lists its drawn frames replaces the rebuilt list below anyway.
        if (numCoords <= 0)
            RebuildCoordList();
    }

    if (numCoords > 0)
    {
        // The file's list of drawn frames need not match the solids' frames.
        DeleteAllCoords();
        // NUM_COORDS bounds the reading; the COORD children present decide.
        int read = 0;
        for (XmlNode child : solids.Children())
        {
            if (read >= numCoords)
                break;
            if (!XmlNamesEqual(child.GetName(), "COORD"))
                continue;
            PulseGauge(gauge);
            // The drawn frame is given the manager, whose solids are complete by now; the COORD
            // children therefore have to be read after the SOLID ones.
            m_coords.push_back(new TVisibleCoord(child, this));
            m_coordIndex.Add(m_coords.back());
            ++read;
        }
    }
    UpdateDisplayPoses();
    return true;
}

// ---------------------------------------------------------------------------
// Selection and marking

void TSolidManager::UnselectAll()
{
    object_list::SetSelectionOrder(m_solids, -1);
    object_list::SetSelectionOrder(m_coords, -1);
}

void TSolidManager::SelectSolidById(int id, int order)
{
    for (TVisibleSolid* s : m_solids)
        if (s->GetId() == id)
            s->SetSelectionOrder(order);
}

int TSolidManager::GetSelectedSolidCount() const { return object_list::CountSelected(m_solids); }

TVisibleSolid* TSolidManager::GetSelectedSolid(int order) const
{
    return object_list::WithSelectionOrder(m_solids, order);
}

int TSolidManager::GetMaxSelectionOrder() const
{
    // Solids and frames share one sequence of selection orders, so the maximum of the solids is
    // the starting value for the frames.
    return object_list::MaxSelectionOrder(m_coords, object_list::MaxSelectionOrder(m_solids));
}

int TSolidManager::GetSelectedCoordCount() const { return object_list::CountSelected(m_coords); }

TVisibleCoord* TSolidManager::GetSelectedCoord(int order) const
{
    if (GetSelectedCoordCount() == 0)
        return nullptr;
    return object_list::WithSelectionOrder(m_coords, order);
}

// Averages the selected solids, or all solids when none is selected, and then takes the midpoint
// between that and the mean of the selected frames. Selected solids at x = 0 and x = 2 with a
// selected frame at x = 5 give (1 + 5) / 2 = 3.
void TSolidManager::GetCenter(double& x, double& y, double& z, bool& hasSelection) const
{
    x = y = z = 0.0;
    const int selectedSolids = GetSelectedSolidCount();
    const int selectedCoords = GetSelectedCoordCount();
    hasSelection = selectedSolids > 0 || selectedCoords > 0;
    // Without solids the centre stays at the origin, yet hasSelection may already be true because
    // of a frame.
    if (m_solids.empty())
        return;
    int counted = 0;
    for (TVisibleSolid* s : m_solids)
    {
        if (selectedSolids > 0 && s->GetSelectionOrder() <= 0)
            continue;
        double p[3];
        s->GetPositionArray(p);
        x += p[0];
        y += p[1];
        z += p[2];
        ++counted;
    }
    if (counted > 0)
    {
        x /= counted;
        y /= counted;
        z /= counted;
    }
    if (selectedCoords == 0)
        return;
    double c[3] = {0.0, 0.0, 0.0};
    const int coords = object_list::SumSelectedFramePositions(m_coords, c);
    // Guards the division below.
    if (coords == 0)
        return;
    const double cx = c[0] / coords, cy = c[1] / coords, cz = c[2] / coords;
    if (counted > 0)
    {
        x = (x + cx) / 2.0;
        y = (y + cy) / 2.0;
        z = (z + cz) / 2.0;
    }
    else
    {
        x = cx;
        y = cy;
        z = cz;
    }
}

// Returns the number of solids held, not how many were marked before.
int TSolidManager::UnmarkAll()
{
    for (TVisibleSolid* s : m_solids)
        s->SetMarked(false);
    return GetCount();
}

int TSolidManager::MarkSolidById(int id)
{
    // Marks and unmarks in one pass, so a mark on another solid does not survive. An unknown id
    // clears them all.
    for (TVisibleSolid* s : m_solids)
        s->SetMarked(s->GetId() == id);
    return GetCount();
}

int TSolidManager::ClearTreeSelection()
{
    object_list::ClearTreeSelection(m_solids);
    return GetCount();
}

int TSolidManager::UnselectOutsideTree()
{
    object_list::UnselectOutsideTree(m_solids);
    return GetCount();
}

// ---------------------------------------------------------------------------
// Drawn frames

void TSolidManager::DeleteAllCoords()
{
    object_list::DeleteAll(m_coords);
    m_coordIndex.Clear();
    m_listed.clear();
    // Makes SyncTail decline until a full rebuild or MarkCoordsInSync has run; the index and
    // m_listed were emptied along with the frames they describe.
    m_coordsInSync = false;
}

void TSolidManager::MarkCoordsInSync(std::uint64_t clock)
{
    m_coordsInSync = true;
    // Edits counted by the clock beyond this value are the ones SyncTail has to trace to
    // particular solids.
    m_syncClock = clock;
}

namespace
{
// Appends the solid's frames; returns how many.
size_t AppendFrames(const TVisibleSolid* solid, std::vector<TCoord*>& frames)
{
    // Null frames are skipped, so the difference in size, not the solid's own count, tells how
    // many were appended. SyncTail later uses that number to cut the drawn list.
    const size_t before = frames.size();
    for (int j = 0; j < solid->GetCoordCount(); ++j)
        if (TCoord* c = solid->GetCoord(j))
            frames.push_back(c);
    return frames.size() - before;
}
}

void TSolidManager::RebuildCoordList()
{
    if (!SyncTail())
        RebuildAllCoords();
}

void TSolidManager::RebuildAllCoords()
{
    // Read first: a change made while the list is walked is then seen as newer.
    const std::uint64_t clock = TGeometry::GetFrameEditClock();
    // The frames are gathered solid by solid in list order. SyncTail depends on it: the last
    // entries of m_coords must belong to the last entries of m_listed.
    std::vector<TCoord*> frames;
    m_listed.clear();
    m_listed.reserve(m_solids.size());
    for (TVisibleSolid* s : m_solids)
        m_listed.push_back(ListedFrames{s->GetFrameEditCount(), AppendFrames(s, frames)});
    RebuildVisibleCoords(m_coords, frames);
    // Rebuilt after m_coords, since the index has to describe the new entries.
    m_coordIndex.Rebuild(m_coords);
    MarkCoordsInSync(clock);
}

// Redoes only the drawn frames from the first changed solid on, and returns false with nothing
// altered when it cannot prove that the ones before are current. Say the sync was at clock 100
// with three solids and the last one gains a frame, moving the clock to 101. One change is sought,
// the last solid accounts for it, and only its frames are redone. An edit to the first solid would
// take the walk back to index 0.
bool TSolidManager::SyncTail()
{
    // The solids after the listed ones are new: each of their frame edits must come
    // after the sync, so that the clock counts it.
    if (!m_coordsInSync || m_listed.size() > m_solids.size())
        return false;
    const std::uint64_t clock = TGeometry::GetFrameEditClock();
    const std::uint64_t changes = clock - m_syncClock;
    std::uint64_t seen = 0;
    for (size_t i = m_listed.size(); i < m_solids.size(); ++i)
    {
        const TVisibleSolid* s = m_solids[i];
        // Part of such a solid's edits lie before the sync, so its total would not match what the
        // clock counted since then.
        if (s->GetFrameEditCount() > 0 && s->GetFirstFrameEdit() <= m_syncClock)
            return false;
        seen += s->GetFrameEditCount();
    }
    // Listed solids from the last back, until their edits since the sync and the new
    // solids' ones make up every edit the clock counted: nothing before changed.
    size_t first = m_listed.size();
    while (seen < changes && first > 0)
    {
        --first;
        seen += m_solids[first]->GetFrameEditCount() - m_listed[first].edits;
    }
    // The clock belongs to TGeometry, not to this list, so an edit to an object held elsewhere
    // also moves it. Such a change cannot be traced here and leads to the full rebuild.
    if (seen != changes)
        return false;
    size_t tailDrawn = 0;
    for (size_t i = first; i < m_listed.size(); ++i)
        tailDrawn += m_listed[i].drawn;
    // Keeps the iterator arithmetic below from reaching back past the start of m_coords.
    if (tailDrawn > m_coords.size())
        return false;
    std::vector<TVisibleCoord*> tail(m_coords.end() - static_cast<std::ptrdiff_t>(tailDrawn), m_coords.end());
    m_coords.resize(m_coords.size() - tailDrawn);
    // The old entries leave the index before RebuildVisibleCoords changes the tail, while they are
    // still as they were indexed.
    for (const TVisibleCoord* d : tail)
        m_coordIndex.Remove(d);
    std::vector<TCoord*> frames;
    // Cut back to the unchanged solids; the loop then adds the changed and the new ones, giving
    // one entry per solid again.
    m_listed.resize(first);
    for (size_t i = first; i < m_solids.size(); ++i)
        m_listed.push_back(ListedFrames{m_solids[i]->GetFrameEditCount(), AppendFrames(m_solids[i], frames)});
    RebuildVisibleCoords(tail, frames);
    for (TVisibleCoord* d : tail)
    {
        m_coords.push_back(d);
        m_coordIndex.Add(d);
    }
    // Stores the value read at the start, so an edit made during the work counts as new next time.
    // When nothing had changed, the tail was empty and this is the only effect.
    MarkCoordsInSync(clock);
    return true;
}

TVisibleCoord* TSolidManager::AddCoordToSolid(TVisibleSolid* solid)
{
    return object_list::AddFrameAtOrigin(*this, solid);
}

void TSolidManager::DeleteCoord(TCoord* coord)
{
    if (!coord)
        return;
    for (TVisibleSolid* s : m_solids)
    {
        // The owner is found by asking the solids in turn; one that does not hold the frame
        // returns false. A frame of no solid here changes nothing.
        if (s->RemoveCoord(coord))
        {
            RebuildCoordList();
            return;
        }
    }
}

int TSolidManager::GetCoordCount() const { return static_cast<int>(m_coords.size()); }

TVisibleCoord* TSolidManager::GetCoord(int index) const { return object_list::At(m_coords, index); }

TVisibleCoord* TSolidManager::GetCoordOfSolid(TVisibleSolid* solid, int n) const
{
    // n is a coord id: ids stay unique after removals, so they may exceed the count.
    if (!solid || m_coords.empty())
        return nullptr;
    TCoord* c = solid->GetCoordById(n);
    return c ? FindCoord(c) : nullptr;
}

TVisibleCoord* TSolidManager::GetSolidCoord(int index, int n) const
{
    TVisibleSolid* s = GetSolid(index);
    return s ? GetCoordOfSolid(s, n) : nullptr;
}

TVisibleCoord* TSolidManager::FindCoord(const TCoord* coord) const { return m_coordIndex.Find(coord); }

void TSolidManager::SelectCoordOfSolid(TVisibleSolid* solid, int n, int order)
{
    if (TVisibleCoord* c = GetCoordOfSolid(solid, n))
        c->SetSelectionOrder(order);
}

void TSolidManager::SelectCoord(TVisibleCoord* coord, int order)
{
    if (coord)
        coord->SetSelectionOrder(order);
}

// ---------------------------------------------------------------------------
// Loops over all solids

void TSolidManager::Reset()
{
    for (TVisibleSolid* s : m_solids)
    {
        s->Reset();
        s->UpdateDisplayPose();
    }
}

void TSolidManager::ClearTrajectories()
{
    for (TVisibleSolid* s : m_solids)
    {
        s->ClearTrajectory();
        s->UpdateDisplayPose();
    }
}

int TSolidManager::SetSaveTrajectories(bool on)
{
    for (TVisibleSolid* s : m_solids)
    {
        s->SetSaveTrajectory(on);
        // Cleared whether recording is switched on or off, so old frames are not mixed with a new
        // recording.
        s->ClearTrajectory();
    }
    return GetCount();
}

void TSolidManager::DetachBodies()
{
    for (TVisibleSolid* s : m_solids)
        s->ClearBody();
}

void TSolidManager::UpdateDisplayPoses()
{
    for (TVisibleSolid* s : m_solids)
        s->UpdateDisplayPose();
}

void TSolidManager::SetInitialConditions()
{
    for (TVisibleSolid* s : m_solids)
        s->StoreInitialState();
}

void TSolidManager::ClearInitialVelocities()
{
    for (TVisibleSolid* s : m_solids)
    {
        // The velocities are zeroed before StoreInitialState, which records the current state; in
        // the other order the old ones would remain as initial values.
        s->SetAngularVelocity(0.0, 0.0, 0.0);
        s->SetLinearVelocity(0.0, 0.0, 0.0);
        s->StoreInitialState();
    }
}

void TSolidManager::SetTime(double time, int frame)
{
    for (TVisibleSolid* s : m_solids)
    {
        s->GoToFrame(time, frame);
        s->UpdateDisplayPose();
    }
}

void TSolidManager::Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
                         bool shadowFlag)
{
    // What lies out of view is skipped in the picture's colour pass only.
    const bool skip = renderMode == GL_RENDER && colourFlag && !shadowFlag;
    // The matrices are read only when solids may be skipped. Otherwise the default volume is not
    // consulted, since !skip settles the test below. In a shadow pass solids out of view are drawn
    // too, as they can still cast a shadow into it.
    const ViewVolume volume = skip ? ViewVolume::FromCurrentMatrices() : ViewVolume();
    const DrawVolumeScope scope(skip ? &volume : nullptr);
    {
        // Plain boxes of the render pass are drawn together (its buffers are kept).
        static ShapeBatch shapes;
        // The inner braces end this batch before the frame batch begins. It also needs the opaque
        // stage, which the batch for frames does not.
        const ShapeBatchScope batching(renderMode == GL_RENDER && context && opaqueStage ? &shapes : nullptr);
        for (TVisibleSolid* s : m_solids)
            if (!skip || !s->LiesOutside(volume))
                s->Draw(renderMode, opaqueStage, context, colourFlag, shadowFlag);
    }
    // Plain frames of the render pass are drawn together at the end.
    static FrameBatch batch;  // its buffers are kept from one pass to the next
    const FrameBatchScope batching(renderMode == GL_RENDER && context ? &batch : nullptr);
    for (TVisibleCoord* c : m_coords)
        c->Draw(renderMode, opaqueStage, context, colourFlag, shadowFlag);
}

void TSolidManager::ReleaseTextures()
{
    for (TVisibleSolid* s : m_solids)
        s->ReleaseDisplayLists();
}

int TSolidManager::GetHiddenCount() const
{
    return object_list::CountHidden(m_solids) + object_list::CountHidden(m_coords);
}

void TSolidManager::ShowAll() { SetAllVisible(true); }

int TSolidManager::HideAll() { return SetAllVisible(false); }

int TSolidManager::SetAllVisible(bool visible)
{
    object_list::SetVisible(m_solids, visible);
    object_list::SetVisible(m_coords, visible);
    // The count is that of the drawn frames, although the solids are switched as well. HideAll
    // passes it on and ShowAll drops it.
    return GetCoordCount();
}

bool TSolidManager::SaveStateData(XmlNode node)
{
    if (!node)
        return false;
    for (TVisibleSolid* s : m_solids)
        s->SaveStateData(node);
    // True says that there was a node to write to; the results of the single solids are not part
    // of it.
    return true;
}

int TSolidManager::LoadStateData(XmlNode node, wxGauge* gauge)
{
    // Stays -1 when the node is null or there are no solids, which tells these cases from a solid
    // with 0 frames.
    int result = -1;
    if (node)
    {
        if (gauge)
            gauge->SetRange(GetCount());
        for (size_t i = 0; i < m_solids.size(); ++i)
        {
            if (gauge)
                gauge->SetValue(static_cast<int>(i) + 1);
            // Handles pending events so that the gauge can repaint. Handlers run in the middle of
            // this loop, so they must not delete solids or change the list.
            if (wxTheApp)
                wxTheApp->Yield(true);
            const int c = m_solids[i]->LoadStateData(node);
            // Keeps the smallest count: 120, 100 and 110 frames give 100, the range in which all
            // solids have a recorded state.
            if (result < 0 || c < result)
                result = c;
        }
    }
    // A result of 0 or -1 leaves the frame count of an earlier load in place.
    if (result > 0)
        m_stateFrameCount = result;
    return result;
}

// ---------------------------------------------------------------------------
// Compound-object files

bool TSolidManager::ExportCompoundObject(TVisibleSolid* solid, const wxString& path)
{
    // The cast gives null for a null pointer and for a solid of another class, so one test covers
    // both.
    auto* compound = dynamic_cast<TCompoundShape*>(solid);
    if (!compound || compound->GetShapeType() != SHAPE_COMPOUND)
        return false;
    XmlNode root = XmlNode::CreateRoot("drx");
    root.AddAttribute("version", kModelVersion);
    root.AddAttribute("creator", kModelCreator);
    // ImportCompoundObject looks for this child by name directly under the root, so the two
    // layouts must stay alike.
    XmlNode object = root.AddChild("COMPOUND_OBJECT");
    // Written with the snapshot flag clear, so embedded mesh data is not left out.
    compound->ToFile(object, false);
    const XmlWriteError error = XmlWriteFile(root, std::string(path.fn_str()));
    if (error != XmlWriteError::None)
    {
        DV_LOG_ERROR(kExportOperation,
                     wxString::Format("Writing error : %s \n", XmlWriteErrorText(error)));
        return false;
    }
    return true;
}

TCompoundShape* TSolidManager::ImportCompoundObject(const wxString& path)
{
    RefusedValueScope refusedValues;
    wxString file = path;
    file.Trim(true);
    if (file.empty() || !wxFileName::FileExists(file))
    {
        DV_LOG_ERROR(kImportOperation, wxString::Format(_("Unable to find object file : %s"), file));
        return nullptr;
    }
    bool ok = false;
    XmlNode top = OpenXmlFileChecked(file, &ok, nullptr);
    if (!ok)
    {
        DV_LOG_ERROR(kImportOperation, wxString::Format(_("Error opening model file : %s"), file));
        return nullptr;
    }
    // The root is taken as the first child of the opened document, and its name is not compared
    // here; the COMPOUND_OBJECT child decides whether the file fits.
    XmlNode object = top.GetChild(0).GetChild("COMPOUND_OBJECT");
    if (!object)
    {
        DV_LOG_ERROR(kImportOperation, _("Model node not found in this file"));
        return nullptr;
    }
    // The kind is checked on the node first, so a TCompoundShape is not built from the data of
    // another kind.
    if (ReadIntAttr(object, "SHAPE", 0) != SHAPE_COMPOUND)
    {
        DV_LOG_ERROR(kImportOperation, wxString::Format(_("This is not a model file : %s"), file));
        return nullptr;
    }
    auto* compound = new TCompoundShape(object);
    if (!compound->IsDynamic())
    {
        delete compound;
        DV_LOG_ERROR(kImportOperation, _("Not working yet !"));
        return nullptr;
    }
    // Values that FromFile would replace are not repaired at this point: a compound that fails
    // CheckValues is deleted and the import returns null.
    wxString reason;
    if (compound->GetShapeType() != SHAPE_COMPOUND || !compound->CheckValues(&reason))
    {
        // A compound without members would make the saved model unreadable.
        delete compound;
        DV_LOG_ERROR(kImportOperation,
                     wxString::Format(_("Error loading solid object from file : %s"), file));
        return nullptr;
    }
    // The caller owns the result. It is not in the list yet and gets its position as id when
    // passed to AddSolid.
    return compound;
}
