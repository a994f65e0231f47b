/*
 * Holds the state behind the six kinds of instrument pane, saves it to and loads it from XML
 * nodes, and connects it to model objects. Sliders, tables and inputs write one property through
 * SetBoundValue, switches set a constraint's active and visible state, and graphs read quantities
 * and store them as samples. Object type codes differ between record kinds, so each kind looks up
 * its object by its own mapping. At time 0 tables and switches forget what they last applied and
 * start again. The pane counters and the serial number are shared atomics; nothing else here
 * locks, so callers must guard the records.
 */
#include "utils/dvInstrumentRecords.h"
#include "math/math_constants.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "math/num_text.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjectLog.h"
#include "objects/dvOscClient.h"
#include "objects/dvSolidManager.h"
#include "utils/AnalogVrpn.h"
#include "utils/dvParser.h"
#include "utils/mu_parser.h"
#include "platform/safe_file_wx.h"

namespace
{
// The names of one window kind. The member pane is a format with one %d for the pane number, and
// prefix is the same text without the number, used to recognise a saved name.
struct KindNames
{
    const char* group;
    const char* child;
    const char* pane;
    const char* prefix;
};

// Indexed directly by dvWindowKind, so the order of the entries must follow the values of that
// enumeration.
const KindNames kKindNames[WINDOW_KIND_COUNT] = {
    {"GRAPHS", "GRAPH", "GRAPH_POSITION %d", "GRAPH_POSITION"},
    {"SLIDERS", "SLIDER", "SLIDER_POSITION %d", "SLIDER_POSITION"},
    {"TABLES", "TABLE", "TABLE_POSITION %d", "TABLE_POSITION"},
    {"SWITCHES", "SWITCH", "SWITCH_POSITION %d", "SWITCH_POSITION"},
    {"TEXTS", "TEXT", "TEXT_POSITION %d", "TEXT_POSITION"},
    {"INPUTS", "INPUT", "INPUT_POSITION %d", "INPUT_POSITION"},
};

// The next free pane number of each kind. Static storage starts them at 0, and loading a saved
// pane name can only raise them.
std::atomic<int> g_paneCounters[WINDOW_KIND_COUNT];
// Each record takes one number at construction, so no two records share a serial during a run,
// even when they are made in different threads.
std::atomic<uint64_t> g_nextSerial{1};

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

void PutText(XmlNode& n, const char* key, const wxString& v) { n.AddAttribute(key, Utf8(v)); }
void PutInt(XmlNode& n, const char* key, int v) { n.AddAttribute(key, IntToCString(v)); }
void PutDouble(XmlNode& n, const char* key, double v) { n.AddAttribute(key, DoubleToCString(v)); }
void PutBool(XmlNode& n, const char* key, bool v) { n.AddAttribute(key, v ? "1" : "0"); }

wxString GetText(const XmlNode& n, const char* key) { return wxString::FromUTF8(n.GetAttribute(key).c_str()); }
int GetInt(const XmlNode& n, const char* key, int def)
{
    return CStrToInt(n.FindAttributeText(key), def);
}
double GetDouble(const XmlNode& n, const char* key, double def)
{
    return CStrToDouble(n.FindAttributeText(key), def);
}
bool GetBool(const XmlNode& n, const char* key, bool def) { return GetInt(n, key, def ? 1 : 0) != 0; }

// Builds an indexed attribute name, such as CHANNEL[2] from "CHANNEL[%d]" and 2. The result is a
// temporary: a c_str() taken from it is valid only until the end of the full expression that uses
// it.
std::string Key(const char* format, int k) { return std::string(wxString::Format(format, k).utf8_str()); }
std::string Key(const char* format, int a, int b) { return std::string(wxString::Format(format, a, b).utf8_str()); }

// A number typed into a grid cell: '.' or ',' as the decimal mark.
bool ParseCell(const wxString& text, double* out)
{
    // Works on a copy because the separator is normalised in place; the cell keeps the text the
    // user typed.
    wxString t = text;
    NormalizeDecimalSeparator(t);
    if (t.empty())
        return false;
    return ReadDoubleCString(t.utf8_str(), out);
}
double CellOr(const wxString& text, double def)
{
    // Gives def for an empty or unreadable cell, so callers need no error path of their own.
    double v = def;
    return ParseCell(text, &v) ? v : def;
}

void LogFrom(wxLogLevel level, const char* source, const char* operation, const wxString& message)
{
    LogObjectMessage(level, source, 0, operation, message);
}

// A row count read from a file: refused when negative or larger than the element
// could hold (every row needs an attribute of its own), so a forged count cannot
// make a huge grid.
bool PlausibleRowCount(const XmlNode& node, int rows)
{
    return rows >= 0 && rows <= node.GetAttributeCount();
}

// The grid of a table or switch record, under its kind's key prefix: <P>_ROWS, <P>_COLS,
// the labels <P>_LABEL[c] and the cells <P>_CELL[r,c].
struct GridKeys
{
    // The members label and cell are themselves formats, completed later by Key, so a prefix must
    // not contain a percent sign. With TABLE the cell in row 2, column 1 is stored as
    // TABLE_CELL[2,1].
    explicit GridKeys(const std::string& prefix)
        : rows(prefix + "_ROWS"), cols(prefix + "_COLS"), label(prefix + "_LABEL[%d]"), cell(prefix + "_CELL[%d,%d]")
    {
    }
    std::string rows, cols, label, cell;
};

// Writes the sizes before the contents, since GetGrid checks both counts before it reads a cell.
// The column count N comes from the type of the cells, so a table and a switch share this code
// with different widths.
template <size_t N>
void PutGrid(XmlNode& node, const GridKeys& k, const std::vector<std::array<wxString, N>>& cells,
             const wxString (&labels)[N])
{
    const int rows = static_cast<int>(cells.size());
    PutInt(node, k.rows.c_str(), rows);
    PutInt(node, k.cols.c_str(), static_cast<int>(N));
    for (size_t c = 0; c < N; ++c)
        PutText(node, Key(k.label.c_str(), static_cast<int>(c)).c_str(), labels[c]);
    for (int r = 0; r < rows; ++r)
        for (size_t c = 0; c < N; ++c)
            PutText(node, Key(k.cell.c_str(), r, static_cast<int>(c)).c_str(), cells[static_cast<size_t>(r)][c]);
}

// False, with the error logged from `source` as `where`, for a column count other than
// N or a row count the node cannot hold; the grid is not touched then.
template <size_t N>
bool GetGrid(const XmlNode& node, const GridKeys& k, std::vector<std::array<wxString, N>>& cells, wxString (&labels)[N],
             const char* source, const char* where, const char* badColumns, const char* badRows)
{
    const int rows = GetInt(node, k.rows.c_str(), 0);
    if (GetInt(node, k.cols.c_str(), 0) != static_cast<int>(N))
    {
        LogFrom(wxLOG_Error, source, where, wxGetTranslation(badColumns));
        return false;
    }
    if (!PlausibleRowCount(node, rows))
    {
        LogFrom(wxLOG_Error, source, where, wxGetTranslation(badRows));
        return false;
    }
    // Only now is the old grid replaced, by empty rows of the accepted count. A label without an
    // attribute keeps the text it already had, while the cells are all read again.
    cells.assign(static_cast<size_t>(rows), {});
    for (size_t c = 0; c < N; ++c)
        if (node.HasAttribute(Key(k.label.c_str(), static_cast<int>(c))))
            labels[c] = GetText(node, Key(k.label.c_str(), static_cast<int>(c)).c_str());
    for (int r = 0; r < rows; ++r)
        for (size_t c = 0; c < N; ++c)
            cells[static_cast<size_t>(r)][c] = GetText(node, Key(k.cell.c_str(), r, static_cast<int>(c)).c_str());
    return true;
}

void PutColour(XmlNode& n, const char* r, const char* g, const char* b, const dvRGB& c)
{
    PutInt(n, r, c.r);
    PutInt(n, g, c.g);
    PutInt(n, b, c.b);
}
dvRGB GetColour(const XmlNode& n, const char* r, const char* g, const char* b)
{
    // Brings each component into 0 to 255, so 300 becomes 255 and -5 becomes 0. A missing
    // component counts as 255, which makes a missing colour white.
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return dvRGB{clamp(GetInt(n, r, 255)), clamp(GetInt(n, g, 255)), clamp(GetInt(n, b, 255))};
}

// Each step down from the world to the object may be null, so these three lookups can be used
// before a world is set or after an object is gone; the callers test only the final pointer.
TGeometry* GeometryAt(dynamic_world* w, int id)
{
    TGeometryManager* list = w ? w->GetGeometryManager() : nullptr;
    TVisibleGeometry* g = list ? list->GetGeometry(id) : nullptr;
    return g ? g->GetGeometry() : nullptr;
}
TVisibleSolid* SolidAt(dynamic_world* w, int id)
{
    TSolidManager* list = w ? w->GetSolidManager() : nullptr;
    return list ? list->GetSolid(id) : nullptr;
}
TVisibleConstrain* ConstraintAt(dynamic_world* w, int id)
{
    TConstrainManager* list = w ? w->GetConstrainManager() : nullptr;
    return list ? list->GetConstrain(id) : nullptr;
}

// Table windows name a geometry 4; the shared binding code uses 3.
int TableTypeToBinding(int type) { return type == 4 ? 3 : (type == 1 || type == 2) ? type : -1; }

// Replaces the name only when the object is found and the index lies within its list. Otherwise
// the name read from the file stays, so a pane loaded before its object still has a caption.
void RefreshParamName(dynamic_world* world, int type, int id, int property, wxString& paramName)
{
    wxArrayString names;
    if (GetBoundPropertyNames(world, type, id, names) > 0 && property >= 0 && property < static_cast<int>(names.size()))
        paramName = names[static_cast<size_t>(property)];
}
} // namespace

