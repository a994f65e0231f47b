#include "objects/dvGeometryManager.h"

#include "math/num_text.h"

#include <algorithm>
#include <cstdio>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "dvAppSettings.h"
#include "objects/dvCoord.h"
#include "objects/dvDrivenGeometry.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectList.h"
#include "objects/dvObjectLog.h"
#include "objects/dvOscClient.h"
#include "objects/dvUserGeometry.h"
#include "objects/dvVrpnGeometry.h"
#include "objects/dvVrpnTracker.h"

namespace
{
// The list whose OnTrackerReport the open kinematics tracker feeds; only the GUI
// thread opens and closes the tracker, so only it changes this.
TGeometryManager* g_trackerOwner = nullptr;

std::vector<XmlNode> ChildrenNamed(const XmlNode& node, const char* name)
{
    std::vector<XmlNode> out;
    for (XmlNode child : node.Children())
        if (XmlNamesEqual(child.GetName(), name))
            out.push_back(child);
    return out;
}

// A drawn geometry from its GEO node: the inner class chosen by GEO_TYPE reads the
// geometry keys, the drawn side its own.
TVisibleGeometry* NewGeometryFromNode(XmlNode node)
{
    auto* entry = new TVisibleGeometry(NewDrivenGeometry(node));
    entry->SetGroundMark(ReadBoolAttr(node, "GEO_IS_GROUND", false));
    entry->TVisibleObject::FromFile(node);
    const wxString name = entry->TVisibleObject::GetName();
    if (!name.empty())
        entry->SetName(name);
    return entry;
}

// The geometry's current pose becomes its initial one; the initial velocities stay.
void KeepPoseAsInitial(TGeometry* g)
{
    double position[3], linear[3], angular[3];
    g->GetPositionArray(position);
    g->GetInitialState(nullptr, nullptr, linear, angular);
    const t_quaternion q = g->GetQuaternionValue();
    g->SetInitialState(position, &q, linear, angular);
    g->UpdateDisplayPose();
}

// Lets a window stay responsive while large meshes load; user input is blocked
// meanwhile so that nothing can touch the half-read model.
void KeepResponsive(wxGauge* gauge)
{
    if (gauge && wxTheApp)
        wxSafeYield(nullptr, true);
}
} // namespace

TGeometryManager::TGeometryManager() = default;

TGeometryManager::~TGeometryManager()
{
    if (g_trackerOwner == this)
    {
        CloseKinematicsVrpn();
        g_trackerOwner = nullptr;
    }
    DeleteAllCoords();
    DeleteAllGeometries();
}

TUserGeometry* TGeometryManager::UserGeometryOf(const TVisibleGeometry* geometry)
{
    return geometry ? dynamic_cast<TUserGeometry*>(geometry->GetGeometry()) : nullptr;
}

// ---------------------------------------------------------------------------
// List

int TGeometryManager::GetCount() const { return static_cast<int>(m_geometries.size()); }

int TGeometryManager::AddGeometry(TVisibleGeometry* geometry)
{
    if (!geometry)
        return -1;
    if (TGeometry* g = geometry->GetGeometry())
        g->SetId(GetCount());
    m_geometries.push_back(geometry);
    RebuildCoordList();
    UpdateLiveInputs();
    RenumberGeometries();
    return GetCount() - 1;
}

void TGeometryManager::RemoveGeometry(TVisibleGeometry* geometry)
{
    const int index = GetGeometryIndex(geometry);
    if (index < 0)
        return;
    m_geometries.erase(m_geometries.begin() + index);
    delete geometry;
    // Nothing is allocated between the delete and the rebuild, so no new frame can
    // take a deleted frame's address: the rebuild drops exactly the geometry's frames.
    RebuildCoordList();
    RenumberGeometries();
}

void TGeometryManager::DeleteAllGeometries()
{
    DeleteAllCoords();
    object_list::DeleteAll(m_geometries);
}

void TGeometryManager::DeleteCoord(TCoord* coord)
{
    if (!coord)
        return;
    for (TVisibleGeometry* g : m_geometries)
    {
        TGeometry* inner = g ? g->GetGeometry() : nullptr;
        if (inner && inner->GetCoordIndex(coord) >= 0)
        {
            inner->RemoveCoord(coord);
            RebuildCoordList();
            return;
        }
    }
}

void TGeometryManager::RenumberGeometries()
{
    for (size_t i = 0; i < m_geometries.size(); ++i)
        if (m_geometries[i])
            m_geometries[i]->SetIndex(static_cast<int>(i));
}

// ---------------------------------------------------------------------------
// Lookup

