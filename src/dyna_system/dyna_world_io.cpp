// The model file: the writer dynamic_world::Save, the reader dynamic_world::Load,
// ReadModelEngineId and OpenXmlFileChecked.
//
// A load is read into a fresh world and swapped in only when it succeeded, so a
// refused or broken file leaves the open model as it was (also for undo).
#include "dyna_system/dyna_world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <wx/dir.h>
#include <wx/gauge.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "GLCanvas/dvVisibleGeometry.h"
#include "dvAppSettings.h"
#include "dyna_system/CWorker.h"
#include "dyna_system/world_frame.h"
#include "dyna_system/world_windows.h"
#include "dyna_system/world_view.h"
#include "engine/dvDynamicsEngine.h"
#include "math/num_text.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvFileUtil.h"
#include "objects/dvGeometry.h"
#include "objects/dvNodeIO.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvValueBounds.h"
#include "objects/dvIK.h"
#include "objects/dvMaterial.h"
#include "objects/dvSolidManager.h"
#include "platform/file_limits.h"
#include "platform/safe_file.h"
#include "platform/session_files.h"
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"
#include "shape/height_map_terrain.h"
#include "shape/mesh_budget.h"
#include "utils/dvParser.h"
#include "utils/mu_parser.h"

namespace
{
const char* const kRootName = "drx";
const char* const kCreator = "Dravix";
const char* const kDivKeys[4] = {"VECTOR_DIV_LIN_VEL", "VECTOR_DIV_ANG_VEL", "VECTOR_DIV_FORCE", "VECTOR_DIV_TORQUE"};
// The terrain's material keys in file order, with their material parameter index.
struct MaterialKey
{
    const char* key;
    int index;
};
const MaterialKey kTerrainMaterialKeys[8] = {
    {"HEIGHT_DENSITY", t_material::DENSITY},
    {"HEIGHT_YOUNG", t_material::YOUNG},
    {"HEIGHT_POSSON", t_material::POISSON},
    {"HEIGHT_RESTITUTION", t_material::RESTITUTION},
    {"HEIGHT_ROLLING_FRICTION", t_material::ROLLING_FRICTION},
    {"HEIGHT_STATIC_FRICTION", t_material::STATIC_FRICTION},
    {"HEIGHT_VISCOUS_FRICTION", t_material::VISCOUS_FRICTION},
    {"HEIGHT_DYNAMIC_FRICTION", t_material::DYNAMIC_FRICTION},
};
const char* const kSimDivKeys[4] = {"SIM_DIV_LIN_VEL", "SIM_DIV_ANG_VEL", "SIM_DIV_FORCE", "SIM_DIV_TORQUE"};

std::string U8(const wxString& s) { return std::string(s.utf8_str()); }
wxString FromU8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

void SetInt(XmlNode node, const char* key, int value) { node.AddAttribute(key, IntToCString(value)); }
void SetDouble(XmlNode node, const char* key, double value) { node.AddAttribute(key, DoubleToCString(value)); }
void SetText(XmlNode node, const char* key, const wxString& value) { node.AddAttribute(key, U8(value)); }

int GetInt(const XmlNode& node, const char* key, int def)
{
    return CStrToInt(node.FindAttributeText(key), def);
}

double GetDouble(const XmlNode& node, const char* key, double def)
{
    return ReadDoubleAttr(node, key, def);
}

double* DividerSetting(dvAppSettings& s, int i)
{
    double* fields[4] = {&s.visLinVelocityDiv, &s.visAngVelocityDiv, &s.visForceDiv, &s.visTorqueDiv};
    return fields[i];
}

// The GEOMETRIES node is the geometry list's (NUMBER, NUM_COORDS, GEO and COORD children).
bool WriteGeometries(TGeometryManager* list, XmlNode model, bool snapshot)
{
    return list->ToFile(model, snapshot);
}

bool ReadGeometries(TGeometryManager* list, const XmlNode& model) { return list->FromFile(model); }

XmlDocument ParseChecked(const wxString& path, bool* ok, wxString* message, const std::string& expectedRoot)
{
    if (ok)
        *ok = false;
    XmlParseOptions options;
    options.expectedRoot = expectedRoot;
    XmlDocument doc = XmlParseFile(std::string(path.fn_str()), options);
    if (doc.Ok())
    {
        if (ok)
            *ok = true;
        return doc;
    }
    if (message)
    {
        wxString a, b, c;
        if (doc.error.code == XmlError::FirstTagNotFound)
        {
            a = "First Tag should be '";
            b = FromU8(expectedRoot);
            c = "'.\n";
        }
        *message = wxString::Format("XML Parsing error inside file '%s'.\n%s\nAt line %i, column %i.\n%s%s%s", path,
                                    XmlErrorText(doc.error.code), doc.error.line, doc.error.column, a, b, c);
    }
    return doc;
}
}

XmlNode OpenXmlFileChecked(const wxString& path, bool* ok, wxString* error, const std::string& expectedRoot)
{
    return ParseChecked(path, ok, error, expectedRoot).top;
}