const char* GetWindowGroupTag(dvWindowKind kind) { return kKindNames[kind].group; }
const char* GetWindowChildTag(dvWindowKind kind) { return kKindNames[kind].child; }
const char* GetWindowPaneFormat(dvWindowKind kind) { return kKindNames[kind].pane; }

wxString MakeInstrumentPaneName(dvWindowKind kind, bool advance)
{
    // fetch_add returns the number before the increase: with the counter at 3 the name gets 3 and
    // the counter becomes 4. Without advance the name shows the number that would come next, and
    // nobody reserves it.
    const int n = advance ? g_paneCounters[kind].fetch_add(1) : g_paneCounters[kind].load();
    return wxString::Format(kKindNames[kind].pane, n);
}

// Takes the number out of a saved name and raises the counter of that kind beyond it, so a pane
// made later does not receive a name that is already in use. False means the name has another
// prefix or no readable number.
bool ReadInstrumentPaneName(dvWindowKind kind, const wxString& name)
{
    if (!name.StartsWith(kKindNames[kind].prefix))
        return false;
    const int blank = name.Find(' ');
    if (blank == wxNOT_FOUND)
        return false;
    int n = 0;
    if (!ReadIntCString(name.Mid(static_cast<size_t>(blank) + 1).utf8_str(), &n))
        return false;
    // With the counter at 3, a saved number 7 sets it to 8; with the counter at 9 nothing changes.
    // When another thread moves the counter first, the failed exchange reloads current and the
    // condition is tested again, so the counter is never lowered.
    int current = g_paneCounters[kind].load();
    while (n >= current && !g_paneCounters[kind].compare_exchange_weak(current, n + 1))
    {
    }
    return true;
}

int GetInstrumentPaneCounter(dvWindowKind kind) { return g_paneCounters[kind].load(); }

// --- base ------------------------------------------------------------------------------

TInstrumentRecord::TInstrumentRecord(dvWindowKind kind) : m_kind(kind), m_serial(g_nextSerial.fetch_add(1)) {}

TInstrumentRecord::~TInstrumentRecord() = default;

wxString TInstrumentRecord::GetCaption() const
{
    return paramName.empty() ? caption : caption + " - " + paramName;
}

// Undoes GetCaption: with the property Px, "Speed - Px" gives "Speed" again. A text without that
// ending is taken whole, so a title typed by the user does not lose anything.
wxString TInstrumentRecord::TitleFromCaption(const wxString& text) const
{
    const wxString suffix = " - " + paramName;
    if (paramName.empty() || !text.EndsWith(suffix))
        return text;
    return text.Left(text.length() - suffix.length());
}

// --- binding -----------------------------------------------------------------------------

bool SetBoundValue(dynamic_world* world, int type, int id, int property, double value)
{
    // The type codes here are 1 for a solid, 2 for a constraint and 3 for a geometry. Records with
    // other codes must translate them before the call.
    if (!world || id < 0 || property < 0)
        return false;
    // The model value is all a driver writes: the object marks itself changed and the
    // engine applies what changed at the start of the next step. A value equal to the
    // one held changes nothing, so an input written at every step costs nothing.
    switch (type)
    {
    case 1:
    {
        // True means that the property already held the value or accepted it; false means a
        // missing object or a refused write.
        TVisibleSolid* s = SolidAt(world, id);
        return s && (s->GetProperty(property) == value || s->SetProperty(value, property));
    }
    case 2:
    {
        TVisibleConstrain* c = ConstraintAt(world, id);
        return c && (c->GetDoubleParam(property) == value || c->SetDoubleParam(value, property));
    }
    case 3:
    {
        TGeometry* g = GeometryAt(world, id);
        return g && (g->GetProperty(property) == value || g->SetProperty(value, property));
    }
    default: return false;
    }
}

double GetBoundValue(dynamic_world* world, int type, int id, int property)
{
    if (!world || id < 0)
        return 0.0;
    switch (type)
    {
    case 1:
    {
        TVisibleSolid* s = SolidAt(world, id);
        return s ? s->GetProperty(property) : 0.0;
    }
    case 2:
    {
        TVisibleConstrain* c = ConstraintAt(world, id);
        return c ? c->GetDoubleParam(property) : 0.0;
    }
    case 3:
    {
        TGeometry* g = GeometryAt(world, id);
        return g ? g->GetProperty(property) : 0.0;
    }
    default: return 0.0;
    }
}

// The list is cleared before any check, so on a missing world or object the caller gets an empty
// list and 0, not the names of an earlier lookup. The position of a name is the property index
// that the records store.
int GetBoundPropertyNames(dynamic_world* world, int type, int id, wxArrayString& names)
{
    names.clear();
    if (!world || id < 0)
        return 0;
    switch (type)
    {
    case 1:
        if (TVisibleSolid* s = SolidAt(world, id))
            s->GetPropertyNames(names);
        break;
    case 2:
        if (TVisibleConstrain* c = ConstraintAt(world, id))
            c->GetDoubleParamNames(names);
        break;
    case 3:
        if (TGeometry* g = GeometryAt(world, id))
            g->GetPropertyNames(names);
        break;
    default: break;
    }
    return static_cast<int>(names.size());
}

// Uses the same codes as SetBoundValue but returns the drawn object: for a geometry this is the
// visible wrapper, not the TGeometry inside it that carries the properties.
TVisibleObject* GetBoundDrawnObject(dynamic_world* world, int type, int id)
{
    if (!world || id < 0)
        return nullptr;
    switch (type)
    {
    case 1: return SolidAt(world, id);
    case 2: return ConstraintAt(world, id);
    case 3:
    {
        TGeometryManager* list = world->GetGeometryManager();
        return list ? list->GetGeometry(id) : nullptr;
    }
    default: return nullptr;
    }
}

// Valid for records that store the shared codes. Tables and graphs number their types differently
// and have versions of their own.
TVisibleObject* TInstrumentRecord::GetBoundObject() const { return GetBoundDrawnObject(m_world, objectType, objectId); }

// --- graph -----------------------------------------------------------------------------

TGraphRecord::TGraphRecord() : TInstrumentRecord(WINDOW_GRAPH) { InitSamples(); }

TGraphRecord::~TGraphRecord() = default;

// One block summary covers kSummaryBlock samples, so the capacity has to be a multiple of that
// number; otherwise the samples at the end would index past the last summary.
TGraphRecord::Chunk::Chunk(int capacity)
    // Left uninitialised: the recorder writes each entry before the count covers it.
    : time(new double[static_cast<size_t>(capacity)]), x(new double[static_cast<size_t>(capacity)]),
      frame(new int[static_cast<size_t>(capacity)]), blocks(new BlockSummary[static_cast<size_t>(capacity / kSummaryBlock)])
{
    for (auto& v : value)
        v.reset(new double[static_cast<size_t>(capacity)]);
}

void TGraphRecord::ClearSamples()
{
    // A view taken before keeps the chunks it holds; the next append starts new ones.
    for (auto& c : m_chunks)
        c.reset();
    m_count = 0;
    // Below any model time from 0 on, so that a sample at time 0 passes the test in RecordStep.
    lastTime = -1.0;
    cursor = 0;
}

void TGraphRecord::InitSamples() { ClearSamples(); }

// Clears the samples with the figures derived from them, while the binding, the formulas, the
// colours and the scales stay as the user set them.
void TGraphRecord::Reset()
{
    InitSamples();
    for (int k = 0; k < 4; ++k)
        currentValue[k] = minValue[k] = maxValue[k] = 0.0;
    overallMin = overallMax = xMin = xMax = 0.0;
    currentTime = 0.0;
    lastTime = -1.0;
}