TVisibleGeometry* TGeometryManager::GetGeometry(int index) const { return object_list::At(m_geometries, index); }

TVisibleGeometry* TGeometryManager::GetGeometryById(int id) const
{
    const int i = GetGeometryIndexById(id);
    return i < 0 ? nullptr : m_geometries[static_cast<size_t>(i)];
}

int TGeometryManager::GetGeometryIndexById(int id) const
{
    // Ids are positions, as for solids: the entry at that place answers at once.
    if (id >= 0 && static_cast<size_t>(id) < m_geometries.size())
    {
        const TVisibleGeometry* g = m_geometries[static_cast<size_t>(id)];
        if (g && g->GetGeometry() && g->GetGeometry()->GetId() == id)
            return id;
    }
    for (size_t i = 0; i < m_geometries.size(); ++i)
        if (m_geometries[i] && m_geometries[i]->GetGeometry() &&
            m_geometries[i]->GetGeometry()->GetId() == id)
            return static_cast<int>(i);
    return -1;
}

int TGeometryManager::GetGeometryIndex(const TVisibleGeometry* geometry) const
{
    return object_list::IndexOf(m_geometries, geometry);
}

int TGeometryManager::GetIndexOfUserGeometry(const TGeometry* inner) const
{
    if (!inner)
        return -1;
    for (size_t i = 0; i < m_geometries.size(); ++i)
        if (m_geometries[i] && m_geometries[i]->GetGeometry() == inner)
            return static_cast<int>(i);
    return -1;
}

TVisibleGeometry* TGeometryManager::GetGround() const
{
    return object_list::FindIf(m_geometries, [](const TVisibleGeometry* g) { return g->IsGround(); });
}

void TGeometryManager::GetCenter(double& x, double& y, double& z, bool& selected) const
{
    x = y = z = 0.0;
    const int selectedGeometries = GetSelectedGeometryCount();
    const int selectedCoords = GetSelectedCoordCount();
    if (selectedGeometries > 0 || selectedCoords > 0)
        selected = true;
    if (m_geometries.empty())
        return;
    double g[3] = {0, 0, 0};
    int ng = 0;
    for (TVisibleGeometry* e : m_geometries)
    {
        TGeometry* inner = e ? e->GetGeometry() : nullptr;
        if (!inner || (selectedGeometries > 0 && e->GetSelectionOrder() <= 0))
            continue;
        double p[3];
        inner->GetPosition(p[0], p[1], p[2]);
        for (int i = 0; i < 3; ++i)
            g[i] += p[i];
        ++ng;
    }
    double c[3] = {0, 0, 0};
    const int nc = object_list::SumSelectedFramePositions(m_coords, c);
    double out[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        const double meanG = ng > 0 ? g[i] / ng : 0.0;
        out[i] = (ng > 0 && nc > 0) ? (meanG + c[i] / nc) / 2.0 : meanG;
    }
    x = out[0];
    y = out[1];
    z = out[2];
}

// ---------------------------------------------------------------------------
// Coords

void TGeometryManager::DeleteAllCoords()
{
    object_list::DeleteAll(m_coords);
    m_coordIndex.Clear();
}

void TGeometryManager::RebuildCoordList()
{
    std::vector<TCoord*> frames;
    for (TVisibleGeometry* g : m_geometries)
    {
        TGeometry* geometry = g ? g->GetGeometry() : nullptr;
        if (!geometry)
            continue;
        for (int j = 0; j < geometry->GetCoordCount(); ++j)
            if (TCoord* c = geometry->GetCoord(j))
                frames.push_back(c);
    }
    RebuildVisibleCoords(m_coords, frames);
    m_coordIndex.Rebuild(m_coords);
}

int TGeometryManager::GetCoordCount() const { return static_cast<int>(m_coords.size()); }

TVisibleCoord* TGeometryManager::GetCoord(int index) const { return object_list::At(m_coords, index); }

TVisibleCoord* TGeometryManager::FindCoord(const TCoord* coord) const { return m_coordIndex.Find(coord); }

TVisibleCoord* TGeometryManager::GetCoordOfGeometry(const TVisibleGeometry* geometry, int n) const
{
    if (!geometry || m_coords.empty() || n < 0 || n >= geometry->GetCoordCount())
        return nullptr;
    return FindCoord(geometry->GetCoordById(n));
}

TVisibleCoord* TGeometryManager::GetGeometryCoord(int index, int n) const
{
    return GetCoordOfGeometry(GetGeometry(index), n);
}

TVisibleCoord* TGeometryManager::AddCoordToGeometry(TVisibleGeometry* geometry)
{
    return object_list::AddFrameAtOrigin(*this, geometry ? geometry->GetGeometry() : nullptr);
}

