// Main window: the commands that add bodies and kinematic objects to the model
// and edit groups of them. Each asks the user for its choices and calls one
// editing operation of the world, which takes the undo snapshot, creates and
// selects the object and marks the model modified.
#include "DravixFrame.h"
#include "objects/dvGeometry.h"
#include "dvFrameHelpers.h"

#include "dvPrompter.h"
#include "dyna_system/dyna_world.h"
#include "GLCanvas/dvVisibleObject.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvSolidManager.h"
#include "math/value_helpers.h"
#include "objects/dvDataGeometry.h"
#include "shape/shape_readers.h"

#include <wx/aui/auibar.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

namespace {

// Positions in the chooser count from 0 and shape kinds from 1, so position + 1 is the kind:
// position 6 is kind 7. Changing the order of the entries breaks this match here and in every
// caller that adds 1.
constexpr int kMeshFileEntry = 6;      // "Mesh File": shape kind 7
constexpr int kSolidEntries = 7;       // kinds 1 to 7
constexpr int kEntriesWithConvex = 8;  // kinds 1 to 8

// Restores the process's working directory when it goes out of scope.
class WorkingDirectoryKeeper
{
public:
    // The folder is read at construction, so a keeper must be declared before the code that may
    // change it, a file dialog included.
    WorkingDirectoryKeeper() : m_saved(wxGetCwd()) {}
    ~WorkingDirectoryKeeper() { wxSetWorkingDirectory(m_saved); }
    // Not copyable: a copy would set the folder back a second time, at the end of its own scope.
    WorkingDirectoryKeeper(const WorkingDirectoryKeeper&) = delete;
    WorkingDirectoryKeeper& operator=(const WorkingDirectoryKeeper&) = delete;

private:
    wxString m_saved;
};

// Builds the chooser's names for kinds 1 to count, in kind order. A count of 7 ends the list with
// kind 7, so kind 8 cannot be picked.
wxArrayString ShapeEntries(int count)
{
    wxArrayString entries;
    for (int i = 0; i < count; ++i)
        entries.Add(GetSolidTypeName(i + 1));
    return entries;
}

// The single selected object when it is a compound solid, else null.
TVisibleObject* SelectedCompound(dynamic_world* world)
{
    // With none or several selected there is no single object to act on; past this test, index 0
    // is the whole selection.
    if (world->GetSelectionCount(false) != 1)
        return nullptr;
    TVisibleObject* object = world->GetSelectedObject(0);
    // The object kind is tested as well as the shape, so an object of compound shape that is not a
    // solid gives null too.
    if (!object || object->GetObjectKind() != VO_KIND_SOLID || object->GetShapeType() != SHAPE_COMPOUND)
        return nullptr;
    return object;
}


} // namespace

// Asks for a shape kind: the list position, or -1 when cancelled or no usable
// mesh file was chosen; meshFile gets the mesh path for "Mesh File".
int DravixFrame::ChooseShapeKind(int entryCount, wxString& meshFile)
{
    // Emptied first, so a path left in the caller's string cannot travel along with a shape that
    // needs no mesh. After a -1 the string may still hold the name of a file that was not found,
    // so callers must test the result first.
    meshFile.clear();
    const wxArrayString entries = ShapeEntries(entryCount);
    const int index = GetPrompter().SingleChoice(_("Shape selector"), _("Select object to add"), entries, 0, this);
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return -1;
    if (index == kMeshFileEntry)
    {
        meshFile = SelectMeshFile();
        if (meshFile.empty() || !wxFileName::FileExists(meshFile))
            return -1;
    }
    return index;
}

// Does nothing when the toolbar or the tool is absent. The label and the hover help get the same
// text, and the bar is then redrawn to show it.
void DravixFrame::SetLastObjectTool(const wxString& text)
{
    if (!m_tbObject)
        return;
    if (wxAuiToolBarItem* item = m_tbObject->FindTool(ID_ADD_LAST_OBJECT))
    {
        item->SetLabel(text);
        item->SetShortHelp(text);
        m_tbObject->Refresh();
    }
}