// Reads the quantity graphLevel of the bound object into v and returns false when the object or
// that quantity is not available. Except for the quaternion, v[3] is not written, so the caller
// must clear the array first. Angles and angular velocities come back unconverted; RecordStep
// turns them into degrees.
bool TGraphRecord::ReadQuantity(double* v) const
{
    if (objectId < 0 || !m_world)
        return false;
    dynamic_world* w = m_world;
    const int q = graphLevel;
    auto fromGeometry = [&](TGeometry* g) -> bool {
        if (!g)
            return false;
        switch (q)
        {
        case 0:
        {
            const t_vector3 p = g->GetPositionValue();
            v[0] = p[0], v[1] = p[1], v[2] = p[2];
            return true;
        }
        case 1: g->GetLinearVelocity(v[0], v[1], v[2]); return true;
        case 2: g->GetLinearAcceleration(v[0], v[1], v[2]); return true;
        case 3:
        {
            const t_vector3 r = g->GetRotationValue();
            v[0] = r[0], v[1] = r[1], v[2] = r[2];
            return true;
        }
        case 4:
        {
            // The scalar part comes first in this array but belongs in the fourth channel, to
            // match the curve names x, y, z and w.
            double wxyz[4];
            g->GetQuaternionWXYZ(wxyz);
            v[0] = wxyz[1], v[1] = wxyz[2], v[2] = wxyz[3], v[3] = wxyz[0];
            return true;
        }
        case 5: g->GetAngularVelocity(v[0], v[1], v[2]); return true;
        case 7: g->GetForce(v[0], v[1], v[2]); return true;
        case 8: g->GetTorque(v[0], v[1], v[2]); return true;
        default: return false;
        }
    };
    // A coordinate system offers fewer quantities than a body: position, velocity and, when it has
    // an owner, rotation and quaternion. The other levels return false.
    auto fromCoord = [&](TCoord* c) -> bool {
        if (!c)
            return false;
        switch (q)
        {
        case 0: c->GetGlobalPosition(v[0], v[1], v[2]); return true;
        case 1: c->GetGlobalVelocity(v[0], v[1], v[2]); return true;
        case 3:
            if (!c->GetOwner())
                return false;
            c->GetGlobalRotation(v[0], v[1], v[2]);
            return true;
        case 4:
            if (!c->GetOwner())
                return false;
            c->GetGlobalQuaternionComponents(v[3], v[0], v[1], v[2]);
            return true;
        default: return false;
        }
    };
    switch (objectType)
    {
    case 1: return fromGeometry(GeometryAt(w, objectId));
    case 2: return fromGeometry(SolidAt(w, objectId));
    case 3:
    case 4:
    {
        TVisibleCoord* vc = nullptr;
        if (objectType == 3 && w->GetGeometryManager())
            vc = w->GetGeometryManager()->GetCoord(objectId);
        else if (objectType == 4 && w->GetSolidManager())
            vc = w->GetSolidManager()->GetCoord(objectId);
        return vc && fromCoord(vc->GetCoord());
    }
    case 5:
    {
        TVisibleConstrain* c = ConstraintAt(w, objectId);
        if (!c)
            return false;
        // Force and torque belong to the constraint itself. The remaining quantities are taken
        // from its first coordinate system, so a constraint without one gives no reading.
        if (q == 7)
        {
            c->GetForce(v[0], v[1], v[2]);
            return true;
        }
        if (q == 8)
        {
            c->GetTorque(v[0], v[1], v[2]);
            return true;
        }
        return fromCoord(c->GetFirstCoord());
    }
    default: return false;
    }
}

// Sets the curve names, and for measured quantities the units, from graphLevel. Level 10 is the
// formula graph, whose curves are called Y1 to Y4. Levels outside the table, and the gap at 6,
// leave the present names alone.
void TGraphRecord::SetNamesFromQuantity()
{
    struct Names
    {
        const char* n[4];
        const char* unit;
    };
    static const Names kNames[] = {
        {{"Px", "Py", "Pz", "D"}, " (m)"},        {{"Vx", "Vy", "Vz", "|v|"}, " (m/s) "},
        {{"Ax", "Ay", "Az", "|A|"}, " (m/s/s) "}, {{"Rx", "Ry", "Rz", ""}, " (deg.) "},
        {{"x", "y", "z", "w"}, "ua"},              {{"Wx", "Wy", "Wz", "|W|"}, " (deg/s) "},
        {{nullptr}, nullptr},                      {{"Fx", "Fy", "Fz", "|F|"}, " (N) "},
        {{"Tx", "Ty", "Tz", "|T|"}, " (N.m) "},
    };
    const int q = graphLevel;
    if (q == 10)
    {
        // The index starts at 0 and the shown number at 1, so the first curve reads Y1.
        for (int k = 0; k < 4; ++k)
            names[k] = wxString::Format(wxGetTranslation("Y%d"), k + 1);
        return;
    }
    if (q < 0 || q > 8 || q == 6)
        return;
    for (int k = 0; k < 4; ++k)
    {
        const char* n = kNames[q].n[k];
        names[k] = *n ? wxGetTranslation(n) : wxString();
        units[k] = wxGetTranslation(kNames[q].unit);
    }
    // A rotation has three angles and no magnitude, so the fourth curve has nothing to draw.
    if (q == 3)
        channels[3] = false;
}

// A formula graph counts as bound as soon as one of its five formulas has text, whether or not it
// can be evaluated. The other graphs need their object to exist at this moment.
bool TGraphRecord::HasBinding() const
{
    if (graphLevel == 10)
        return !formulaX.empty() || std::any_of(std::begin(formulaY), std::end(formulaY),
                                                [](const wxString& f) { return !f.empty(); });
    return GetBoundObject() != nullptr;
}

size_t TGraphRecord::GetHeldBytes() const
{
    // Six doubles are the time, the x value and the four curve values, and the int is the frame
    // number. With 8-byte doubles and a 4-byte int this makes 52 bytes for a sample.
    constexpr size_t kPerSample = 6 * sizeof(double) + sizeof(int);
    size_t bytes = 0;
    for (int c = 0; c < kMaxChunks; ++c)
        if (m_chunks[static_cast<size_t>(c)])
            bytes += static_cast<size_t>(ChunkCapacity(c)) * kPerSample +
                     static_cast<size_t>(ChunkCapacity(c) / kSummaryBlock) * sizeof(BlockSummary) + sizeof(Chunk);
    return bytes;
}

bool TGraphRecord::RecordTick(double t, int frame) { return HasBinding() && RecordStep(t, frame); }

// Takes one sample: reads the quantities or evaluates the formulas, widens the ranges, appends the
// sample and, for the first three samples, sets up names, time step and exact ranges. A step
// without a valid reading is still stored, with zeros for what could not be read, so the samples
// keep pace with the steps.
bool TGraphRecord::RecordStep(double t, int frame)
{
    // Times must increase strictly, which the search in FindSample relies on. Written in this
    // form, the test refuses NaN as well as a time that was already recorded.
    if (!(t > lastTime))
        return false;
    currentTime = t;
    lastTime = t;
    // Cleared before reading, so that a failed reading or formula leaves 0 and not the value of
    // the step before.
    currentX = 0.0;
    for (double& v : currentValue)
        v = 0.0;
    bool valid = false;
    const int q = graphLevel;
    if (q == 10)
    {
        // When the x formula is just the word time, in any letter case, the graph is treated as
        // plotted over time.
        useTime = formulaX.CmpNoCase("time") == 0;
        valid = EvaluateFormulas();
    }
    else
    {
        currentX = t;
        double v[4] = {0, 0, 0, 0};
        if (ReadQuantity(v))
        {
            valid = true;
            // The fourth channel of a vector quantity is its length: (3, 4, 0) gives 5.
            if (q == 0 || q == 1 || q == 2 || q == 5 || q == 7 || q == 8)
                v[3] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // All four channels are scaled, because the length was computed above from the values
            // in radians and needs the same factor.
            if (q == 5)
                for (double& x : v)
                    x *= kRadToDeg;
            if (q == 3)
            {
                for (int k = 0; k < 3; ++k)
                    v[k] *= kRadToDeg;
                v[3] = 0.0;
            }
            for (int k = 0; k < 4; ++k)
                currentValue[k] = v[k];
        }
    }

    // The count before this sample, which is also the index the sample will get.
    const int n = m_count;
    if (n == 0)
    {
        for (int k = 0; k < 4; ++k)
            if (channels[k])
                minValue[k] = maxValue[k] = currentValue[k];
        overallMin = overallMax = currentValue[0];
    }
    else if (valid)
    {
        for (int k = 0; k < 4; ++k)
        {
            if (currentValue[k] < minValue[k])
                minValue[k] = currentValue[k];
            if (currentValue[k] > maxValue[k])
                maxValue[k] = currentValue[k];
        }
        for (int k = 0; k < 4; ++k)
            if (channels[k])
            {
                if (currentValue[k] < overallMin)
                    overallMin = currentValue[k];
                if (currentValue[k] > overallMax)
                    overallMax = currentValue[k];
            }
    }

    // The cursor follows the newest sample while recording goes on.
    cursor = n;
    AppendSample(t, frame, currentX, currentValue);
    if (currentX < xMin)
        xMin = currentX;
    if (currentX > xMax)
        xMax = currentX;

    // The first sample fixes the names, the second gives the time step, and the third recomputes
    // the ranges from the stored samples. The last matters because xMin and xMax start at 0 after
    // a reset: a recording that begins at 5 s would otherwise keep an axis from 0.
    if (n == 0)
        SetNamesFromQuantity();
    else if (n == 1)
        timeStep = GetTime(1) - GetTime(0);
    else if (n == 2)
        ComputeRanges();
    return true;
}