// ---------------------------------------------------------------------------
// Selection and visibility

int TGeometryManager::GetSelectedGeometryCount() const { return object_list::CountSelected(m_geometries); }

int TGeometryManager::GetSelectedCoordCount() const { return object_list::CountSelected(m_coords); }

int TGeometryManager::GetMaxSelectionOrder() const
{
    return object_list::MaxSelectionOrder(m_coords, object_list::MaxSelectionOrder(m_geometries));
}

void TGeometryManager::SelectGeometryById(int id, int order)
{
    for (TVisibleGeometry* g : m_geometries)
        if (g && g->GetGeometry() && g->GetGeometry()->GetId() == id)
            g->SetSelectionOrder(order);
}

void TGeometryManager::UnselectAll()
{
    object_list::SetSelectionOrder(m_geometries, -1);
    object_list::SetSelectionOrder(m_coords, -1);
}

TVisibleGeometry* TGeometryManager::GetSelectedGeometry(int order) const
{
    return object_list::WithSelectionOrder(m_geometries, order);
}

TVisibleCoord* TGeometryManager::GetSelectedCoord(int order) const
{
    if (GetSelectedCoordCount() == 0)
        return nullptr;
    return object_list::WithSelectionOrder(m_coords, order);
}

int TGeometryManager::GetHiddenCount() const
{
    return object_list::CountHidden(m_geometries) + object_list::CountHidden(m_coords);
}

void TGeometryManager::SetAllVisible(bool visible)
{
    object_list::SetVisible(m_geometries, visible);
    object_list::SetVisible(m_coords, visible);
}

void TGeometryManager::ShowAll() { SetAllVisible(true); }

void TGeometryManager::HideAll() { SetAllVisible(false); }

int TGeometryManager::DeleteSelected()
{
    if (GetSelectedGeometryCount() == 0)
        return 0;
    std::vector<TVisibleGeometry*> doomed;
    for (TVisibleGeometry* g : m_geometries)
        if (g && g->GetSelectionOrder() > 0)
            doomed.push_back(g);
    for (TVisibleGeometry* g : doomed)
        RemoveGeometry(g);
    RenumberGeometries();
    return static_cast<int>(doomed.size());
}

void TGeometryManager::ClearTreeSelection() { object_list::ClearTreeSelection(m_geometries); }

void TGeometryManager::UnselectOutsideTree() { object_list::UnselectOutsideTree(m_geometries); }

TVisibleGeometry* TGeometryManager::CloneGeometry(const TVisibleGeometry* geometry) const
{
    if (!geometry)
        return nullptr;
    auto* copy = new TVisibleGeometry(CopyDrivenGeometry(geometry->GetGeometry()));
    copy->SetColourArray(geometry->GetColourArray(), 4);
    copy->SetVisible(geometry->IsVisible());
    copy->SetName(geometry->GetName());
    return copy;
}

// ---------------------------------------------------------------------------
// Poses from the editors

void TGeometryManager::MoveGeometryTo(TVisibleGeometry* geometry, const double* point)
{
    TGeometry* inner = geometry ? geometry->GetGeometry() : nullptr;
    if (!inner || !point)
        return;
    inner->SetPosition(point[0], point[1], point[2]);
    inner->SetInitialPosition(point[0], point[1], point[2]);
    if (TUserGeometry* user = UserGeometryOf(geometry))
    {
        // Constants: applied as plain positions, so the formulas end empty.
        user->SetFormulaPX(DoubleToString(point[0]));
        user->SetFormulaPY(DoubleToString(point[1]));
        user->SetFormulaPZ(DoubleToString(point[2]));
    }
    double linear[3], angular[3];
    inner->GetInitialState(nullptr, nullptr, linear, angular);
    const t_quaternion q = inner->GetQuaternionValue();
    inner->SetInitialState(point, &q, linear, angular);
    inner->UpdateDisplayPose();
}

void TGeometryManager::SetGeometryPosition(TVisibleGeometry* geometry, const double* point)
{
    MoveGeometryTo(geometry, point);
}

void TGeometryManager::SetGeometryOrientation(TVisibleGeometry* geometry, const t_quaternion& q)
{
    TGeometry* inner = geometry ? geometry->GetGeometry() : nullptr;
    if (!inner)
        return;
    inner->SetQuaternionValue(q);
    KeepPoseAsInitial(inner);
}