bool ReadModelEngineId(const wxString& fileName, int* engineId)
{
    if (engineId)
        *engineId = -1;
    if (!wxFileName::FileExists(fileName))
        return false;
    bool ok = false;
    const XmlDocument doc = ParseChecked(fileName, &ok, nullptr, std::string());
    const XmlNode root = doc.Root();
    if (!ok || !root || root.GetName() != kRootName)
        return false;
    const XmlNode simulation = root.GetChild("SIMULATION");
    if (!simulation)
        return false;
    if (engineId)
        *engineId = GetInt(simulation, "MAIN_DYNA_ID", 0);
    return true;
}

// --- writer -----------------------------------------------------------------------

bool dynamic_world::Save(const wxString& fileName, bool snapshot)
{
    // A save that fails leaves the model with the name it had.
    const wxString previous = m_fileName;
    if (!fileName.empty())
        m_fileName = fileName;
    // Replay moves the objects as a run does: a model is written only while stopped.
    if (m_fileName.empty() || IsRunning())
    {
        m_fileName = previous;
        return false;
    }
    auto tick = WaitForTick();
    // The writer makes the model's folder; a file that is not written takes it along
    // when nothing went into it.
    const wxString folder = snapshot ? wxString() : MakeModelFolderName(m_fileName);
    const bool hadFolder = folder.empty() || wxFileName::DirExists(folder);
    wxString error;
    const bool ok = WriteModel(m_fileName, snapshot, &error);
    if (!ok && !error.empty() && !snapshot)
        wxLogError("dynamic_world::Save: %s", error);
    if (!ok)
    {
        SetModelFolder(wxString());
        if (!hadFolder && wxFileName::DirExists(folder))
        {
            wxLogNull quiet;
            wxFileName::Rmdir(folder); // only an empty one
        }
        m_fileName = previous;
        return false;
    }
    m_modified.store(false);
    SetModelFolder(wxString());
    if (!snapshot)
    {
        m_savedContentSerial = m_contentSerial.load();
        m_recovered = false;
        m_fileStamp = session_files::FileStamp(std::string(m_fileName.fn_str()));
        // The file holds all the recovery file did.
        RemoveRecoveryFile();
        RemoveStaleTemporaries(m_fileName);
    }
    return true;
}

void dynamic_world::RemoveStaleTemporaries(const wxString& modelFile)
{
    // What writes killed midway left beside the model and in its folder.
    safe_file::RemoveStaleTemporaries(std::string(wxFileName(modelFile).GetPath().fn_str()));
    safe_file::RemoveStaleTemporaries(std::string(MakeModelFolderName(modelFile).fn_str()));
}

bool dynamic_world::IsFileChangedOnDisk() const
{
    if (m_fileName.empty())
        return false;
    const std::string now = session_files::FileStamp(std::string(m_fileName.fn_str()));
    return !now.empty() && now != m_fileStamp;
}

bool dynamic_world::WriteRecoveryModel()
{
    XmlNode tree;
    if (!WriteModel(m_autosavePath, true, nullptr, &tree))
        return false;
    XmlNode simulation = tree.GetChild("SIMULATION");
    SetText(simulation, "RECOVERY_OF", m_fileName);
    simulation.AddAttribute("RECOVERY_STAMP", m_fileStamp);
    return WriteModelText(tree, m_autosavePath, nullptr);
}

namespace
{
// Only a recovery file is taken over by the model recovered from it: any other file
// handed to Recover stays where it is.
bool IsRecoveryFileName(const wxString& path) { return path.EndsWith(".~drx"); }
}

bool dynamic_world::Recover(const wxString& recoveryPath, int* viewCount, wxGauge* gauge)
{
    m_readingRecovery = true;
    const bool ok = Load(recoveryPath, viewCount, gauge, false);
    m_readingRecovery = false;
    if (!ok)
        return false;
    m_fileName = m_recoveredFrom;
    m_fileStamp = m_recoveredStamp;
    SetModified();
    // No content of this model is known to be in that file: the first save asks where.
    m_savedContentSerial = 0;
    m_recovered = true;
    // The file is this world's recovery file from now on: a second crash before the
    // model is saved leaves it for the next start again.
    if (IsRecoveryFileName(recoveryPath) && !m_autosavePath.empty() &&
        !wxRenameFile(recoveryPath, m_autosavePath, true) && AutoSave())
        wxRemoveFile(recoveryPath);
    return true;
}

void dynamic_world::GiveBackRecoveryFile(const wxString& recoveryPath)
{
    if (!IsRecoveryFileName(recoveryPath) || m_autosavePath.empty() || !wxFileName::FileExists(m_autosavePath))
        return;
    wxLogNull quiet;
    // Not renamed back: it stays under this copy's name, offered once this copy ended.
    if (!wxRenameFile(m_autosavePath, recoveryPath, false))
        m_autosavePath.clear();
}