// Stores one sample at the end and updates the summary of its block, which keeps the first, last,
// lowest and highest values so that a reader can judge a whole block without visiting its samples.
// A chunk is allocated when its first sample arrives, and stored samples are not moved.
void TGraphRecord::AppendSample(double t, int frame, double x, const double* values)
{
    const int i = m_count;
    // With all chunks full, new samples are dropped and the earlier ones stay.
    if (i >= ChunkStart(kMaxChunks))
        return;
    const int c = ChunkOf(i);
    if (!m_chunks[static_cast<size_t>(c)])
        m_chunks[static_cast<size_t>(c)] = std::make_shared<Chunk>(ChunkCapacity(c));
    Chunk& chunk = *m_chunks[static_cast<size_t>(c)];
    // The index i counts through the whole recording, while j is the place within this chunk and
    // selects the arrays and the block.
    const int j = i - ChunkStart(c);
    chunk.time[j] = t;
    chunk.x[j] = x;
    chunk.frame[j] = frame;
    for (int k = 0; k < 4; ++k)
        chunk.value[k][j] = values[k];
    BlockSummary& b = chunk.blocks[j / kSummaryBlock];
    // The first sample of a block starts its summary afresh. The memory holds no usable values
    // before that, so this branch must assign every field that the other branch compares.
    if (j % kSummaryBlock == 0)
    {
        b.timeFirst = b.timeLast = t;
        b.xLow = b.xHigh = x;
        for (int k = 0; k < 4; ++k)
        {
            b.first[k] = b.last[k] = b.low[k] = b.high[k] = values[k];
            // These positions are indices in the whole recording, not offsets in the chunk.
            b.lowAt[k] = b.highAt[k] = i;
        }
    }
    else
    {
        b.timeLast = t;
        b.xLow = std::min(b.xLow, x);
        b.xHigh = std::max(b.xHigh, x);
        for (int k = 0; k < 4; ++k)
        {
            b.last[k] = values[k];
            if (values[k] < b.low[k])
            {
                b.low[k] = values[k];
                b.lowAt[k] = i;
            }
            if (values[k] > b.high[k])
            {
                b.high[k] = values[k];
                b.highAt[k] = i;
            }
        }
    }
    // Last: a view taken from here on reads the sample (the data mutex orders it).
    m_count = i + 1;
}

int TGraphRecord::GetCapacity() const
{
    int c = 0;
    // Chunks are allocated in order without gaps, so the first empty slot marks the end of the
    // reserved space.
    while (c < kMaxChunks && m_chunks[static_cast<size_t>(c)])
        ++c;
    return ChunkStart(c);
}

// An index outside the recording gives 0, so callers may ask without checking the count, but they
// cannot tell this 0 from a recorded one.
double TGraphRecord::GetTime(int i) const
{
    if (i < 0 || i >= m_count)
        return 0.0;
    return ChunkAt(i).time[Samples::Offset(i)];
}

double TGraphRecord::GetX(int i) const
{
    if (i < 0 || i >= m_count)
        return 0.0;
    return ChunkAt(i).x[Samples::Offset(i)];
}

int TGraphRecord::GetFrame(int i) const
{
    if (i < 0 || i >= m_count)
        return 0;
    return ChunkAt(i).frame[Samples::Offset(i)];
}

// Copies the count and shares the chunks, so a view costs a few pointers however long the
// recording is. Its shared pointers keep the chunks alive after ClearSamples, and samples appended
// later lie beyond its count.
TGraphRecord::Samples TGraphRecord::GetSamples() const
{
    Samples view;
    view.m_count = m_count;
    for (int c = 0; c < kMaxChunks && m_chunks[static_cast<size_t>(c)]; ++c)
        view.m_chunks[static_cast<size_t>(c)] = m_chunks[static_cast<size_t>(c)];
    return view;
}

void TGraphRecord::ComputeXRange()
{
    if (m_count == 0)
        return;
    xMin = xMax = GetX(0);
    for (int i = 0; i < m_count; ++i)
    {
        const double x = GetX(i);
        if (x < xMin)
            xMin = x;
        if (x > xMax)
            xMax = x;
    }
    // An axis of zero length could not be scaled, so it is widened on both sides: a constant x of
    // 2 gives 1.9 to 2.1.
    if (xMin == xMax)
    {
        xMin -= 0.1;
        xMax += 0.1;
    }
}

// Recomputes the ranges by visiting each stored sample, in contrast to RecordStep, which only
// widens them. The cost grows with the length of the recording. The extremes are found for all
// four curves, but only the enabled channels enter the overall range.
void TGraphRecord::ComputeRanges()
{
    if (m_count == 0)
        return;
    ComputeXRange();
    for (int k = 0; k < 4; ++k)
    {
        minValue[k] = maxValue[k] = currentValue[k];
        for (int i = 0; i < m_count; ++i)
        {
            const double v = GetSample(k, i);
            if (v < minValue[k])
                minValue[k] = v;
            if (v > maxValue[k])
                maxValue[k] = v;
        }
    }
    overallMin = 999999;
    overallMax = -999999;
    for (int k = 0; k < 4; ++k)
        if (channels[k])
        {
            if (minValue[k] < overallMin)
                overallMin = minValue[k];
            if (maxValue[k] > overallMax)
                overallMax = maxValue[k];
        }
    // As for the x axis, a flat curve gets a small height around its value.
    if (overallMin == overallMax)
    {
        overallMin -= 0.1;
        overallMax += 0.1;
    }
}

// Finds the sample nearest to a time, or -1 for an empty recording, NaN, a negative time or a time
// after the last sample. With samples at 0, 0.1 and 0.2, a time of 0.14 stops at index 2; it lies
// 0.04 after index 1 and 0.06 before index 2, so the result is 1.
int TGraphRecord::FindSample(double t) const
{
    const int n = GetSampleCount();
    if (n == 0 || std::isnan(t) || t < 0 || t > GetTime(n - 1))
        return -1;
    int i = 0;
    while (i < n && GetTime(i) < t)
        ++i;
    // A time at or before the first sample has no left neighbour to compare with.
    if (i == 0)
        return 0;
    const double before = t - GetTime(i - 1);
    const double after = GetTime(i) - t;
    // A tie goes to the later sample.
    return before < after ? i - 1 : i;
}

bool TGraphRecord::SetCursorTime(double t)
{
    const int i = FindSample(t);
    if (i < 0)
        return false;
    cursor = i;
    // Keeps the requested time, which may lie between two samples, while the cursor points to the
    // nearest one. On failure both stay unchanged.
    currentTime = t;
    return true;
}

double TGraphRecord::GetSample(int k, int i) const
{
    if (k < 0 || k > 3 || i < 0 || i >= m_count)
        return 0.0;
    return ChunkAt(i).value[k][Samples::Offset(i)];
}

bool TGraphRecord::IsValidFormula(wxString& text) { return mpCheckStopConditionString(text); }

namespace
{
// One evaluation; false when the parser yields nothing or fails.
bool EvalFirst(mu::Parser& p, double* out)
{
    try
    {
        // muParser can return several results for a list separated by commas; n receives their
        // count and only the first is used. On failure out is not written, so the caller's
        // starting value stands.
        int n = 0;
        const double* r = p.Eval(n);
        if (n < 1 || !r)
            return false;
        *out = r[0];
        return true;
    }
    catch (const mu::Parser::exception_type&)
    {
        return false;
    }
}

void SetExpression(mu::Parser& p, const wxString& text)
{
    try
    {
        p.SetExpr(std::string(text.utf8_str()));
        // muParser parses an expression at its first evaluation, so this trial run moves that work
        // out of the recording step. A faulty text is not reported here; its later evaluations
        // simply fail.
        double ignored = 0;
        EvalFirst(p, &ignored);
    }
    catch (const mu::Parser::exception_type&)
    {
    }
}
}

mu::Parser& TGraphRecord::FormulaParser(std::unique_ptr<mu::Parser>& parser)
{
    // Made for the first formula: a parser with its functions takes tens of kilobytes,
    // and most graphs measure an object, not a formula.
    if (!parser)
    {
        parser = std::make_unique<mu::Parser>();
        mpDefineParser(parser.get());
    }
    return *parser;
}

// The trimmed text is what RecordStep compares with the word time, so blanks around it do not
// matter. An empty formula does not create a parser, and EvaluateFormulas skips it.
void TGraphRecord::SetFormulaX(const wxString& text)
{
    formulaX = wxString(text).Trim(true).Trim(false);
    if (!formulaX.empty())
        SetExpression(FormulaParser(m_parserX), formulaX);
}

void TGraphRecord::SetFormulaY(int k, const wxString& text)
{
    if (k < 0 || k > 3)
        return;
    formulaY[k] = wxString(text).Trim(true).Trim(false);
    // Clearing a formula also switches its curve off. Setting one does not switch the curve on;
    // that remains the caller's choice.
    if (formulaY[k].empty())
        channels[k] = false;
    else
        SetExpression(FormulaParser(m_parserY[k]), formulaY[k]);
}

// The result depends on the x formula alone: without a usable x the sample does not widen the
// curve ranges, even when the y formulas succeed. A failing y formula leaves the 0 that RecordStep
// put into its channel.
bool TGraphRecord::EvaluateFormulas()
{
    bool ok = false;
    if (!formulaX.empty())
        ok = EvalFirst(FormulaParser(m_parserX), &currentX);
    for (int k = 0; k < 4; ++k)
        if (!formulaY[k].empty())
        {
            double v = 0.0;
            if (EvalFirst(FormulaParser(m_parserY[k]), &v))
                currentValue[k] = v;
        }
    return ok;
}

// Graphs use their own type codes: 1 geometry, 2 solid, 3 coordinate system of the geometry list,
// 4 coordinate system of the solid list and 5 constraint. Passing these to the shared binding
// functions would pick the wrong objects.
TVisibleObject* TGraphRecord::GetBoundObject() const
{
    dynamic_world* w = m_world;
    if (!w || objectId < 0)
        return nullptr;
    switch (objectType)
    {
    case 1: return w->GetGeometryManager() ? w->GetGeometryManager()->GetGeometry(objectId) : nullptr;
    case 2: return SolidAt(w, objectId);
    case 3: return w->GetGeometryManager() ? w->GetGeometryManager()->GetCoord(objectId) : nullptr;
    case 4: return w->GetSolidManager() ? w->GetSolidManager()->GetCoord(objectId) : nullptr;
    case 5: return ConstraintAt(w, objectId);
    default: return nullptr;
    }
}