namespace
{
using FormulaSetter = void (TUserGeometry::*)(const wxString&);

// The x, y and z formulas set by their setters; the pose they give becomes the initial one.
void SetFormulas(TUserGeometry* user, const FormulaSetter (&setters)[3], const wxString (&texts)[3])
{
    if (!user)
        return;
    for (int axis = 0; axis < 3; ++axis)
        (user->*setters[axis])(texts[axis]);
    KeepPoseAsInitial(user);
}
} // namespace

void TGeometryManager::SetPositionFormulas(TVisibleGeometry* geometry, const wxString& px,
                                           const wxString& py, const wxString& pz)
{
    SetFormulas(UserGeometryOf(geometry),
                {&TUserGeometry::SetFormulaPX, &TUserGeometry::SetFormulaPY, &TUserGeometry::SetFormulaPZ},
                {px, py, pz});
}

void TGeometryManager::SetRotationFormulas(TVisibleGeometry* geometry, const wxString& rx,
                                           const wxString& ry, const wxString& rz)
{
    SetFormulas(UserGeometryOf(geometry),
                {&TUserGeometry::SetFormulaRX, &TUserGeometry::SetFormulaRY, &TUserGeometry::SetFormulaRZ},
                {rx, ry, rz});
}

// ---------------------------------------------------------------------------
// Per step and run control

void TGeometryManager::Update(double time, int frame)
{
    bool oscPending = true;
    bool vrpnPending = true;
    for (size_t i = 0; i < m_geometries.size(); ++i)
    {
        TVisibleGeometry* g = m_geometries[i];
        TGeometry* inner = g ? g->GetGeometry() : nullptr;
        if (!inner)
            continue;
        const int code = inner->GetGeoType();
        if (code == GEO_TYPE_OSC && oscPending)
        {
            BeginKinematicsOscStep();
            oscPending = false;
        }
        if (code == GEO_TYPE_VRPN && vrpnPending)
        {
            RunKinematicsTracker(); // reports reach OnTrackerReport from inside
            vrpnPending = false;
        }
        g->Step(time, frame);
        inner->UpdateDisplayPose();
    }
    if (!oscPending)
        EndKinematicsOscStep();
}

void TGeometryManager::SetTime(double time, int frame)
{
    for (TVisibleGeometry* g : m_geometries)
        if (g && g->GetGeometry())
        {
            g->GoToFrame(time, frame);
            g->GetGeometry()->UpdateDisplayPose();
        }
}

void TGeometryManager::Reset()
{
    // The OSC client starts afresh: nothing a run left in its inbox or value buffer
    // carries over into the next run.
    CloseKinematicsOsc();
    UpdateLiveInputs();
    for (TVisibleGeometry* g : m_geometries)
    {
        TGeometry* inner = g ? g->GetGeometry() : nullptr;
        if (!inner)
            continue;
        inner->Reset();
        inner->UpdateDisplayPose();
        if (TUserGeometry* user = UserGeometryOf(g))
            user->SetExternallyDriven(false);
    }
}

void TGeometryManager::ClearTrajectories()
{
    for (TVisibleGeometry* g : m_geometries)
        if (g && g->GetGeometry())
        {
            g->GetGeometry()->ClearTrajectory();
            g->GetGeometry()->UpdateDisplayPose();
        }
}

void TGeometryManager::UpdateDisplayPoses()
{
    for (TVisibleGeometry* g : m_geometries)
        if (g && g->GetGeometry())
            g->GetGeometry()->UpdateDisplayPose();
}

void TGeometryManager::DetachBodies()
{
    for (TVisibleGeometry* g : m_geometries)
        if (g && g->GetGeometry())
            g->GetGeometry()->ClearBody();
}

wxString TGeometryManager::GetVrpnTrackerName() const
{
    return m_vrpnTrackerName.empty() ? GetAppSettings().vrpnTracker : m_vrpnTrackerName;
}

bool TGeometryManager::MayOpenTracker() const
{
    if (m_modelHostAllowed || m_vrpnTrackerName.empty())
        return true;
    return VrpnServerOf(m_vrpnTrackerName) == VrpnServerOf(GetAppSettings().vrpnTracker);
}