bool dynamic_world::WriteModel(const wxString& path, bool snapshot, wxString* error, XmlNode* tree)
{
    dvAppSettings& settings = GetAppSettings();
    SetModelFolder(wxString());
    TakeModelFolderProblems();
    if (!snapshot)
    {
        const wxString folder = MakeModelFolderName(path);
        wxLogNull quiet;
        if (wxFileName::DirExists(folder) || wxFileName::Mkdir(folder, 0777))
            SetModelFolder(folder);
    }

    XmlNode root = XmlNode::CreateRoot(kRootName);
    root.AddAttribute("version", kDravixVersion);
    root.AddAttribute("creator", kCreator);
    XmlNode workspace = root.AddChild("WORKSPACE");
    XmlNode simulation = root.AddChild("SIMULATION");
    XmlNode model = root.AddChild("MODEL");
    XmlNode ikNode = root.AddChild("IKMGR");

    SetInt(simulation, "MAIN_DYNA_ID", m_engineId < 0 ? 0 : m_engineId);
    SetText(simulation, "SCRIPT_NAME", m_scriptName);
    SetInt(simulation, "SCRIPT_USE_BEFORE", m_scriptBefore.load() ? 1 : 0);
    SetInt(simulation, "SCRIPT_USE_AFTER", m_scriptAfter.load() ? 1 : 0);
    SetInt(simulation, "SCRIPT_STRICT", m_scriptStrict.load() ? 1 : 0);
    SetText(simulation, "VRPN_ANALOG", m_vrpnAnalog);
    SetText(simulation, "VRPN_TRACKER", m_vrpnTracker);
    SetDouble(simulation, "VRPN_SCALE", settings.vrpnDivider);

    SaveViewSettings(workspace);
    if (m_heightMap)
    {
        HeightMapTerrain* t = m_heightMap;
        // Copies the image and the texture into the model folder (nothing when unset).
        const wxString problems = t->SaveImage();
        if (!problems.empty())
            NoteModelFolderProblem(problems);
        double x, y, z, rx, ry, rz;
        t->GetPosition(x, y, z);
        t->GetRotation(rx, ry, rz);
        const t_material* m = t->GetMaterial();
        const ColorRGBA* colour = t->GetColor();
        SetInt(workspace, "HEIGHT_MAP", 1);
        SetText(workspace, "HEIGHT_FILE_NAME", t->GetFileName());
        SetText(workspace, "HEIGHT_TEXTURE_NAME", t->GetTextureFileName());
        SetDouble(workspace, "HEIGHT_SCALE_XY", t->GetScaleXY());
        SetDouble(workspace, "HEIGHT_SCALE_H", t->GetScaleH());
        SetInt(workspace, "HEIGHT_WIDTH", t->GetGridWidth());
        SetInt(workspace, "HEIGHT_HEIGHT", t->GetGridHeight());
        SetInt(workspace, "HEIGHT_INVERT", t->IsInverted() ? 1 : 0);
        SetInt(workspace, "HEIGHT_VISIBLE", t->IsVisible() ? 1 : 0);
        SetDouble(workspace, "HEIGHT_X0", x);
        SetDouble(workspace, "HEIGHT_Y0", y);
        SetDouble(workspace, "HEIGHT_Z0", z);
        SetDouble(workspace, "HEIGHT_RX0", rx);
        SetDouble(workspace, "HEIGHT_RY0", ry);
        SetDouble(workspace, "HEIGHT_RZ0", rz);
        SetInt(workspace, "HEIGHT_COLLIDE", t->IsCollide() ? 1 : 0);
        for (int i = 0; i < 8; ++i)
            SetDouble(workspace, kTerrainMaterialKeys[i].key, m->values[kTerrainMaterialKeys[i].index]);
        const float rgba[4] = {colour->r, colour->g, colour->b, colour->a};
        for (int i = 0; i < 4; ++i)
            workspace.AddAttribute("HEIGHT_COLOR_" + std::to_string(i), FloatToCString(rgba[i]));
    }
    else if (!m_missingHeightMap.empty())
    {
        SetInt(workspace, "HEIGHT_MAP", 1);
        for (const auto& [key, value] : m_missingHeightMap)
            workspace.AddAttribute(key, value);
    }
    else
        SetInt(workspace, "HEIGHT_MAP", 0);
    for (int i = 0; i < 4; ++i)
        SetDouble(workspace, kDivKeys[i], *DividerSetting(settings, i));

    if (m_engine)
    {
        m_engine->ToFile(simulation, snapshot);
        SetInt(simulation, "ROTATE_BODY", m_rotateBody ? 1 : 0);
        SetInt(simulation, "KEEP_PLACE", m_keepPlace ? 1 : 0);
        SetInt(simulation, "MOVE_BODY", m_moveBody ? 1 : 0);
        SetInt(simulation, "STOP_WARNING", m_stopOnWarning.load() ? 1 : 0);
        SetInt(simulation, "STOP_MESSAGE", m_stopOnMessage.load() ? 1 : 0);
        SetText(simulation, "STOP_CONDITION", m_stopConditionText);
        SetInt(simulation, "SIM_STEP_COUNT", static_cast<int>(m_stepsPerTick.load()));
        for (int i = 0; i < 4; ++i)
            SetDouble(simulation, kSimDivKeys[i], std::trunc(*DividerSetting(settings, i)));
    }

    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        for (int k = 0; k < WINDOW_KIND_COUNT; ++k)
        {
            const auto kind = static_cast<dvWindowKind>(k);
            XmlNode group = root.AddChild(GetWindowGroupTag(kind));
            const int count = m_windows->Count(kind);
            SetInt(group, "COUNT", count);
            for (int j = 0; j < count; ++j)
            {
                const TInstrumentRecord* r = m_windows->Get(kind, j);
                r->ToFile(group.AddChild(GetWindowChildTag(kind)), r->paneName);
            }
        }
    }

    const bool quiet = snapshot;
    if (!WriteGeometries(m_geometries, model, snapshot))
    {
        LogError("dynamic_world::Save", _("Error saving geometries"), quiet);
        return false;
    }
    if (!m_solids->ToFile(model, snapshot))
    {
        LogError("dynamic_world::Save", _("Error saving solid bodies"), quiet);
        return false;
    }
    if (m_engine && !m_constraints->ToFile(model, m_engine->GetShortName(), snapshot))
    {
        LogError("dynamic_world::Save", _("Error saving constrains"), quiet);
        return false;
    }
    if (!m_ikChains->ToFile(ikNode))
    {
        LogError("dynamic_world::Save", _("Error saving IK controllers"), quiet);
        return false;
    }

    if (tree)
    {
        *tree = root;
        return true;
    }
    const bool written = WriteModelText(root, path, error);
    // Said once the model is written: what it holds instead of the missing copies.
    for (const wxString& problem : TakeModelFolderProblems())
        if (written)
            AddMessage(problem, MSG_WARNING);
    return written;
}