// Copies the settings and shares the sample chunks, so that the texts for the clipboard and the
// export can be built from this object alone, without reading the record again.
TGraphRecord::DataSnapshot TGraphRecord::TakeDataSnapshot() const
{
    DataSnapshot data;
    data.useTime = useTime;
    for (int k = 0; k < 4; ++k)
    {
        data.channels[k] = channels[k];
        data.names[k] = names[k];
    }
    data.caption = caption;
    data.samples = GetSamples();
    return data;
}

wxString TGraphRecord::LocaleDecimalMark()
{
    // The mark of the same formatting that writes the rows.
    const wxString half = wxString::Format("%g", 0.5);
    // The formatted half is 0.5 or 0,5, and its middle character is the mark. Any other length
    // falls back to a point.
    return half.length() == 3 ? half.Mid(1, 1) : wxString(".");
}

wxString TGraphRecord::BuildClipboardText(const DataSnapshot& data)
{
    const Samples& s = data.samples;
    wxString out = data.useTime ? wxGetTranslation("Time (s)") : wxGetTranslation("X");
    for (int k = 0; k < 4; ++k)
        if (data.channels[k])
            out << "\t" << data.names[k];
    out << "\n";
    const int n = s.Count();
    for (int i = 0; i < n; ++i)
    {
        // The x column holds the time or the x value, in agreement with the title chosen above.
        // The %g format keeps six significant digits.
        out << wxString::Format("%g", data.useTime ? s.Time(i) : s.X(i)) << "\t";
        for (int k = 0; k < 4; ++k)
            if (data.channels[k])
                out << wxString::Format("%g", s.Value(k, i)) << "\t";
        if (i + 1 < n)
            out << "\n";
    }
    // The numbers follow the locale, as pasting into a spreadsheet wants; which mark
    // they use is said on a line of its own after the rows, so no column title of the
    // header stands over another column.
    if (n > 0)
        out << "\n";
    out << wxGetTranslation("Decimal mark: ") << LocaleDecimalMark();
    return out;
}

// Differs from the clipboard text in its number formatting, which goes through DoubleToString, and
// in having no closing line about the decimal mark. Columns are separated by tabs and only enabled
// curves are written, in the same order in the header and the rows.
wxString TGraphRecord::BuildExportText(const DataSnapshot& data)
{
    const Samples& s = data.samples;
    wxString out = (data.useTime ? wxGetTranslation("Time (s)") : wxGetTranslation("X")) + "\t";
    for (int k = 0; k < 4; ++k)
        if (data.channels[k])
            out << data.names[k] << "\t";
    out << "\n";
    const int n = s.Count();
    for (int i = 0; i < n; ++i)
    {
        out << DoubleToString(data.useTime ? s.Time(i) : s.X(i)) << "\t";
        for (int k = 0; k < 4; ++k)
            if (data.channels[k])
                out << DoubleToString(s.Value(k, i)) << "\t";
        if (i + 1 < n)
            out << "\n";
    }
    return out;
}

// Joins the chosen file name and the graph title and fixes the extension. A choice of run.dat with
// the title A/B becomes run_A_B.txt in the same folder.
wxString TGraphRecord::GetExportPath(const wxString& caption, const wxString& chosen)
{
    wxFileName target(chosen);
    // The title comes from the model file: it must not lead the file elsewhere.
    wxString title = caption;
    // The loop variable is a reference object into the string, so assigning to it changes title
    // itself although it is declared without an ampersand.
    for (wxUniCharRef c : title)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            c = '_';
    target.SetName(target.GetName() + "_" + title);
    target.SetExt("txt");
    return target.GetFullPath();
}

bool TGraphRecord::Export(const DataSnapshot& data, const wxString& chosen, wxString* writtenPath)
{
    const wxString target = GetExportPath(data.caption, chosen);
    // Filled in before the write, so the caller can name the file in a message also when the
    // export fails.
    if (writtenPath)
        *writtenPath = target;
    const wxString text = BuildExportText(data);
    // Kept in a variable because the pointer passed to the write must outlive the conversion. The
    // length is counted in UTF-8 bytes, not in characters.
    const wxScopedCharBuffer bytes = text.utf8_str();
    wxString why;
    if (!safe_file::WriteFileWx(target, bytes.data(), bytes.length(), &why))
    {
        LogFrom(wxLOG_Error, "utils/GraphWindow", "TGraphWindow::Export",
                wxGetTranslation("Error exporting file : ") + target + " (" + why + ")");
        return false;
    }
    std::printf("Exporting to %s\n", static_cast<const char*>(target.utf8_str()));
    std::fflush(stdout);
    return true;
}

// Saves settings, current values and ranges, but not the recorded samples: a loaded graph starts
// with an empty recording.
bool TGraphRecord::ToFile(XmlNode node, const wxString& pane) const
{
    if (!node)
        return false;
    PutInt(node, "ID", id);
    PutText(node, "NAME", pane);
    PutText(node, "TITLE", caption);
    PutInt(node, "OBJ_ID", objectId);
    PutInt(node, "OBJ_TYPE", objectType);
    PutInt(node, "GRAPH_TYPE", graphType);
    PutInt(node, "GRAPH_LEVEL", graphLevel);
    PutDouble(node, "GRAPH_TIME", displayTime);
    PutInt(node, "GRAPH_TRANSPARENCY", alpha);
    for (int k = 0; k < 4; ++k)
        PutBool(node, Key("CHANNEL[%d]", k).c_str(), channels[k]);
    PutDouble(node, "BK_R", background.r);
    PutDouble(node, "BK_G", background.g);
    PutDouble(node, "BK_B", background.b);
    PutDouble(node, "GRID_R", grid.r);
    PutDouble(node, "GRID_G", grid.g);
    PutDouble(node, "GRID_B", grid.b);
    PutInt(node, "GRAD_X", gradX);
    PutInt(node, "GRAD_Y", gradY);
    PutBool(node, "VISIBLE", visible);
    // The file keeps green under ".b" and blue under ".g".
    for (int k = 0; k < 4; ++k)
    {
        PutDouble(node, Key("CURVE[%d].r", k).c_str(), curve[k].r);
        PutDouble(node, Key("CURVE[%d].b", k).c_str(), curve[k].g);
        PutDouble(node, Key("CURVE[%d].g", k).c_str(), curve[k].b);
    }
    PutText(node, "FORMULA_X", formulaX);
    for (int k = 0; k < 4; ++k)
        PutText(node, Key("FORMULA_Y[%d]", k).c_str(), formulaY[k]);
    for (int k = 0; k < 4; ++k)
        PutDouble(node, Key("CURRENT_VALUE[%d]", k).c_str(), currentValue[k]);
    for (int k = 0; k < 4; ++k)
        PutDouble(node, Key("MIN_VALUE[%d]", k).c_str(), minValue[k]);
    for (int k = 0; k < 4; ++k)
        PutDouble(node, Key("MAX_VALUE[%d]", k).c_str(), maxValue[k]);
    PutDouble(node, "SCALE_X", scaleX);
    PutDouble(node, "SCALE_Y", scaleY);
    PutDouble(node, "OFFSET_T_VALUE", offsetTValue);
    PutDouble(node, "OFFSET_X_VALUE", offsetXValue);
    PutDouble(node, "OFFSET_Y_VALUE", offsetYValue);
    PutInt(node, "OFFSET_X", offsetX);
    PutInt(node, "OFFSET_Y", offsetY);
    PutBool(node, "USE_TIME", useTime);
    PutBool(node, "USE_LOCAL_SCALE_Y", localScaleY);
    PutBool(node, "USE_MOVING_AXIS", movingAxis);
    return true;
}

