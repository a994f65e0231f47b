// The plain records behind the instrument windows (graph, slider, table, switch,
// text and input windows). Each step reads and writes these, never a window: the
// simulation thread records graph samples, applies table and switch rows and
// writes input values into the bound model value; a window draws from its record
// under the world's data mutex. The registry that owns them is the world's
// (dyna_system/world_windows.h).
//
// The window classes of the instrument subsystem complete these records (their
// drawing options, channels, formulas). Until then a record keeps the element it
// was read from and writes it back unchanged, so no saved setting is lost.
#pragma once

#include <utility>
#include <vector>

#include <wx/string.h>

#include "platform/xml_node.h"

class dynamic_world;

enum dvWindowKind
{
    WINDOW_GRAPH = 0,
    WINDOW_SLIDER,
    WINDOW_TABLE,
    WINDOW_SWITCH,
    WINDOW_TEXT,
    WINDOW_INPUT,
    WINDOW_KIND_COUNT
};

// Group element, child element and pane-name format of each kind, in file order.
const char* GetWindowGroupTag(dvWindowKind kind);
const char* GetWindowChildTag(dvWindowKind kind);
const char* GetWindowPaneFormat(dvWindowKind kind);

class TInstrumentRecord
{
public:
    explicit TInstrumentRecord(dvWindowKind kind);
    virtual ~TInstrumentRecord();

    dvWindowKind GetKind() const { return m_kind; }

    // The element of the model file; "NAME" is the pane name the caller passes.
    virtual bool ToFile(XmlNode node, const wxString& paneName) const;
    // False when the element is missing or names a negative own id.
    virtual bool FromFile(const XmlNode& node);

    int id = -1;          // the window's own id (ID, INPUT_ID, ...)
    wxString paneName;    // unique pane name of its class
    wxString caption;
    int objectType = 0;   // binding: kind code of the window class
    int objectId = -1;
    int property = 0;     // bound property index (or constraint parameter)
    bool visible = true;

protected:
    // Keys of the binding, named as each window class names them.
    virtual const char* IdKey() const { return "ID"; }
    virtual const char* ObjectIdKey() const { return "OBJ_ID"; }
    virtual const char* ObjectTypeKey() const { return "OBJ_TYPE"; }

private:
    dvWindowKind m_kind;
    XmlNode m_saved; // the element read; written back with the binding refreshed
};

// A graph: one sample per tick, kept only for increasing time.
class TGraphRecord : public TInstrumentRecord
{
public:
    TGraphRecord() : TInstrumentRecord(WINDOW_GRAPH) {}
    // Records one sample when the time is later than the last one; false otherwise.
    bool RecordStep(double time, int frame);
    void Reset();
    void SetCursorTime(double time) { cursorTime = time; }
    int GetSampleCount() const { return static_cast<int>(samples.size()); }

    std::vector<std::pair<double, int>> samples; // time, frame
    double cursorTime = -1.0;
    int graphType = 0;
    int graphLevel = 0;
    wxString formulaX;
    bool channels[3] = {true, true, true};
};

// An input: value = raw value x scale + offset, written into the bound value while
// the world runs. Source -1 generic (set from outside), 0 VRPN analog, 1 OSC analog.
class TInputRecord : public TInstrumentRecord
{
public:
    TInputRecord() : TInstrumentRecord(WINDOW_INPUT) {}
    // Reads the source (raw value) and writes the bound value while running.
    void Update(dynamic_world* world, bool running);

    int source = -1;
    int channel = 0;
    double raw = 0.0;
    double scale = 1.0;
    double offset = 0.0;
    double value = 0.0;

protected:
    const char* IdKey() const override { return "INPUT_ID"; }
    const char* ObjectIdKey() const override { return "INPUT_OBJECT_ID"; }
    const char* ObjectTypeKey() const override { return "INPUT_OBJECT_TYPE"; }
};

class TSliderRecord : public TInstrumentRecord
{
public:
    TSliderRecord() : TInstrumentRecord(WINDOW_SLIDER) {}
    // An empty range becomes min - 0.5 .. max + 0.5; then the value is set.
    void SetRange(double v, double lo, double hi);

    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
};

// A table: rows of (time, value); the value at a time is the last row not after it.
class TTableRecord : public TInstrumentRecord
{
public:
    TTableRecord() : TInstrumentRecord(WINDOW_TABLE) {}
    // Writes the value at the time into the bound property when it changed.
    void Update(dynamic_world* world, double time, bool replaying);

    std::vector<std::pair<double, double>> rows;
    double lastValue = 0.0;
    bool hasLast = false;
};

// A switch table: rows of times; the last row whose time is not after the time is current.
class TSwitchRecord : public TInstrumentRecord
{
public:
    TSwitchRecord() : TInstrumentRecord(WINDOW_SWITCH) {}
    void Update(double time, bool replaying);

    std::vector<double> rowTimes;
    int currentRow = -1;
};

class TTextRecord : public TInstrumentRecord
{
public:
    TTextRecord() : TInstrumentRecord(WINDOW_TEXT) {}
    wxString GetCaption() const { return caption; }
};

// A new record of the kind.
TInstrumentRecord* NewInstrumentRecord(dvWindowKind kind);

// Writes a value into the bound property: type 1 solid, 2 constraint, 3 geometry
// (input and slider codes). False when the object does not resolve.
bool SetBoundValue(dynamic_world* world, int type, int id, int property, double value);