bool dynamic_world::WriteModelText(const XmlNode& root, const wxString& path, wxString* error)
{
    // Numbers never follow the locale, so the model always goes out in UTF-8 with
    // its byte-order mark, whatever encoding the last file read was in.
    XmlWriteOptions options;
    options.encoding = XmlEncoding::Utf8;
    options.byteOrderMark = true;
    int why = 0;
    const XmlWriteError written = XmlWriteFile(root, std::string(path.fn_str()), options, &why);
    if (written != XmlWriteError::None)
    {
        if (error)
        {
            wxString text = XmlWriteErrorText(written);
            if (why != 0)
                text += " (" + wxString::FromUTF8(safe_file::ErrorText(why)) + ")";
            *error = wxString::Format(_("Writing error : %s \n"), text);
        }
        return false;
    }
    return true;
}

// --- reader -------------------------------------------------------------------------

namespace
{
// The geometries the engine puts in its collision space: one per colliding solid or
// geometry, one per member of a colliding compound.
long CountCollisionGeometries(TSolidManager* solids, TGeometryManager* geometries)
{
    long n = 0;
    for (int i = 0; i < solids->GetCount(); ++i)
    {
        const TVisibleSolid* s = solids->GetSolid(i);
        if (!s || !s->GetCollide())
            continue;
        const auto* compound = dynamic_cast<const TCompoundShape*>(s);
        n += compound ? compound->CountLeafMembers() : 1;
    }
    for (int i = 0; i < geometries->GetCount(); ++i)
    {
        TVisibleGeometry* g = geometries->GetGeometry(i);
        if (g && g->GetGeometry() && g->GetGeometry()->GetCollide())
            ++n;
    }
    return n;
}
}