// Fields that are missing mostly keep their present values. A negative channel flag stops the load
// with an error, and by then the fields read before it have already changed, so a record that
// returned false should not be used as if it were untouched.
bool TGraphRecord::FromFile(const XmlNode& node)
{
    static const char* const kWhere = "TGraphWindow::FromFile";
    static const char* const kSource = "utils/GraphWindow";
    if (!node)
    {
        LogFrom(wxLOG_Error, kSource, kWhere, wxGetTranslation("Empty graph node"));
        return false;
    }
    // The id is the pane's number, given again at every rebuild of the model tree;
    // a graph saved before one was written with -1 and loads as saved.
    const int readId = GetInt(node, "ID", -1);
    id = readId < 0 ? -1 : readId;
    paneName = GetText(node, "NAME");
    caption = GetText(node, "TITLE");
    // A negative object number binds nothing, and is what an unbound graph is saved
    // with: it loads unbound, with its settings.
    const int obj = GetInt(node, "OBJ_ID", -1);
    objectId = obj < 0 ? -1 : obj;
    objectType = GetInt(node, "OBJ_TYPE", objectType);
    graphType = GetInt(node, "GRAPH_TYPE", 0);
    graphLevel = GetInt(node, "GRAPH_LEVEL", 0);
    displayTime = GetDouble(node, "GRAPH_TIME", -1.0);
    alpha = GetInt(node, "GRAPH_TRANSPARENCY", 128);
    for (int k = 0; k < 4; ++k)
    {
        const int c = GetInt(node, Key("CHANNEL[%d]", k).c_str(), channels[k] ? 1 : 0);
        if (c < 0)
        {
            LogFrom(wxLOG_Error, kSource, kWhere, wxString::Format(wxGetTranslation("Graph error : bad channel id [%d]"), c));
            return false;
        }
        channels[k] = c != 0;
    }
    // Colours are saved as decimal numbers, so they are read as double, limited to 0 to 255 and
    // cut to whole numbers: 254.9 gives 254.
    auto component = [&](const char* key, int current) {
        const double v = GetDouble(node, key, current);
        return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
    };
    background = dvRGB{component("BK_R", background.r), component("BK_G", background.g), component("BK_B", background.b)};
    grid = dvRGB{component("GRID_R", grid.r), component("GRID_G", grid.g), component("GRID_B", grid.b)};
    systemColours = false;
    gradX = GetInt(node, "GRAD_X", gradX);
    gradY = GetInt(node, "GRAD_Y", gradY);
    visible = GetBool(node, "VISIBLE", visible);
    for (int k = 0; k < 4; ++k)
    {
        const int r = component(Key("CURVE[%d].r", k).c_str(), curve[k].r);
        const int g = component(Key("CURVE[%d].b", k).c_str(), curve[k].g);
        const int b = component(Key("CURVE[%d].g", k).c_str(), curve[k].b);
        curve[k] = dvRGB{r, g, b};
    }
    // An empty or refused formula is skipped and the one already held stays. Accepted text goes
    // through the setter, which also prepares the parser.
    wxString fx = GetText(node, "FORMULA_X");
    if (!fx.empty() && IsValidFormula(fx))
        SetFormulaX(fx);
    for (int k = 0; k < 4; ++k)
    {
        wxString fy = GetText(node, Key("FORMULA_Y[%d]", k).c_str());
        if (!fy.empty() && IsValidFormula(fy))
            SetFormulaY(k, fy);
    }
    for (int k = 0; k < 4; ++k)
        currentValue[k] = GetDouble(node, Key("CURRENT_VALUE[%d]", k).c_str(), currentValue[k]);
    for (int k = 0; k < 4; ++k)
        minValue[k] = GetDouble(node, Key("MIN_VALUE[%d]", k).c_str(), minValue[k]);
    for (int k = 0; k < 4; ++k)
        maxValue[k] = GetDouble(node, Key("MAX_VALUE[%d]", k).c_str(), maxValue[k]);
    scaleX = GetDouble(node, "SCALE_X", scaleX);
    scaleY = GetDouble(node, "SCALE_Y", scaleY);
    offsetTValue = GetDouble(node, "OFFSET_T_VALUE", offsetTValue);
    offsetXValue = GetDouble(node, "OFFSET_X_VALUE", offsetXValue);
    offsetYValue = GetDouble(node, "OFFSET_Y_VALUE", offsetYValue);
    offsetX = GetInt(node, "OFFSET_X", offsetX);
    offsetY = GetInt(node, "OFFSET_Y", offsetY);
    useTime = GetBool(node, "USE_TIME", useTime);
    localScaleY = GetBool(node, "USE_LOCAL_SCALE_Y", localScaleY);
    movingAxis = GetBool(node, "USE_MOVING_AXIS", movingAxis);
    ReadGraphPaneName(paneName);
    return true;
}

// --- input -----------------------------------------------------------------------------

TInputRecord::TInputRecord() : TInstrumentRecord(WINDOW_INPUT)
{
    id = 0;
    objectId = 0;
}

TInputRecord::~TInputRecord() = default;

// Selects a source without a sensor: Update then leaves value as others set it. A sensor object
// made earlier may still exist, but it is not read while sourceKind is 0.
bool TInputRecord::SetGeneric(int ch)
{
    channel = ch;
    sourceKind = 0;
    return true;
}

// Selects a channel of the OSC receiver (kind 2) or the VRPN receiver (kind 1). Dropping both
// sensor objects first ensures that at most one exists afterwards, which Update depends on when it
// tests them in turn.
bool TInputRecord::SetSensor(int ch, bool osc)
{
    m_vrpn.reset();
    m_osc.reset();
    channel = ch;
    if (osc)
    {
        // The receiver is shared by all inputs, so it is started only when it is not running yet.
        if (!IsAnalogOscRunning())
            StartAnalogOsc();
        sourceKind = 2;
        m_osc = std::make_unique<OscAnalogSensor>();
        m_osc->channel = channel;
    }
    else
    {
        if (!IsAnalogVrpnOpen())
            OpenAnalogVrpn();
        sourceKind = 1;
        m_vrpn = std::make_unique<VrpnAnalogSensor>();
        m_vrpn->channel = channel;
    }
    return true;
}

// Changes the channel in the record and in the live sensor, which holds a copy of its own;
// changing only one would make the saved and the read channel differ.
void TInputRecord::SetSensorChannel(int n)
{
    channel = n;
    if (m_vrpn)
        m_vrpn->channel = n;
    else if (m_osc)
        m_osc->channel = n;
}

// Reads the sensor, converts the reading and, while the world runs, writes it to the bound
// property. When the world is stopped the value is still refreshed for display, but the model is
// not touched.
void TInputRecord::Update(dynamic_world* world, bool running)
{
    if (!world)
        return;
    if (sourceKind != 0)
    {
        if (m_vrpn)
        {
            m_vrpn->Update();
            raw = m_vrpn->value;
        }
        else if (m_osc)
        {
            m_osc->Update();
            raw = m_osc->value;
        }
        else
            return;
        // A raw reading of 0.5 with scale 10 and offset 1 gives 6.
        value = raw * scale + offset;
    }
    // Reached by inputs without a sensor too, so the value they hold is offered to the property at
    // every running step.
    if (running && property >= 0 && objectId >= 0)
        SetBoundValue(world, objectType, objectId, property, value);
}

bool TInputRecord::ToFile(XmlNode node, const wxString& pane) const
{
    if (!node)
        return false;
    PutBool(node, "INPUT_VISIBLE", visible);
    PutText(node, "INPUT_NAME", pane);
    PutText(node, "INPUT_FIRST_NAME", firstName);
    PutText(node, "INPUT_TITLE", caption);
    PutText(node, "INPUT_PARAM", paramName);
    PutInt(node, "INPUT_ID", id);
    PutInt(node, "INPUT_OBJECT_TYPE", objectType);
    PutInt(node, "INPUT_OBJECT_ID", objectId);
    PutInt(node, "INPUT_PROP_ID", property);
    PutInt(node, "INPUT_SERVER_ID", sourceKind);
    PutInt(node, "INPUT_SENSOR", channel);
    PutDouble(node, "INPUT_SCALE", scale);
    PutDouble(node, "INPUT_OFFSET", offset);
    return true;
}

bool TInputRecord::FromFile(const XmlNode& node)
{
    if (!node)
        return false;
    visible = GetBool(node, "INPUT_VISIBLE", true);
    paneName = GetText(node, "INPUT_NAME");
    if (node.HasAttribute("INPUT_FIRST_NAME"))
        firstName = GetText(node, "INPUT_FIRST_NAME");
    caption = GetText(node, "INPUT_TITLE");
    paramName = GetText(node, "INPUT_PARAM");
    id = GetInt(node, "INPUT_ID", id);
    objectType = GetInt(node, "INPUT_OBJECT_TYPE", objectType);
    objectId = GetInt(node, "INPUT_OBJECT_ID", objectId);
    const int prop = GetInt(node, "INPUT_PROP_ID", property);
    sourceKind = GetInt(node, "INPUT_SERVER_ID", sourceKind);
    channel = GetInt(node, "INPUT_SENSOR", channel);
    scale = GetDouble(node, "INPUT_SCALE", 1.0);
    offset = GetDouble(node, "INPUT_OFFSET", 0.0);
    bool ok = true;
    if (sourceKind != 0)
    {
        // Makes the sensor object for the loaded channel and starts its receiver if needed. Kind 2
        // selects OSC; other non-zero kinds are turned into 1 by SetSensor.
        ok = SetSensor(channel, sourceKind == 2);
        if (!ok)
            LogFrom(wxLOG_Warning, "utils/InputWindow", "TInputValue::FromFile",
                    wxGetTranslation("Unable to start input client."));
    }
    else
        SetGeneric(channel);
    ReadInputPaneName(paneName);
    // The objects may load after the windows: the index stays even when the names
    // cannot be looked up yet.
    property = prop;
    RefreshParamName(m_world, objectType, objectId, property, paramName);
    return ok;
}

// --- slider ----------------------------------------------------------------------------

TSliderRecord::TSliderRecord() : TInstrumentRecord(WINDOW_SLIDER) { SetRange(50, 0, 100); }

// Refuses a value outside the range and keeps the old one instead of moving it to the nearest end.
// NaN fails both comparisons and is refused too.
bool TSliderRecord::SetValue(double x)
{
    if (x >= minimum && x <= maximum)
    {
        value = x;
        return true;
    }
    return false;
}

// Sets both ends, then the value if it fits. The member range is kept as the divisor for the thumb
// position, so it must not be 0.
void TSliderRecord::SetRange(double v, double lo, double hi)
{
    minimum = lo;
    maximum = hi;
    range = hi - lo;
    // Equal ends are spread by a half on each side: 5 and 5 become 4.5 and 5.5 with a range of 1.
    if (range == 0.0)
    {
        range = 1.0;
        maximum = hi + 0.5;
        minimum = lo - 0.5;
    }
    SetValue(v);
}