// Gives an empty string when the toolbar or the tool is absent.
wxString DravixFrame::GetLastObjectToolLabel() const
{
    const wxAuiToolBarItem* item = m_tbObject ? m_tbObject->FindTool(ID_ADD_LAST_OBJECT) : nullptr;
    return item ? item->GetLabel() : wxString();
}

// Returns an absolute path, or an empty string when the dialog was cancelled. The name is made
// absolute while the dialog's folder is still current: "a.obj" with /m current becomes "/m/a.obj".
// Once the keeper has restored the old folder, a relative name would point to another file.
wxString DravixFrame::SelectMeshFile()
{
    WorkingDirectoryKeeper keep;
    if (!m_userMeshFolder.empty() && wxFileName::DirExists(m_userMeshFolder))
        wxSetWorkingDirectory(m_userMeshFolder);
    const wxString path = GetPrompter().FileSelector(
        _("Open Mesh file"), m_simulationFolder, m_userMeshFolder + wxFILE_SEP_PATH + "*.obj", wxString(),
        _("Mesh files") + "|" + MeshFilePatterns(), wxFD_OPEN | wxFD_FILE_MUST_EXIST, this);
    if (path.empty())
        return wxString();
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetFullPath();
}

// Shared by the solid and the virtual object commands: the flag picks the world call, the texts
// and whether the convex entry depends on the selection. A cancelled choice ends silently, a
// failed add is logged.
void DravixFrame::AddShapeObject(bool solid)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    // A solid's convex shape is made from the selected solids: it is offered once two are.
    const bool convex =
        !solid || (world->GetSolidManager() && world->GetSolidManager()->GetSelectedSolidCount() >= 2);
    wxString mesh;
    // With one solid selected, a solid gets 7 entries and the list stops at the mesh file; with
    // two it gets 8, and position 7 then gives kind 8. Virtual objects get 8 whatever is selected.
    const int index = ChooseShapeKind(convex ? kEntriesWithConvex : kSolidEntries, mesh);
    if (index < 0)
        return;
    if (!(solid ? world->AddSolid(index + 1, mesh) : world->AddGeometry(index + 1, mesh)))
    {
        LogCommandError(solid ? "DravixFrame::OnAddObject" : "DravixFrame::OnAddGeo",
                        solid ? _("Unable to add solid object") : _("Unable to add Virtual Object"));
        return;
    }
    // Reached only after a successful add, so a cancelled or failed one leaves the previous choice
    // to be repeated. The list position is stored, not the kind; OnAddFavori adds the 1 again.
    m_lastObjectKind = index;
    m_lastObjectIsSolid = solid;
    SetLastObjectTool(wxString::Format(solid ? _("Add Solid Object %s") : _("Add Virtual Object %s"),
                                       GetSolidTypeName(index + 1)));
    RebuildModelTree(true);
}

void DravixFrame::OnAddObject(wxCommandEvent&) { AddShapeObject(true); }
void DravixFrame::OnAddGeo(wxCommandEvent&) { AddShapeObject(false); }

// Repeats the remembered shape without the chooser. A negative stored position means there is
// nothing to repeat.
void DravixFrame::OnAddFavori(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || m_lastObjectKind < 0)
        return;
    wxString mesh;
    // The mesh path is not remembered with the shape, so each repeat of a mesh asks for the file
    // again.
    if (m_lastObjectKind == kMeshFileEntry)
    {
        mesh = SelectMeshFile();
        if (mesh.empty() || !wxFileName::FileExists(mesh))
            return;
    }
    const int kind = m_lastObjectKind + 1;
    const bool added = m_lastObjectIsSolid ? world->AddSolid(kind, mesh) : world->AddGeometry(kind, mesh);
    if (!added)
    {
        LogCommandError("DravixFrame::OnAddFavori", _("Unable to add solid object"));
        return;
    }
    RebuildModelTree(true);
}

void DravixFrame::OnAddGround(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    // A model that already has a ground is left as it is, without a message.
    if (!world || world->IsRunning() || world->HasGround())
        return;
    world->AddGround();
}