bool dynamic_world::Load(const wxString& fileName, int* viewCount, wxGauge* gauge, bool snapshot)
{
    if (!snapshot)
        std::printf("%s%s\n", static_cast<const char*>(wxGetTranslation("Loading ").utf8_str()),
                    static_cast<const char*>(fileName.utf8_str()));
    m_loadError.clear();
    m_loadErrorLine = m_loadErrorColumn = 0;
    // The worker must not compute while the model is replaced.
    if (IsRunning())
    {
        m_loadError = _("The simulation is running");
        return false;
    }
    SetModelFolder(wxString());
    wxString name = fileName;
    name.Trim(true);
    if (name.empty())
    {
        ClearModel();
        return true;
    }
    // Resolved once, as the system opens it: the model, its ".dir" folder and the
    // consent kept for it are then all of the same file, however it was spelled.
    name = ResolvedFilePath(name);
    if (!snapshot && !m_readingRecovery)
        RemoveStaleTemporaries(name);

    auto tick = WaitForTick();
    FreezeViews(true);
    bool ok = false;
    wxArrayString messages;
    {
        dynamic_world fresh(nullptr, m_slowClock.load(), m_realTime.load(), -1);
        fresh.m_frame = m_frame;
        fresh.m_fileConsent.store(snapshot && m_fileConsent.load());
        fresh.m_readingOwnCopy = snapshot || m_readingOwnCopy || m_readingRecovery;
        fresh.m_readingRecovery = m_readingRecovery;
        const std::string stamp = snapshot ? m_fileStamp : session_files::FileStamp(std::string(name.fn_str()));
        ok = fresh.ReadModel(name, viewCount, gauge, snapshot);
        if (ok)
        {
            ClearSelection();
            SwapModel(fresh);
            m_fileName = name;
            m_fileStamp = stamp;
            m_recoveredFrom = fresh.m_recoveredFrom;
            m_recoveredStamp = fresh.m_recoveredStamp;
            if (!snapshot)
                m_savedContentSerial = m_contentSerial.load();
            // A snapshot is our own copy of the model in hand; a file asks anew.
            if (!snapshot)
                SetFileConsent(false);
            m_geometries->SetModelHostAllowed(m_fileConsent.load());
        }
        fresh.TakeMessages(messages);
        fresh.m_frame = nullptr;
        if (!ok)
        {
            m_loadError = fresh.m_loadError;
            m_loadErrorLine = fresh.m_loadErrorLine;
            m_loadErrorColumn = fresh.m_loadErrorColumn;
        }
    }
    // The fresh world cleared the process-wide expression lists when it went.
    mpSetManagers(m_solids, m_geometries, m_constraints);
    if (ok)
    {
        // The old model's objects are gone: each view finds its camera target again
        // by id in the new lists, or follows nothing when it no longer exists.
        std::lock_guard<DataMutex> lock(m_dataMutex);
        for (dvWorldView* v : m_views)
            if (v)
                v->ResolveCameraTarget();
    }
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        for (const wxString& m : messages)
            m_messages.Add(m);
        m_messagesWaiting.store(m_messages.Count() > 0);
    }
    if (ok)
    {
        if (m_fileSettings.read)
        {
            dvAppSettings& settings = GetAppSettings();
            settings.vrpnDivider = m_fileSettings.vrpnDivider;
            for (int i = 0; i < 4; ++i)
                *DividerSetting(settings, i) = m_fileSettings.div[i];
            settings.stepCount = static_cast<int>(m_stepsPerTick.load());
        }
        if (!snapshot)
            DeleteUndoFiles();
        // The meshes' triangles are final: their collision data is built while the
        // model is shown and edited.
        if (m_engine)
            m_engine->PrepareCollision();
    }
    FreezeViews(false);
    SetModelFolder(wxString());
    return ok;
}