// Accepts a new lower end only below the present upper end, and moves the value up when it would
// fall outside. With 0 to 100 and the value 20, a minimum of 30 also makes the value 30.
bool TSliderRecord::SetMin(double x)
{
    if (!(x < maximum))
        return false;
    if (x > value)
        value = x;
    SetRange(value, x, maximum);
    return true;
}

// The mirror of SetMin: a value above the new upper end is lowered to it first, so that SetRange
// accepts it.
bool TSliderRecord::SetMax(double x)
{
    if (!(x > minimum))
        return false;
    if (x < value)
        value = x;
    SetRange(value, minimum, x);
    return true;
}

int TSliderRecord::ThumbForValue() const
{
    // A value that is no number puts the thumb at the start: converted to int it gave a
    // position the slider never holds, so the window set it again at every refresh.
    const double p = std::floor((value - minimum) / range * 1000.0);
    // The thumb runs from 0 to 1000. The value 50 in a range from 0 to 100 gives 500, and values
    // beyond the ends stay at the ends.
    return !(p >= 0) ? 0 : p > 1000 ? 1000 : static_cast<int>(p);
}

// The reverse of ThumbForValue in steps of a thousandth of the range: position 250 between 0 and
// 100 gives 25.
double TSliderRecord::ValueForThumb(int position) const { return range * position / 1000.0 + minimum; }

bool TSliderRecord::ApplyValue(dynamic_world* world)
{
    return SetBoundValue(world, objectType, objectId, property, value);
}

void TSliderRecord::ApplyPending(dynamic_world* world)
{
    if (!pending)
        return;
    // Cleared before the write, so a request is tried once and a refused one is not repeated at
    // every step.
    pending = false;
    ApplyValue(world);
}

double TSliderRecord::ReadBoundValue(dynamic_world* world) const
{
    return GetBoundValue(world, objectType, objectId, property);
}

bool TSliderRecord::ToFile(XmlNode node, const wxString& pane) const
{
    if (!node)
        return false;
    PutText(node, "SLIDER_NAME", pane);
    PutText(node, "SLIDER_TITLE", caption);
    PutText(node, "SLIDER_PARAM", paramName);
    PutInt(node, "SLIDER_ID", id);
    PutInt(node, "SLIDER_OBJECT_TYPE", objectType);
    PutInt(node, "SLIDER_OBJECT_ID", objectId);
    PutInt(node, "SLIDER_PROP_ID", property);
    PutColour(node, "SLIDER_COLOR_R", "SLIDER_COLOR_G", "SLIDER_COLOR_B", colour);
    PutDouble(node, "SLIDER_MIN", minimum);
    PutDouble(node, "SLIDER_MAX", maximum);
    PutDouble(node, "SLIDER_VALUE", value);
    PutBool(node, "SLIDER_VISIBLE", visible);
    return true;
}

bool TSliderRecord::FromFile(const XmlNode& node)
{
    if (!node)
        return false;
    paneName = GetText(node, "SLIDER_NAME");
    caption = GetText(node, "SLIDER_TITLE");
    paramName = GetText(node, "SLIDER_PARAM");
    id = GetInt(node, "SLIDER_ID", id);
    objectType = GetInt(node, "SLIDER_OBJECT_TYPE", objectType);
    objectId = GetInt(node, "SLIDER_OBJECT_ID", objectId);
    const int prop = GetInt(node, "SLIDER_PROP_ID", property);
    colour = GetColour(node, "SLIDER_COLOR_R", "SLIDER_COLOR_G", "SLIDER_COLOR_B");
    const double lo = GetDouble(node, "SLIDER_MIN", minimum);
    const double hi = GetDouble(node, "SLIDER_MAX", maximum);
    const double v = GetDouble(node, "SLIDER_VALUE", value);
    visible = GetBool(node, "SLIDER_VISIBLE", true);
    ReadSliderPaneName(paneName);
    // Set directly first, because SetRange ignores a value outside the saved range and would leave
    // the value held before the load.
    value = v;
    SetRange(v, lo, hi);
    property = prop;
    RefreshParamName(m_world, objectType, objectId, property, paramName);
    return true;
}

// --- table -----------------------------------------------------------------------------

TTableRecord::TTableRecord() : TInstrumentRecord(WINDOW_TABLE)
{
    property = -1;
    cells.resize(1);
    // Nothing written yet: the first value is written whatever it is.
    lastValue = std::numeric_limits<double>::quiet_NaN();
}

double TTableRecord::GetPropertyValue() const
{
    return GetBoundValue(m_world, TableTypeToBinding(objectType), objectId, property);
}

// Finds the row in force at a time and returns its value, also noting the row in currentRow for
// the display. Rows must be in ascending order of time, since the search ends at the first row
// that lies ahead. After the last row its value is held.
double TTableRecord::GetValueAtTime(double t)
{
    // Stands as the result when no row has been reached yet and nothing is interpolated.
    double result = GetPropertyValue();
    int row = 0;
    if (t >= 0)
    {
        double prevTime = 0.0;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const double time = rows[i].first;
            if (t >= time)
            {
                result = rows[i].second;
                prevTime = time;
                row = static_cast<int>(i);
                continue;
            }
            // Between the rows (0, 0) and (1, 10) a time of 0.25 gives 0 + 0.25 * 10 / 1 = 2.5.
            // The tests on both differences also keep the division away from 0.
            if (interpolate && t - prevTime > 0 && time - prevTime > 0)
                result += (t - prevTime) * (rows[i].second - result) / (time - prevTime);
            break;
        }
    }
    if (row != currentRow)
        currentRow = row;
    return result;
}

void TTableRecord::Update(dynamic_world* world, double time, bool /*replaying*/)
{
    // The record keeps the first world it is given and uses that one for its lookups from then on.
    if (world && !m_world)
        m_world = world;
    if (time == 0.0)
    {
        currentRow = -1;
        // A reset writes the first value whatever was written before, so the property
        // starts from what the table shows (a first value of 0 included).
        lastValue = std::numeric_limits<double>::quiet_NaN();
    }
    // A table without rows drives nothing.
    if (rows.empty())
        return;
    // Evaluated before the comparison below, because the call also moves currentRow, which must
    // advance even when two rows hold the same value.
    const double x = GetValueAtTime(time);
    // Only a change is written, so between the steps of a table the property can be altered by
    // others. NaN equals nothing, which makes the first comparison after a reset fail and the
    // write go out.
    if (x == lastValue)
        return;
    lastValue = x;
    SetBoundValue(m_world, TableTypeToBinding(objectType), objectId, property, x);
}

// Rebuilds the numbers the simulation uses from the text the user sees. It must run after each
// change to the cells, and an unreadable cell counts as 0.
void TTableRecord::SyncRowsFromCells()
{
    // No cells, no rows: the old rows must not keep driving the property.
    rows.assign(cells.size(), {0.0, 0.0});
    for (size_t i = 0; i < cells.size(); ++i)
    {
        rows[i].first = CellOr(cells[i][0], 0.0);
        rows[i].second = CellOr(cells[i][1], 0.0);
    }
}

// Completes empty cells by continuing the last step. Times 0 and 0.5 give 1 for the next row, and
// values 2 and 3 give 4. Rows are handled from the top, so a row filled here serves as the basis
// for the following ones.
void TTableRecord::FillEmptyCells()
{
    for (size_t i = 0; i < cells.size(); ++i)
    {
        auto cell = [&](size_t r, int c) { return CellOr(cells[r][static_cast<size_t>(c)], 0.0); };
        if (cells[i][0].empty())
        {
            double t = 0.0;
            if (i == 1)
                t = cell(0, 0) + 0.1;
            else if (i >= 2)
                t = cell(i - 1, 0) + (cell(i - 1, 0) - cell(i - 2, 0));
            cells[i][0] = DoubleToString(t);
        }
        if (cells[i][1].empty())
        {
            // The first row takes the property's present value and the second repeats the first;
            // only from the third row on are there two rows to continue from.
            double v = 0.0;
            if (i == 0)
                v = GetPropertyValue();
            else if (i == 1)
                v = cell(0, 1);
            else
                v = cell(i - 1, 1) + (cell(i - 1, 1) - cell(i - 2, 1));
            cells[i][1] = DoubleToString(v);
        }
    }
}

void TTableRecord::InitFirstRow()
{
    if (cells.empty())
        cells.resize(1);
    // A row with even one typed cell is left alone, so choosing another property does not
    // overwrite the user's input.
    if (cells[0][0].empty() && cells[0][1].empty())
    {
        cells[0][0] = "0";
        cells[0][1] = DoubleToString(GetPropertyValue());
    }
}

TVisibleObject* TTableRecord::GetBoundObject() const
{
    return GetBoundDrawnObject(m_world, TableTypeToBinding(objectType), objectId);
}

bool TTableRecord::ToFile(XmlNode node, const wxString& pane) const
{
    if (!node)
        return false;
    PutText(node, "TABLE_NAME", pane);
    PutText(node, "TABLE_TITLE", caption);
    PutText(node, "TABLE_PARAM", paramName);
    PutInt(node, "TABLE_OBJ_ID", objectId);
    PutInt(node, "TABLE_OBJ_TYPE", objectType);
    PutInt(node, "TABLE_PROP_ID", property);
    PutBool(node, "TABLE_INTERPOLATION", interpolate);
    PutColour(node, "TABLE_COLOR_R", "TABLE_COLOR_G", "TABLE_COLOR_B", colour);
    PutBool(node, "TABLE_VISIBLE", visible);
    PutGrid(node, GridKeys("TABLE"), cells, labels);
    return true;
}