void DravixFrame::OnAddCoord(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    if (world->AddCoordToSelected())
        RebuildModelTree(true);
    else
        LogCommandError("DravixFrame::OnAddCoord", _("Unable to add coord."));
}

void DravixFrame::OnAddDataGeometry(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    // A file dialog can change the process's folder, and relative paths used later would then mean
    // other files.
    WorkingDirectoryKeeper keep;
    const wxString path = GetPrompter().FileSelector(_("Import data file"), wxString(), wxString(), wxString(),
                                                     _("Data File|*.txt;*.csv"), wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                                                     this);
    // The file is checked before the world is called, so a rejected one adds nothing to the model.
    if (path.empty() || !CheckDataFile(path))
        return;
    if (world->AddDataGeometry(path))
        RebuildModelTree(true);
    else
        LogCommandError("DravixFrame::OnAddDataGeometry", _("Unable to add solid object"));
}

void DravixFrame::OnAddVrpnGeometry(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (world && !world->AddVrpnGeometry())
        LogCommandError("DravixFrame::OnAddVrpnGeometry", _("Unable to Add VRPN object"));
}

void DravixFrame::OnAddOscGeometry(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (world && !world->AddOscGeometry())
        LogCommandError("DravixFrame::OnAddOscGeometry", _("Unable to Add OSC object"));
}

void DravixFrame::OnAddGroup(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    // Two of the same sort are needed: two solids or two virtual objects pass, one of each does
    // not.
    if (world->CountSelectedSolids() < 2 && world->CountSelectedGeometries() < 2)
        return;
    // A group is added as a solid of compound shape, through the same call as the plain shapes; it
    // has no mesh, hence the empty path.
    if (world->AddSolid(SHAPE_COMPOUND, wxString()))
        RebuildModelTree(true);
    else
        LogCommandError("DravixFrame::OnAddGroup", _("Unable to add solid object"));
}

void DravixFrame::OnUngroup(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    // The cast of a null pointer is null, so a selection that is not a single compound ends here
    // with nothing done.
    if (TVisibleSolid* compound = dynamic_cast<TVisibleSolid*>(SelectedCompound(world)))
        world->UngroupCompound(compound);
}

void DravixFrame::OnExportGroup(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    // The compound test comes last because it needs a valid world. It runs before the dialog, so
    // no file name is asked for when there is nothing to export.
    if (!world || world->IsRunning() || m_objectFolder.empty() || !SelectedCompound(world))
        return;
    WorkingDirectoryKeeper keep;
    wxString path = GetPrompter().FileSelector(_("Save comppound Object"), m_objectFolder, wxString(), ".oml",
                                               _("Compound Object File|*") + ".oml",
                                               wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    if (path.empty())
        return;
    // A name typed as "arm" becomes "arm.oml"; one that already has an extension, such as
    // "arm.txt", is kept.
    if (!wxFileName(path).HasExt())
        path += ".oml";
    world->ExportCompoundObject(path);
}

void DravixFrame::OnImportObject(wxCommandEvent&)
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || m_objectFolder.empty())
        return;
    WorkingDirectoryKeeper keep;
    const wxString path = GetPrompter().FileSelector(_("Import  comppound Object"), m_objectFolder, wxString(),
                                                     ".oml", _("Compound Object File|*") + ".oml",
                                                     wxFD_OPEN | wxFD_FILE_MUST_EXIST, this);
    // An empty path means the dialog was cancelled, which is not reported as an import error.
    if (!path.empty() && !world->ImportCompoundObject(path))
        LogCommandError("DravixFrame::OnImportObject", _("Error importing object"));
}

void DravixFrame::OnShowAllObjects(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    world->ShowAllObjects();
}

void DravixFrame::OnSetInitialConditions(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    world->SetInitialConditions();
}

void DravixFrame::OnClearInitialVelocities(wxCommandEvent&)
{
    dynamic_world* world = StoppedWorld(this);
    if (!world)
        return;
    world->ClearInitialVelocities();
}