void TGeometryManager::UpdateLiveInputs()
{
    int osc = 0, vrpn = 0;
    for (TVisibleGeometry* g : m_geometries)
        if (g && g->GetGeometry())
        {
            const int code = g->GetGeometry()->GetGeoType();
            osc += code == GEO_TYPE_OSC;
            vrpn += code == GEO_TYPE_VRPN;
        }
    if (osc > 0)
        StartKinematicsOsc();
    else
        CloseKinematicsOsc();
    if (vrpn > 0)
    {
        // The tracker feeds one list: a list that needs it and does not own it
        // takes it over (the other may be a model about to be replaced).
        if (IsKinematicsVrpnOpen() && g_trackerOwner == this)
            return;
        CloseKinematicsVrpn();
        if (!MayOpenTracker())
        {
            if (!m_refusalShown)
                std::printf("<VRPN> Not connecting to %s: the model file names this host and was not allowed\n",
                            static_cast<const char*>(GetVrpnTrackerName().utf8_str()));
            m_refusalShown = true;
            g_trackerOwner = nullptr;
            return;
        }
        OpenKinematicsVrpn(std::string(GetVrpnTrackerName().utf8_str()),
                           [this](const TrackerReport& r) {
                               OnTrackerReport(r.sensor, r.position, r.quaternion, r.time);
                           });
        g_trackerOwner = this;
    }
    else
    {
        CloseKinematicsVrpn();
        g_trackerOwner = nullptr;
    }
}

void TGeometryManager::OnTrackerReport(int sensor, const double* position, const double* xyzw,
                                       double time)
{
    for (TVisibleGeometry* g : m_geometries)
    {
        TGeometry* inner = g ? g->GetGeometry() : nullptr;
        if (inner && inner->GetGeoType() == GEO_TYPE_VRPN)
            if (auto* vrpn = dynamic_cast<TVrpnGeometry*>(inner))
                vrpn->OnTrackerReport(sensor, position, xyzw, time);
    }
}

// ---------------------------------------------------------------------------
// Drawing

void TGeometryManager::Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
                            bool shadowFlag)
{
    for (TVisibleGeometry* g : m_geometries)
    {
        // An untextured ground is the view's ground plane, not drawn again here.
        if (!g || (g->IsGround() && !g->HasTexture()))
            continue;
        g->Draw(renderMode, opaqueStage, context, colourFlag, shadowFlag);
    }
    for (TVisibleCoord* c : m_coords)
        if (c)
            c->Draw(renderMode, opaqueStage, context, colourFlag, shadowFlag);
}

void TGeometryManager::ReleaseTextures()
{
    for (TVisibleGeometry* g : m_geometries)
        if (g)
            g->ReleaseDisplayLists();
}

// ---------------------------------------------------------------------------
// Model file

bool TGeometryManager::FromFile(XmlNode model, wxGauge* gauge)
{
    if (!model)
        return false;
    const XmlNode node = model.GetChild("GEOMETRIES");
    if (!node)
        return false;
    const int number = ReadIntAttr(node, "NUMBER", 0);
    const int coordNumber = ReadIntAttr(node, "NUM_COORDS", 0);
    if (number != 0)
    {
        // The children present, not NUMBER, bound the work.
        const std::vector<XmlNode> geos = ChildrenNamed(node, "GEO");
        if (gauge)
            gauge->SetRange(std::max(1, static_cast<int>(geos.size())));
        for (size_t i = 0; i < geos.size(); ++i)
        {
            if (gauge)
                gauge->SetValue(static_cast<int>(i) + 1);
            KeepResponsive(gauge);
            if (IsEmptyNode(geos[i]))
                continue;
            TVisibleGeometry* geometry = NewGeometryFromNode(geos[i]);
            if (const TUserGeometry* user = UserGeometryOf(geometry); user && user->HasMissingMesh())
                DV_LOG_WARNING("TGeometryManager::FromFile",
                               user->MissingMeshWarning(_("Geometry"), geos[i].GetLine()));
            AddGeometry(geometry);
        }
    }
    if (coordNumber != 0)
    {
        DeleteAllCoords();
        const std::vector<XmlNode> coords = ChildrenNamed(node, "COORD");
        const size_t n = std::min(coords.size(), static_cast<size_t>(std::max(coordNumber, 0)));
        for (size_t j = 0; j < n; ++j)
        {
            if (gauge)
                gauge->Pulse();
            if (!IsEmptyNode(coords[j]))
            {
                m_coords.push_back(new TVisibleCoord(coords[j], this));
                m_coordIndex.Add(m_coords.back());
            }
        }
    }
    Update(0.0, 0);
    return true;
}

bool TGeometryManager::ToFile(XmlNode model, bool snapshot)
{
    if (!model)
        return false;
    XmlNode node = object_list::AddListNode(model, "GEOMETRIES", GetCount(), GetCoordCount());
    for (size_t i = 0; i < m_geometries.size(); ++i)
    {
        TVisibleGeometry* g = m_geometries[i];
        if (!g)
            continue;
        XmlNode geo = node.AddChild("GEO");
        if (g->GetGeometry())
            g->GetGeometry()->SetId(static_cast<int>(i));
        g->ToFile(geo, snapshot);
    }
    object_list::WriteFrames(m_coords, node, snapshot);
    return true;
}
