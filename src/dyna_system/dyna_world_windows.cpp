// The adders of the instrument windows: each binds a new record to the current
// selection and hands it to the registry. The world makes no window; the main
// window creates the window of the returned record and docks it as a pane.
// Bindings name objects by their list positions, as the records resolve them.
#include "dyna_system/dyna_world.h"

#include <cmath>

#include <wx/intl.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/world_frame.h"
#include "dyna_system/world_windows.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"
#include "utils/dvInstrumentRecords.h"

namespace
{
constexpr int kGenericMeter = 10;

// Binding codes of inputs and sliders; tables name a geometry 4 but take none here.
enum
{
    BIND_NONE = 0,
    BIND_SOLID = 1,
    BIND_CONSTRAINT = 2,
    BIND_GEOMETRY = 3
};

// Graph object types.
enum
{
    GRAPH_OBJ_GEOMETRY = 1,
    GRAPH_OBJ_SOLID = 2,
    GRAPH_OBJ_GEOMETRY_COORD = 3,
    GRAPH_OBJ_SOLID_COORD = 4,
    GRAPH_OBJ_CONSTRAINT = 5
};

const char* const kMeterCaptions[] = {"Position of ",         "Velocity of ",
                                      "Acceleration of ",     "Euler angle of ",
                                      "Quaternion of ",       "Angular Velocity of ",
                                      "Angular Acceleration of ", "Force of ",
                                      "Torque of ",           "Impulse of ",
                                      "Generic Meter"};

// The only selected object of the kind (others may be selected too), none when
// there are none or several.
TVisibleObject* SingleOfKind(const std::vector<TVisibleObject*>& selection, int kind, int coordOnSolid = -1)
{
    TVisibleObject* found = nullptr;
    for (TVisibleObject* o : selection)
    {
        if (o->GetObjectKind() != kind)
            continue;
        if (coordOnSolid >= 0 && static_cast<TVisibleCoord*>(o)->IsOnSolid() != (coordOnSolid == 1))
            continue;
        if (found)
            return nullptr;
        found = o;
    }
    return found;
}

int SolidPosition(TSolidManager* list, const TVisibleObject* o)
{
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (static_cast<const TVisibleObject*>(list->GetSolid(i)) == o)
            return i;
    return -1;
}

int GeometryPosition(TGeometryManager* list, const TVisibleObject* o)
{
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (static_cast<const TVisibleObject*>(list->GetGeometry(i)) == o)
            return i;
    return -1;
}

int ConstraintPosition(TConstrainManager* list, const TVisibleObject* o)
{
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (static_cast<const TVisibleObject*>(list->GetConstrain(i)) == o)
            return i;
    return -1;
}

template <class List> int CoordPosition(List* list, const TVisibleObject* o)
{
    for (int i = 0; list && i < list->GetCoordCount(); ++i)
        if (static_cast<const TVisibleObject*>(list->GetCoord(i)) == o)
            return i;
    return -1;
}

// What a slider, input or table is to drive.
struct Binding
{
    int type = BIND_NONE;
    int id = -1;
    wxString name;
    wxArrayString properties;
    TVisibleObject* solid = nullptr;
    TGeometry* geometry = nullptr;
    TVisibleConstrain* constraint = nullptr;

    double ValueOf(int property) const
    {
        if (solid)
            return static_cast<TVisibleSolid*>(solid)->GetProperty(property);
        if (geometry)
            return geometry->GetProperty(property);
        if (constraint)
            return constraint->GetDoubleParam(property);
        return 0.0;
    }