bool dynamic_world::ReadModel(const wxString& name, int* viewCount, wxGauge* gauge, bool snapshot)
{
    const wxString where = "dynamic_world::Load";
    const bool quiet = snapshot;
    // Every mesh the model names, compressed ones by what they inflate to.
    MeshReadBudget meshBudget(file_limits::kModelMeshBytes);
    // So do the warnings about refused values: each load counts its own.
    RefusedValueScope refusedValues;
    const wxString unreadable = DescribeUnreadableFile(name);
    if (!unreadable.empty())
    {
        LogError(where,
                 wxFileName::Exists(name) ? wxString::Format(_("Unable to open simulation file : %s : %s"), name,
                                                             unreadable)
                                          : wxString::Format(_("Unable to find simulation file : %s"), name),
                 quiet);
        return false;
    }
    bool parsed = false;
    wxString parseMessage;
    const std::string stampBeforeRead = snapshot ? std::string() : FileVersionStamp(name);
    const XmlDocument doc = ParseChecked(name, &parsed, &parseMessage, std::string());
    if (!parsed)
    {
        m_loadErrorLine = doc.error.line;
        m_loadErrorColumn = doc.error.column;
        LogError(where, wxString::Format(_("Error opening simulation file : %s"), name) + "\n" + parseMessage, quiet);
        return false;
    }
    // A model file begins with its declaration; a text without one is not a model file.
    const XmlNode root = doc.hasDeclaration ? doc.Root() : XmlNode();
    if (!root || root.GetName() != kRootName)
    {
        LogError(where, wxString::Format(_("This is not a simulation file : %s"), name), quiet);
        return false;
    }
    // The status-bar gauge: loads run on the GUI thread, the only one that may touch it.
    if (gauge)
    {
        gauge->SetRange(4);
        gauge->SetValue(0);
    }
    const char* creator = root.FindAttributeText("creator");
    if (creator && std::strcmp(creator, kCreator) != 0)
    {
        LogError(where, wxString::Format(_("This is not a simulation file : %s"), name), quiet);
        return false;
    }
    if (!snapshot)
        if (const char* v = root.FindAttributeText("version"))
            m_version = wxString::FromUTF8(v);
    // A recovery file stands for the model file it was written from: its folder and
    // script are that file's.
    wxString identity = name;
    if (m_readingRecovery)
    {
        const XmlNode sim = root.GetChild("SIMULATION");
        m_recoveredFrom = FromU8(sim.GetAttribute("RECOVERY_OF"));
        m_recoveredStamp = sim.GetAttribute("RECOVERY_STAMP");
        if (!m_recoveredFrom.empty())
            identity = m_recoveredFrom;
    }
    wxString modelFolder;
    if (!snapshot)
    {
        const wxString folder = MakeModelFolderName(identity);
        if (wxFileName::DirExists(folder))
            modelFolder = folder;
    }
    SetModelFolder(modelFolder);

    dvAppSettings& settings = GetAppSettings();
    const XmlNode workspace = root.GetChild("WORKSPACE");
    // The views read their share of it next, each by the file's path.
    if (!snapshot)
        KeepLoadedWorkspace(name, stampBeforeRead, workspace);
    const XmlNode simulation = root.GetChild("SIMULATION");
    const XmlNode model = root.GetChild("MODEL");
    const XmlNode ikNode = root.GetChild("IKMGR");
    m_dockLayout.clear();
    m_bookLayout.clear();
    m_fileSettings = FileSettings();
    m_fileSettings.read = true;
    m_fileSettings.vrpnDivider = settings.vrpnDivider;
    for (int i = 0; i < 4; ++i)
        m_fileSettings.div[i] = *DividerSetting(settings, i);

    if (simulation)
    {
        const int id = GetInt(simulation, "MAIN_DYNA_ID", 0);
        CreateEngine(id, 1.0 / settings.defaultSimulationRate);
        m_scriptBefore.store(GetInt(simulation, "SCRIPT_USE_BEFORE", 0) != 0);
        m_scriptAfter.store(GetInt(simulation, "SCRIPT_USE_AFTER", 0) != 0);
        m_scriptStrict.store(GetInt(simulation, "SCRIPT_STRICT", 1) != 0);
        // The device names belong to the model: the user's own settings stay as they are.
        if (const char* v = simulation.FindAttributeText("VRPN_ANALOG"))
            m_vrpnAnalog = wxString::FromUTF8(v);
        if (const char* v = simulation.FindAttributeText("VRPN_TRACKER"))
            m_vrpnTracker = wxString::FromUTF8(v);
        m_fileSettings.vrpnDivider = GetDouble(simulation, "VRPN_SCALE", 1.0);
    }

    // A copy of our own (a snapshot has no model folder, the recovery file another
    // name) names the model's script as it was; a model file has its own in its folder.
    wxString scriptPath;
    if (m_readingOwnCopy && simulation)
        scriptPath = ReadTextAttr(simulation, "SCRIPT_NAME");
    else if (!modelFolder.empty())
        scriptPath = modelFolder + wxFileName::GetPathSeparator() + wxFileName(identity).GetName() + ".js";
    if (!scriptPath.empty() && wxFileName::FileExists(scriptPath))
        m_scriptName = scriptPath;
    else
    {
        m_scriptBefore.store(false);
        m_scriptAfter.store(false);
        m_scriptReady.store(false);
    }

    if (workspace)
    {
        if (viewCount)
            *viewCount = workspace.GetChildCount("CAMERA");
        // Bounded as they are read: a layout past its bound is warned of and not kept.
        m_dockLayout = ReadTextAttr(workspace, "PERSPECTIVE");
        m_bookLayout = ReadTextAttr(workspace, "PERPECTIVE_BOOK_ATTR");
        for (int i = 0; i < 4; ++i)
            m_fileSettings.div[i] = GetDouble(workspace, kDivKeys[i], m_fileSettings.div[i]);
        m_missingHeightMap.clear();
        // A terrain whose image cannot be read keeps its keys for the next save, as
        // a mesh object keeps its mesh reference.
        auto keepReference = [this, &workspace](const wxString& text) {
            for (const XmlAttribute& a : workspace.Attributes())
                if (a.name.compare(0, 7, "HEIGHT_") == 0 && a.name != "HEIGHT_MAP" &&
                    !(a.value.size() > kMaxFileReferenceBytes && IsFileReferenceKey(a.name.c_str())))
                    m_missingHeightMap.emplace_back(a.name, a.value);
            AddMessage(text + wxString::Format(_(" \"%s\": the terrain keeps its settings for the next save"),
                                               ReadTextAttr(workspace, "HEIGHT_FILE_NAME")),
                       MSG_WARNING);
        };
        if (GetInt(workspace, "HEIGHT_MAP", 0) > 0)
        {
            wxString image = ReadTextAttr(workspace, "HEIGHT_FILE_NAME");
            if (!image.empty() && !modelFolder.empty())
            {
                const wxString local = modelFolder + wxFileName::GetPathSeparator() + wxFileName(image).GetFullName();
                if (wxFileName::FileExists(local))
                    image = local;
            }
            if (!wxFileName::FileExists(image))
                keepReference(_("Unable to find heightmap file"));
            else
            {
                auto* terrain = new HeightMapTerrain(image, GetInt(workspace, "HEIGHT_WIDTH", 128),
                                                     GetInt(workspace, "HEIGHT_HEIGHT", 128),
                                                     GetInt(workspace, "HEIGHT_INVERT", 0) != 0, true,
                                                     GetDouble(workspace, "HEIGHT_SCALE_XY", 0.3),
                                                     GetDouble(workspace, "HEIGHT_SCALE_H", 0.1));
                delete m_heightMap;
                m_heightMap = terrain;
                if (terrain->IsLoaded())
                {
                    terrain->SetPosition(GetDouble(workspace, "HEIGHT_X0", 0.0), GetDouble(workspace, "HEIGHT_Y0", 0.0),
                                         GetDouble(workspace, "HEIGHT_Z0", 0.0));
                    terrain->SetRotation(GetDouble(workspace, "HEIGHT_RX0", 0.0), GetDouble(workspace, "HEIGHT_RY0", 0.0),
                                         GetDouble(workspace, "HEIGHT_RZ0", 0.0));
                    terrain->SetVisible(GetInt(workspace, "HEIGHT_VISIBLE", 0) != 0);
                    t_material material;
                    material.SetPreset(1);
                    for (int i = 0; i < 8; ++i)
                    {
                        const int index = kTerrainMaterialKeys[i].index;
                        material.values[index] = ReadBoundAttr(workspace, kTerrainMaterialKeys[i].key,
                                                               material.values[index], value_bounds::OfMaterial(index));
                    }
                    terrain->SetMaterial(&material);
                    terrain->SetCollide(GetInt(workspace, "HEIGHT_COLLIDE", 0) != 0);
                    float rgba[4];
                    for (int i = 0; i < 4; ++i)
                        rgba[i] = static_cast<float>(
                            GetDouble(workspace, ("HEIGHT_COLOR_" + std::to_string(i)).c_str(), 0.7));
                    terrain->SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
                    wxString texture = ReadTextAttr(workspace, "HEIGHT_TEXTURE_NAME");
                    if (!texture.empty() && !modelFolder.empty())
                    {
                        const wxString local =
                            modelFolder + wxFileName::GetPathSeparator() + wxFileName(texture).GetFullName();
                        if (wxFileName::FileExists(local))
                            texture = local;
                    }
                    if (!texture.empty() && wxFileName::FileExists(texture))
                        terrain->SetTextureFile(texture);
                }
                else
                {
                    delete m_heightMap;
                    m_heightMap = nullptr;
                    keepReference(_("Error loading heightmap file"));
                }
            }
        }
    }

    m_geometries->SetVrpnTrackerName(m_vrpnTracker);
    m_geometries->SetModelHostAllowed(m_fileConsent.load());
    if (!ReadGeometries(m_geometries, model))
    {
        LogError(where, _("Error loading geometries"), quiet);
        return false;
    }
    if (!m_solids->FromFile(model, gauge))
    {
        LogError(where, _("Error loading solid bodies"), quiet);
        return false;
    }
    {
        const value_bounds::Bound& bound = value_bounds::Of("SPACE_GEOMETRIES");
        const long geometries = CountCollisionGeometries(m_solids, m_geometries);
        if (!value_bounds::Accepts(bound, static_cast<double>(geometries)))
        {
            LogError(where,
                     wxString::Format(_("The model has %ld collision geometries: their count must be %s"),
                                      geometries, value_bounds::Describe(bound)),
                     quiet);
            return false;
        }
    }
    if (!m_engine)
    {
        LogError(where, _("Error loading dynamics engine"), quiet);
        return false;
    }
    m_engine->FromFile(simulation);
    m_moveBody = GetInt(simulation, "MOVE_BODY", m_moveBody ? 1 : 0) != 0;
    m_rotateBody = GetInt(simulation, "ROTATE_BODY", m_rotateBody ? 1 : 0) != 0;
    m_keepPlace = GetInt(simulation, "KEEP_PLACE", m_keepPlace ? 1 : 0) != 0;
    m_stopOnMessage.store(GetInt(simulation, "STOP_MESSAGE", m_stopOnMessage.load() ? 1 : 0) != 0);
    m_stopOnWarning.store(GetInt(simulation, "STOP_WARNING", m_stopOnWarning.load() ? 1 : 0) != 0);
    wxString stop = ReadTextAttr(simulation, "STOP_CONDITION");
    if (!stop.empty() && CheckStopCondition(stop))
        SetStopCondition(stop);
    // Outside its bound the count the world has is kept, and the warning says so.
    const double stepCount =
        ReadTableAttr(simulation, "SIM_STEP_COUNT", static_cast<double>(m_stepsPerTick.load()));
    if (stepCount >= 1.0)
        m_stepsPerTick.store(static_cast<uint64_t>(stepCount));
    for (int i = 0; i < 4; ++i)
        if (simulation.HasAttribute(kSimDivKeys[i]))
            m_fileSettings.div[i] = GetDouble(simulation, kSimDivKeys[i], m_fileSettings.div[i]);

    // The instrument records first: the steps per tick follow the number of graphs.
    for (int k = 0; k < WINDOW_KIND_COUNT; ++k)
    {
        static const char* const kWarnings[WINDOW_KIND_COUNT] = {
            "Error loading graph [%d]",        "Error loading slider [%d]", "Error loading table [%d]",
            "Error loading switch table [%d]", "Error loading text [%d]",   "Error loading input [%d]"};
        const auto kind = static_cast<dvWindowKind>(k);
        const XmlNode group = root.GetChild(GetWindowGroupTag(kind));
        if (!group || GetInt(group, "COUNT", 0) <= 0)
            continue;
        const std::vector<XmlNode> elements = group.GetChildren(GetWindowChildTag(kind));
        for (size_t j = 0; j < elements.size(); ++j)
        {
            TInstrumentRecord* r = NewInstrumentRecord(kind);
            r->SetWorld(this);
            // A refused element is skipped: a half-read record would drive its
            // object from defaults (a switch's empty row turns its constraint off).
            if (!r->FromFile(elements[j]))
            {
                wxLogWarning("%s: %s", where, wxString::Format(wxGetTranslation(kWarnings[k]), static_cast<int>(j)));
                delete r;
                continue;
            }
            std::lock_guard<DataMutex> lock(m_dataMutex);
            m_windows->Add(r);
        }
    }

    // The engine's time step, not a setting, gives the rate of a loaded model.
    const double dt = m_engine->GetTimeStep();
    if (dt > 0.0)
    {
        const uint64_t steps = m_stepsPerTick.load();
        SetFrequency(1.0 / dt, false);
        // SetFrequency regroups steps only for several graphs; otherwise the file's count holds.
        if (CountGraphWindows() <= 1 && steps > 0)
            m_stepsPerTick.store(steps);
    }

    if (!m_constraints->FromFile(model, m_solids, m_geometries, m_engine->GetShortName()))
    {
        LogError(where, _("Error loading constrains"), quiet);
        return false;
    }
    m_constraints->SetEngine(m_engine);
    if (!m_ikChains->FromFile(ikNode, m_geometries))
        AddMessage(_("Unable to load Inverse Kinematics Parameters\n"), MSG_WARNING);
    if (m_heightMap)
        m_engine->SetGround(m_heightMap);
    return true;
}