bool TTableRecord::FromFile(const XmlNode& node)
{
    static const char* const kWhere = "CTableWindow::FromFile";
    if (!node)
        return false;
    paneName = GetText(node, "TABLE_NAME");
    caption = GetText(node, "TABLE_TITLE");
    paramName = GetText(node, "TABLE_PARAM");
    objectId = GetInt(node, "TABLE_OBJ_ID", objectId);
    objectType = GetInt(node, "TABLE_OBJ_TYPE", objectType);
    property = GetInt(node, "TABLE_PROP_ID", property);
    interpolate = GetBool(node, "TABLE_INTERPOLATION", interpolate);
    // Held aside until the grid is accepted. A refused grid leaves the old colour, while the
    // fields read above already have their new values.
    const dvRGB readColour = GetColour(node, "TABLE_COLOR_R", "TABLE_COLOR_G", "TABLE_COLOR_B");
    visible = GetBool(node, "TABLE_VISIBLE", true);
    if (!GetGrid(node, GridKeys("TABLE"), cells, labels, "utils/TableWindow", kWhere,
                 "Table error : invalid number of cols", "Table error : invalid number of rows"))
        return false;
    // The file holds only the text cells, so the numeric rows must be derived before the table can
    // drive anything.
    SyncRowsFromCells();
    ReadTablePaneName(paneName);
    colour = readColour;
    RefreshParamName(m_world, TableTypeToBinding(objectType), objectId, property, paramName);
    return true;
}

// --- switch ----------------------------------------------------------------------------

TSwitchRecord::TSwitchRecord() : TInstrumentRecord(WINDOW_SWITCH) { cells.resize(1); }

TConstrain* TSwitchRecord::GetConstraint() const { return objectId >= 0 ? ConstraintAt(m_world, objectId) : nullptr; }

// Writes the flags as the texts 1 and 0. ApplyRow compares with exactly "1", so any other text in
// these cells means off.
void TSwitchRecord::SetRow(int row, double time, bool active, bool visibleFlag)
{
    if (row < 0 || row >= GetRowCount())
        return;
    auto& r = cells[static_cast<size_t>(row)];
    r[0] = DoubleToString(time);
    r[1] = active ? "1" : "0";
    r[2] = visibleFlag ? "1" : "0";
}

// Proposes a row from the constraint's present state. The time continues the spacing of the two
// rows before: 0.5 and 1.5 give 2.5, and the second row follows the first by 0.1. Without a
// constraint the row stays as it is.
void TSwitchRecord::FillRow(int row)
{
    if (objectId < 0 || row < 0 || row >= GetRowCount())
        return;
    TVisibleConstrain* c = ConstraintAt(m_world, objectId);
    if (!c)
        return;
    auto timeOf = [&](int i) { return CellOr(cells[static_cast<size_t>(i)][0], 0.0); };
    double t = 0.0;
    if (row == 1)
        t = timeOf(0) + 0.1;
    else if (row >= 2)
        t = timeOf(row - 1) + (timeOf(row - 1) - timeOf(row - 2));
    SetRow(row, t, c->IsActive(), c->IsVisible());
}

// Row 0 is written over with time 0 and the present state of the new constraint; the other rows
// keep what they held for the previous one.
void TSwitchRecord::SetConstraint(int index)
{
    objectId = index;
    FillRow(0);
}

// Puts the flags of a row into the constraint, once for each change of row. The row is noted as
// current before the checks, so it counts as applied even when the constraint cannot be reached.
void TSwitchRecord::ApplyRow(int row)
{
    if (row == currentRow)
        return;
    currentRow = row;
    if (row < 0 || row >= GetRowCount() || objectId < 0)
        return;
    TVisibleConstrain* c = ConstraintAt(m_world, objectId);
    if (!m_world || !m_world->GetConstrainManager())
        return;
    selectRequest = row;
    const auto& r = cells[static_cast<size_t>(row)];
    const bool active = r[1] == "1";
    const bool shown = r[2] == "1";
    if (c)
    {
        c->SetVisible(shown);
        // An active state governed by a formula is left to that formula; the switch then controls
        // only the visibility.
        if (!c->GetFormulaParser())
            c->SetActive(active);
    }
}

// Chooses the row for the time and applies it when it differs from the last one. A negative or
// undefined time is ignored, and time 0 clears the memory of applied rows, so the first row is
// applied again at each restart.
void TSwitchRecord::Update(double t, bool replaying)
{
    if (std::isnan(t) || t < 0)
        return;
    if (t == 0.0)
    {
        selectRequest = 0;
        currentRow = -1;
        lastRow = -1;
    }
    TVisibleConstrain* c = ConstraintAt(m_world, objectId);
    if (c && !replaying)
        activeReadOnly = c->GetFormulaParser() != nullptr;
    int row = 0;
    double previous = 0.0;
    for (int i = 0; i < GetRowCount(); ++i)
    {
        // An empty or unreadable time takes the time of the row before. With 0, empty and 2, the
        // second row also counts as 0 and wins at time 1, because the last row that has been
        // reached is chosen.
        const double time = CellOr(cells[static_cast<size_t>(i)][0], previous);
        previous = time;
        if (t >= time)
            row = i;
    }
    if (row != lastRow)
    {
        ApplyRow(row);
        lastRow = currentRow;
    }
}

TVisibleObject* TSwitchRecord::GetBoundObject() const { return GetBoundDrawnObject(m_world, 2, objectId); }

bool TSwitchRecord::ToFile(XmlNode node, const wxString& pane) const
{
    if (!node)
        return false;
    PutInt(node, "SWITCH_ID", id);
    PutText(node, "SWITCH_NAME", pane);
    PutText(node, "SWITCH_TITLE", caption);
    PutInt(node, "SWITCH_OBJECT_ID", objectId);
    // The file format has a colour for switches, but the record has none to give: the default is
    // written, and FromFile does not read it.
    PutColour(node, "SWITCH_COLOR_R", "SWITCH_COLOR_G", "SWITCH_COLOR_B", dvRGB{});
    PutBool(node, "SWITCH_VISIBLE", visible);
    PutGrid(node, GridKeys("SWITCH"), cells, labels);
    return true;
}

bool TSwitchRecord::FromFile(const XmlNode& node)
{
    static const char* const kWhere = "CSwitchWindow::FromFile";
    if (!node)
        return false;
    paneName = GetText(node, "SWITCH_NAME");
    caption = GetText(node, "SWITCH_TITLE");
    objectId = GetInt(node, "SWITCH_OBJECT_ID", objectId);
    visible = GetBool(node, "SWITCH_VISIBLE", true);
    // The binding and titles above are already stored when a grid is refused, but the old cells
    // and labels stay, and the pane counter is not raised.
    if (!GetGrid(node, GridKeys("SWITCH"), cells, labels, "utils/switch_window", kWhere,
                 "Switch Table error : invalid number of cols", "Switch Table error : invalid number of rows"))
        return false;
    ReadSwitchPaneName(paneName);
    return true;
}

// --- text ------------------------------------------------------------------------------

TTextRecord::TTextRecord() : TInstrumentRecord(WINDOW_TEXT)
{
    // The title counts from the next pane number: the add command takes the pane name first.
    caption = wxString::Format("Text %d", GetInstrumentPaneCounter(WINDOW_TEXT));
}

bool TTextRecord::ToFile(XmlNode node, const wxString& pane) const
{
    if (!node)
        return false;
    PutText(node, "FONT_DESC", fontDesc);
    PutText(node, "TEXT_NAME", pane);
    PutText(node, "TEXT_TITLE", caption);
    PutColour(node, "TEXT_COLOR_R", "TEXT_COLOR_G", "TEXT_COLOR_B", colour);
    PutBool(node, "TEXT_VISIBLE", visible);
    PutBool(node, "TEXT_BAR", bar);
    PutText(node, "VALUE", text);
    return true;
}

bool TTextRecord::FromFile(const XmlNode& node)
{
    if (!node)
        return false;
    paneName = GetText(node, "TEXT_NAME");
    caption = GetText(node, "TEXT_TITLE");
    colour = GetColour(node, "TEXT_COLOR_R", "TEXT_COLOR_G", "TEXT_COLOR_B");
    visible = GetBool(node, "TEXT_VISIBLE", true);
    bar = GetBool(node, "TEXT_BAR", false);
    const wxString value = GetText(node, "VALUE");
    // An empty text or font in the file does not replace the one the record already holds.
    if (!value.empty())
        text = value;
    const wxString font = GetText(node, "FONT_DESC");
    if (!font.empty())
        fontDesc = font;
    ReadTextPaneName(paneName);
    return true;
}

// ---------------------------------------------------------------------------------------

TInstrumentRecord* NewInstrumentRecord(dvWindowKind kind)
{
    // The caller owns the new record. An unknown kind gives null, which has to be tested before
    // use.
    switch (kind)
    {
    case WINDOW_GRAPH: return new TGraphRecord();
    case WINDOW_SLIDER: return new TSliderRecord();
    case WINDOW_TABLE: return new TTableRecord();
    case WINDOW_SWITCH: return new TSwitchRecord();
    case WINDOW_TEXT: return new TTextRecord();
    case WINDOW_INPUT: return new TInputRecord();
    default: return nullptr;
    }
}