    // The record shows this object's property: its caption, binding and property name.
    void Bind(TInstrumentRecord* r, int property) const
    {
        r->caption = name;
        r->objectType = type;
        r->objectId = id;
        r->property = property;
        r->paramName = properties[static_cast<size_t>(property)];
    }
};

// Solid first, then (unless excluded) a geometry, then a constraint.
Binding FindBinding(dynamic_world& w, const std::vector<TVisibleObject*>& selection, bool takeGeometry)
{
    Binding b;
    TVisibleObject* o = nullptr;
    if ((o = SingleOfKind(selection, VO_KIND_SOLID)))
    {
        b.type = BIND_SOLID;
        b.id = SolidPosition(w.GetSolidManager(), o);
        b.solid = o;
        static_cast<TVisibleSolid*>(o)->GetPropertyNames(b.properties);
    }
    else if (takeGeometry && (o = SingleOfKind(selection, VO_KIND_GEOMETRY)))
    {
        b.type = BIND_GEOMETRY;
        b.id = GeometryPosition(w.GetGeometryManager(), o);
        b.geometry = static_cast<TVisibleGeometry*>(o)->GetInnerGeometry();
        if (b.geometry)
            b.geometry->GetPropertyNames(b.properties);
    }
    else if ((o = SingleOfKind(selection, VO_KIND_CONSTRAINT)))
    {
        b.type = BIND_CONSTRAINT;
        b.id = ConstraintPosition(w.GetConstrainManager(), o);
        b.constraint = static_cast<TVisibleConstrain*>(o);
        b.constraint->GetDoubleParamNames(b.properties);
    }
    if (!o || b.id < 0)
        return Binding();
    b.name = o->GetName();
    return b;
}

// What a meter follows: the first of these kinds of which exactly one object is
// selected, with its graph object type and its position in its list.
struct MeterTarget
{
    int kind;
    int coordOnSolid;
    int graphType;
    int (*position)(const dynamic_world& w, const TVisibleObject* o);
};

const MeterTarget kMeterTargets[] = {
    {VO_KIND_SOLID, -1, GRAPH_OBJ_SOLID,
     [](const dynamic_world& w, const TVisibleObject* o) { return SolidPosition(w.GetSolidManager(), o); }},
    {VO_KIND_COORD, 1, GRAPH_OBJ_SOLID_COORD,
     [](const dynamic_world& w, const TVisibleObject* o) { return CoordPosition(w.GetSolidManager(), o); }},
    {VO_KIND_GEOMETRY, -1, GRAPH_OBJ_GEOMETRY,
     [](const dynamic_world& w, const TVisibleObject* o) { return GeometryPosition(w.GetGeometryManager(), o); }},
    {VO_KIND_COORD, 0, GRAPH_OBJ_GEOMETRY_COORD,
     [](const dynamic_world& w, const TVisibleObject* o) { return CoordPosition(w.GetGeometryManager(), o); }},
    {VO_KIND_CONSTRAINT, -1, GRAPH_OBJ_CONSTRAINT,
     [](const dynamic_world& w, const TVisibleObject* o) { return ConstraintPosition(w.GetConstrainManager(), o); }},
};

// The chosen property; -1 when there is none to choose or the choice was cancelled.
// Without a chooser the first property is taken.
int ChooseProperty(const Binding& b, dynamic_world::ParameterChooser* chooser, const wxString& prompt)
{
    if (b.properties.empty())
        return -1;
    if (!chooser)
        return 0;
    const int k = chooser->Choose(wxGetTranslation("Control List"), prompt, b.properties);
    return k >= 0 && k < static_cast<int>(b.properties.size()) ? k : -1;
}

// The binding of a new window: none while the model runs; else the selection's, brought
// up to date, and the property of it the chooser picks, asked with `prompt`; false when
// nothing bindable is selected or no property was picked.
bool ChooseBinding(dynamic_world& w, const std::vector<TVisibleObject*>& selection, bool takeGeometry,
                   dynamic_world::ParameterChooser* chooser, const char* prompt, Binding& b, int& property)
{
    if (w.IsRunning())
        return false;
    w.UpdateSelection();
    b = FindBinding(w, selection, takeGeometry);
    if (b.type == BIND_NONE)
        return false;
    property = ChooseProperty(b, chooser, wxGetTranslation(prompt));
    return property >= 0;
}

// A new window record bound to the property chosen as ChooseBinding chooses, with the
// property's value now in `start` (when given); null when none was chosen.
template <class Record>
Record* NewBoundRecord(dynamic_world& w, const std::vector<TVisibleObject*>& selection, bool takeGeometry,
                       dynamic_world::ParameterChooser* chooser, const char* prompt, double* start)
{
    Binding b;
    int property = 0;
    if (!ChooseBinding(w, selection, takeGeometry, chooser, prompt, b, property))
        return nullptr;
    if (start)
        *start = b.ValueOf(property);
    auto* record = new Record();
    b.Bind(record, property);
    return record;
}
} // namespace

bool dynamic_world::CanControlSelectedConstraint()
{
    UpdateSelection();
    TVisibleObject* c = SingleOfKind(m_selection, VO_KIND_CONSTRAINT);
    if (!c)
        return false;
    wxArrayString names;
    return static_cast<TVisibleConstrain*>(c)->GetDoubleParamNames(names) > 0 && !names.empty();
}