bool dynamic_world::LoadOwnCopy(const wxString& fileName, int* viewCount, wxGauge* gauge)
{
    m_readingOwnCopy = true;
    const bool ok = Load(fileName, viewCount, gauge, false);
    m_readingOwnCopy = false;
    return ok;
}

void dynamic_world::SwapModel(dynamic_world& other)
{
    std::swap(m_engine, other.m_engine);
    std::swap(m_geometries, other.m_geometries);
    std::swap(m_solids, other.m_solids);
    std::swap(m_constraints, other.m_constraints);
    std::swap(m_ikChains, other.m_ikChains);
    std::swap(m_heightMap, other.m_heightMap);
    std::swap(m_missingHeightMap, other.m_missingHeightMap);
    std::swap(m_stopParser, other.m_stopParser);
    {
        std::lock_guard<DataMutex> a(m_dataMutex);
        std::swap(m_windows, other.m_windows);
        // The records resolve their bindings in their world's lists: they follow the swap.
        for (int i = 0; m_windows && i < m_windows->Count(); ++i)
            m_windows->GetAt(i)->SetWorld(this);
        for (int i = 0; other.m_windows && i < other.m_windows->Count(); ++i)
            other.m_windows->GetAt(i)->SetWorld(&other);
    }
    std::swap(m_engineId, other.m_engineId);
    std::swap(m_version, other.m_version);
    std::swap(m_dockLayout, other.m_dockLayout);
    std::swap(m_bookLayout, other.m_bookLayout);
    std::swap(m_vrpnAnalog, other.m_vrpnAnalog);
    std::swap(m_vrpnTracker, other.m_vrpnTracker);
    std::swap(m_scriptName, other.m_scriptName);
    std::swap(m_stopConditionText, other.m_stopConditionText);
    std::swap(m_stopConditionNormalized, other.m_stopConditionNormalized);
    std::swap(m_moveBody, other.m_moveBody);
    std::swap(m_rotateBody, other.m_rotateBody);
    std::swap(m_keepPlace, other.m_keepPlace);
    std::swap(m_fileSettings, other.m_fileSettings);
    auto swapAtomic = [](auto& a, auto& b) {
        const auto t = a.load();
        a.store(b.load());
        b.store(t);
    };
    swapAtomic(m_scriptBefore, other.m_scriptBefore);
    swapAtomic(m_scriptAfter, other.m_scriptAfter);
    swapAtomic(m_scriptStrict, other.m_scriptStrict);
    swapAtomic(m_scriptReady, other.m_scriptReady);
    swapAtomic(m_stopOnWarning, other.m_stopOnWarning);
    swapAtomic(m_stopOnMessage, other.m_stopOnMessage);
    swapAtomic(m_stepsPerTick, other.m_stepsPerTick);
    swapAtomic(m_frequency, other.m_frequency);
    swapAtomic(m_replayPeriod, other.m_replayPeriod);
    swapAtomic(m_frameCount, other.m_frameCount);
    swapAtomic(m_currentFrame, other.m_currentFrame);
    if (m_engine)
        m_engine->SetWorld(this);
    if (other.m_engine)
        other.m_engine->SetWorld(&other);
    // The worker's pace follows the rate that came with the model.
    std::lock_guard<std::mutex> lock(m_workerSection);
    if (m_worker)
        m_worker->SetRate(m_frequency.load() / static_cast<double>(m_stepsPerTick.load()));
}
