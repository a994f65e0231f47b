#include "utils/dvInstrumentRecords.h"

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "math/num_text.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"

namespace
{
struct KindNames
{
    const char* group;
    const char* child;
    const char* pane;
};

const KindNames kKindNames[WINDOW_KIND_COUNT] = {
    {"GRAPHS", "GRAPH", "GRAPH_POSITION %d"},    {"SLIDERS", "SLIDER", "SLIDER_POSITION %d"},
    {"TABLES", "TABLE", "TABLE_POSITION %d"},    {"SWITCHES", "SWITCH", "SWITCH_POSITION %d"},
    {"TEXTS", "TEXT", "TEXT_POSITION %d"},       {"INPUTS", "INPUT", "INPUT_POSITION %d"},
};

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

void CopyInto(const XmlNode& from, XmlNode to)
{
    for (const XmlAttribute& a : from.Attributes())
        to.AddAttribute(a.name, a.value);
    for (XmlNode child : from.Children())
        CopyInto(child, to.AddChild(child.GetName()));
}
}

const char* GetWindowGroupTag(dvWindowKind kind) { return kKindNames[kind].group; }
const char* GetWindowChildTag(dvWindowKind kind) { return kKindNames[kind].child; }
const char* GetWindowPaneFormat(dvWindowKind kind) { return kKindNames[kind].pane; }

TInstrumentRecord::TInstrumentRecord(dvWindowKind kind) : m_kind(kind) {}

TInstrumentRecord::~TInstrumentRecord() = default;

bool TInstrumentRecord::ToFile(XmlNode node, const wxString& pane) const
{
    if (!node)
        return false;
    if (m_saved)
    {
        CopyInto(m_saved, node);
        // The binding may have changed since the read (deletions renumber constraints).
        node.AddAttribute(IdKey(), Utf8(IntToString(id)));
        node.AddAttribute("NAME", Utf8(pane));
        node.AddAttribute(ObjectIdKey(), Utf8(IntToString(objectId)));
        node.AddAttribute(ObjectTypeKey(), Utf8(IntToString(objectType)));
        return true;
    }
    node.AddAttribute(IdKey(), Utf8(IntToString(id)));
    node.AddAttribute("NAME", Utf8(pane));
    node.AddAttribute("TITLE", Utf8(caption));
    node.AddAttribute(ObjectIdKey(), Utf8(IntToString(objectId)));
    node.AddAttribute(ObjectTypeKey(), Utf8(IntToString(objectType)));
    node.AddAttribute("PROPERTY", Utf8(IntToString(property)));
    node.AddAttribute("VISIBLE", visible ? "1" : "0");
    return true;
}

bool TInstrumentRecord::FromFile(const XmlNode& node)
{
    if (!node)
        return false;
    const int readId = CStrToInt(node.GetAttribute(IdKey(), "-1").c_str(), -1);
    if (readId < 0)
        return false;
    id = readId;
    paneName = wxString::FromUTF8(node.GetAttribute("NAME").c_str());
    caption = wxString::FromUTF8(node.GetAttribute("TITLE").c_str());
    objectId = CStrToInt(node.GetAttribute(ObjectIdKey()).c_str(), objectId);
    objectType = CStrToInt(node.GetAttribute(ObjectTypeKey()).c_str(), objectType);
    property = CStrToInt(node.GetAttribute("PROPERTY").c_str(), property);
    visible = CStrToInt(node.GetAttribute("VISIBLE").c_str(), visible ? 1 : 0) != 0;
    m_saved = XmlNode::CreateRoot(node.GetName());
    CopyInto(node, m_saved);
    return true;
}

bool TGraphRecord::RecordStep(double time, int frame)
{
    if (!samples.empty() && time <= samples.back().first)
        return false;
    samples.emplace_back(time, frame);
    return true;
}

void TGraphRecord::Reset()
{
    samples.clear();
    cursorTime = -1.0;
}

void TInputRecord::Update(dynamic_world* world, bool running)
{
    // The live analog clients come with the input subsystem; a generic input's raw
    // value is set from outside (script).
    value = raw * scale + offset;
    if (running && objectId >= 0)
        SetBoundValue(world, objectType, objectId, property, value);
}

void TSliderRecord::SetRange(double v, double lo, double hi)
{
    if (hi <= lo)
    {
        lo -= 0.5;
        hi += 0.5;
    }
    minimum = lo;
    maximum = hi;
    value = v;
}

void TTableRecord::Update(dynamic_world* world, double time, bool replaying)
{
    if (rows.empty())
        return;
    double v = rows.front().second;
    for (const auto& row : rows)
    {
        if (row.first > time)
            break;
        v = row.second;
    }
    if (hasLast && v == lastValue)
        return;
    lastValue = v;
    hasLast = true;
    if (replaying)
        return;
    // Tables name a geometry 4; the shared binding code uses 3.
    SetBoundValue(world, objectType == 4 ? 3 : objectType, objectId, property, v);
}

void TSwitchRecord::Update(double time, bool replaying)
{
    (void)replaying;
    int row = -1;
    for (size_t i = 0; i < rowTimes.size(); ++i)
        if (rowTimes[i] <= time)
            row = static_cast<int>(i);
    currentRow = row;
}

TInstrumentRecord* NewInstrumentRecord(dvWindowKind kind)
{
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

bool SetBoundValue(dynamic_world* world, int type, int id, int property, double value)
{
    if (!world || id < 0)
        return false;
    switch (type)
    {
    case 1:
    {
        TVisibleSolid* s = world->GetSolidManager()->GetSolidById(id);
        return s && s->SetProperty(value, property);
    }
    case 2:
    {
        TConstrainManager* list = world->GetConstrainManager();
        TVisibleConstrain* c = list ? list->FindByIndex(id) : nullptr;
        return c && c->SetDoubleParam(value, property);
    }
    case 3:
    {
        TVisibleGeometry* g = world->GetGeometryManager()->GetGeometryById(id);
        return g && g->GetGeometry() && g->GetGeometry()->SetProperty(value, property);
    }
    default: return false;
    }
}