TGraphRecord* dynamic_world::AddMeterGraph(int code)
{
    if (code < 0 || code > kGenericMeter || IsRunning())
        return nullptr;
    UpdateSelection();
    wxString caption = wxGetTranslation(kMeterCaptions[code]);
    int type = 0;
    int id = 0;
    if (code != kGenericMeter)
    {
        TVisibleObject* o = nullptr;
        for (const MeterTarget& target : kMeterTargets)
            if ((o = SingleOfKind(m_selection, target.kind, target.coordOnSolid)))
            {
                type = target.graphType;
                id = target.position(*this, o);
                break;
            }
        if (!o || id < 0)
            return nullptr;
        caption += o->GetName();
    }
    auto* graph = new TGraphRecord();
    graph->caption = caption;
    graph->objectId = id;
    graph->objectType = type;
    graph->graphType = 1;
    graph->graphLevel = code;
    if (code == kGenericMeter)
    {
        graph->SetFormulaX("time");
        for (int k = 1; k < 4; ++k)
            graph->channels[k] = false;
    }
    AddWindowRecord(graph);
    // A graph added after a run shows the run at once.
    FillGraphFromRun(graph);
    NoteWindowAdded();
    return graph;
}

void dynamic_world::NoteWindowAdded()
{
    SetModified();
    ClearSelection();
    if (m_frame)
        m_frame->layoutRequest.store(true);
}

TInputRecord* dynamic_world::AddInputWindow(int source, ParameterChooser* chooser)
{
    if (source < -1 || source > 1 || IsRunning())
        return nullptr;
    UpdateSelection();
    const Binding b = FindBinding(*this, m_selection, true);
    int property = 0;
    double start = 0.0;
    if (b.type != BIND_NONE)
    {
        property = ChooseProperty(b, chooser, wxGetTranslation("Select one Control Parameter"));
        if (property < 0)
            return nullptr;
        start = b.ValueOf(property);
    }
    auto* input = new TInputRecord();
    if (b.type != BIND_NONE)
        b.Bind(input, property);
    else
    {
        input->caption = wxGetTranslation("Sand alone Input");
        input->objectType = BIND_NONE;
        input->objectId = -1;
    }
    input->value = start;
    input->raw = start;
    if (source == -1)
        input->SetGeneric(0);
    else
        input->SetSensor(0, source == 1);
    AddWindowRecord(input);
    NoteWindowAdded();
    return input;
}

TSliderRecord* dynamic_world::AddSliderWindow(ParameterChooser* chooser)
{
    double start = 0.0;
    auto* slider = NewBoundRecord<TSliderRecord>(*this, m_selection, true, chooser, "Select one Control Parameter", &start);
    if (!slider)
        return nullptr;
    const double w = start != 0.0 ? std::fabs(start) : 1.0;
    slider->SetRange(start, start - w, start + w);
    AddWindowRecord(slider);
    NoteWindowAdded();
    return slider;
}

TTableRecord* dynamic_world::AddTableWindow(ParameterChooser* chooser)
{
    // Solids 1 and constraints 2 share the table's codes.
    auto* table = NewBoundRecord<TTableRecord>(*this, m_selection, false, chooser, "Select one Parameter", nullptr);
    if (!table)
        return nullptr;
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        AddWindowRecord(table);
        table->InitFirstRow();
        table->SyncRowsFromCells();
    }
    NoteWindowAdded();
    return table;
}

TSwitchRecord* dynamic_world::AddSwitchWindow()
{
    if (IsRunning())
        return nullptr;
    UpdateSelection();
    TVisibleObject* c = SingleOfKind(m_selection, VO_KIND_CONSTRAINT);
    const int index = c ? ConstraintPosition(m_constraints, c) : -1;
    if (index < 0)
        return nullptr;
    auto* sw = new TSwitchRecord();
    sw->caption = c->GetName();
    {
        std::lock_guard<DataMutex> lock(m_dataMutex);
        AddWindowRecord(sw);
        sw->SetConstraint(index);
    }
    NoteWindowAdded();
    return sw;
}

TTextRecord* dynamic_world::AddTextWindow()
{
    if (!m_frame || IsRunning())
        return nullptr;
    auto* text = new TTextRecord();
    {
        // The pane name is taken first and the title counts from the next number: the
        // first text window is "TEXT_POSITION 0" titled "Text 1".
        std::lock_guard<DataMutex> lock(m_dataMutex);
        text->paneName = m_windows->MakePaneName(WINDOW_TEXT, true);
        long number = 0;
        text->paneName.AfterFirst(' ').ToCLong(&number);
        text->caption = wxString::Format("Text %ld", number + 1);
        AddWindowRecord(text);
    }
    NoteWindowAdded();
    return text;
}
