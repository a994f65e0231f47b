// The plain records behind the instrument windows (graph, slider, table, switch,
// text and input windows). Each step reads and writes these, never a window: the
// simulation thread records graph samples, applies table and switch rows, applies
// queued slider values and writes input values into the bound model value; a
// window draws from its record and edits it under the world's data mutex. The
// registry that owns them is the world's (dyna_system/world_windows.h).
//
// Every record reads and writes its own model-file element (FromFile / ToFile):
// numbers with the locale-independent routines, keys as the file names them.
// Records carry a serial number, unique for the process, by which a window finds
// its record again and learns that it is gone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "platform/xml_node.h"

class dynamic_world;
class TVisibleObject;
class TGeometry;
class TConstrain;
struct OscAnalogSensor;
struct VrpnAnalogSensor;
namespace mu
{
class Parser;
}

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

// Pane names "GRAPH_POSITION %d" ... with one process-wide counter per kind that
// starts at 0 and is never reset. Make formats the name with the counter and
// advances it when asked; Read takes the number after the first blank of a name
// with the kind's prefix and raises the counter above it, so new names never
// repeat loaded ones. Read is true when a number was read.
wxString MakeInstrumentPaneName(dvWindowKind kind, bool advance);
bool ReadInstrumentPaneName(dvWindowKind kind, const wxString& name);
int GetInstrumentPaneCounter(dvWindowKind kind);
inline wxString MakeGraphPaneName(bool advance) { return MakeInstrumentPaneName(WINDOW_GRAPH, advance); }
inline wxString MakeSliderPaneName(bool advance) { return MakeInstrumentPaneName(WINDOW_SLIDER, advance); }
inline wxString MakeTablePaneName(bool advance) { return MakeInstrumentPaneName(WINDOW_TABLE, advance); }
inline wxString MakeSwitchPaneName(bool advance) { return MakeInstrumentPaneName(WINDOW_SWITCH, advance); }
inline wxString MakeTextPaneName(bool advance) { return MakeInstrumentPaneName(WINDOW_TEXT, advance); }
inline wxString MakeInputPaneName(bool advance) { return MakeInstrumentPaneName(WINDOW_INPUT, advance); }
inline bool ReadGraphPaneName(const wxString& n) { return ReadInstrumentPaneName(WINDOW_GRAPH, n); }
inline bool ReadSliderPaneName(const wxString& n) { return ReadInstrumentPaneName(WINDOW_SLIDER, n); }
inline bool ReadTablePaneName(const wxString& n) { return ReadInstrumentPaneName(WINDOW_TABLE, n); }
inline bool ReadSwitchPaneName(const wxString& n) { return ReadInstrumentPaneName(WINDOW_SWITCH, n); }
inline bool ReadTextPaneName(const wxString& n) { return ReadInstrumentPaneName(WINDOW_TEXT, n); }
inline bool ReadInputPaneName(const wxString& n) { return ReadInstrumentPaneName(WINDOW_INPUT, n); }

// A colour as the records keep it (0-255 components), free of any GUI object.
struct dvRGB
{
    int r = 255;
    int g = 255;
    int b = 255;
    bool operator==(const dvRGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

class TInstrumentRecord
{
public:
    explicit TInstrumentRecord(dvWindowKind kind);
    virtual ~TInstrumentRecord();
    TInstrumentRecord(const TInstrumentRecord&) = delete;
    TInstrumentRecord& operator=(const TInstrumentRecord&) = delete;

    dvWindowKind GetKind() const { return m_kind; }
    uint64_t GetSerial() const { return m_serial; }

    // The world whose lists the binding names; set when the world takes the record.
    virtual void SetWorld(dynamic_world* world) { m_world = world; }
    dynamic_world* GetWorld() const { return m_world; }

    // Fills the element (nothing and false without one); the pane name is the caller's.
    virtual bool ToFile(XmlNode node, const wxString& paneName) const = 0;
    // Reads the element; false for a missing element or one the kind refuses.
    virtual bool FromFile(const XmlNode& node) = 0;

    // Title, followed by " - " and the bound property's name when there is one.
    virtual wxString GetCaption() const;
    // The title a caption text names: the text without the " - " and property name
    // that GetCaption adds, so that storing an edited caption does not repeat them.
    wxString TitleFromCaption(const wxString& text) const;
    // The drawn object the window is bound to, none when unbound; by default the
    // object kinds are those of GetBoundDrawnObject.
    virtual TVisibleObject* GetBoundObject() const;

    int id = -1;          // the window's own id (ID, SLIDER_ID, INPUT_ID, ...)
    wxString paneName;    // unique pane name of its class
    wxString caption;     // the title
    wxString paramName;   // display name of the bound property
    int objectType = 0;   // binding: kind code of the window class
    int objectId = -1;
    int property = 0;     // bound property index (or constraint parameter)
    bool visible = true;

protected:
    dynamic_world* m_world = nullptr;

private:
    dvWindowKind m_kind;
    uint64_t m_serial;
};

// --- graph ---------------------------------------------------------------------------

// Measures up to four channels of one object (or four formulas) once per tick.
// Object kinds: 1 geometry, 2 solid, 3 coord of a geometry, 4 coord of a solid,
// 5 constraint. Quantities 0-10: position, velocity, acceleration, Euler angles,
// quaternion, angular velocity, angular acceleration, force, torque, impulse,
// formulas. Each sample has a time, a frame, an X value and four channel values.
//
// The samples live in chunks that never move once allocated and are only appended
// to: chunk c holds kFirstChunk << c samples, so the storage grows with the samples
// held (a graph that records nothing holds none, one of a few samples one block),
// a long recording has a few dozen chunks and no append copies what was recorded. A reader that must not keep the
// recorder waiting (a paint) takes a Samples view under the world's data mutex, a
// copy of the count and of one shared pointer per chunk, and reads it after letting
// the mutex go: the recorder writes only samples from that count on, and a reset lets
// go of its chunks without freeing those a view still holds.
class TGraphRecord : public TInstrumentRecord
{
public:
    // Extremes of each block of kSummaryBlock samples and where they are, kept by
    // AppendSample, so that a paint of a long recording reads a block that falls into
    // one pixel column at once instead of sample by sample.
    static constexpr int kSummaryBlock = 64;
    // Everything a paint reads of a block, side by side: its first and last time
    // and value, its X range and its extremes.
    struct BlockSummary
    {
        double timeFirst = 0.0, timeLast = 0.0;
        double xLow = 0.0, xHigh = 0.0;
        double first[4] = {0, 0, 0, 0};
        double last[4] = {0, 0, 0, 0};
        double low[4] = {0, 0, 0, 0};
        double high[4] = {0, 0, 0, 0};
        int lowAt[4] = {0, 0, 0, 0};
        int highAt[4] = {0, 0, 0, 0};
    };

    // Chunk sizes: multiples of the summary block, so no block spans two chunks.
    static constexpr int kFirstChunk = kSummaryBlock;
    static constexpr int kMaxChunks = 25; // room for 2^31 - 65 samples
    static int ChunkStart(int c) { return kFirstChunk * ((1 << c) - 1); }
    static int ChunkCapacity(int c) { return kFirstChunk << c; }
    static int ChunkOf(int i) { return 31 - __builtin_clz(static_cast<unsigned>(i / kFirstChunk + 1)); }
    // One chunk's samples, a list per quantity, and the summaries of its blocks.
    struct Chunk
    {
        explicit Chunk(int capacity);
        std::unique_ptr<double[]> time;
        std::unique_ptr<double[]> x;
        std::unique_ptr<double[]> value[4];
        std::unique_ptr<int[]> frame;
        std::unique_ptr<BlockSummary[]> blocks;
    };
    // The samples as they were when the view was taken (see the class comment).
    // Reading needs no lock; a block summary is complete for the blocks below Count().
    class Samples
    {
    public:
        int Count() const { return m_count; }
        // The chunk that holds sample ChunkStart(c) onwards; null past the last sample.
        const Chunk* GetChunk(int c) const { return c >= 0 && c < kMaxChunks ? m_chunks[c].get() : nullptr; }
        double Time(int i) const { return At(i).time[Offset(i)]; }
        double X(int i) const { return At(i).x[Offset(i)]; }
        double Value(int k, int i) const { return At(i).value[k][Offset(i)]; }

    private:
        friend class TGraphRecord;
        const Chunk& At(int i) const { return *m_chunks[ChunkOf(i)]; }
        static int Offset(int i) { return i - ChunkStart(ChunkOf(i)); }
        int m_count = 0;
        std::array<std::shared_ptr<const Chunk>, kMaxChunks> m_chunks;
    };

    TGraphRecord();
    ~TGraphRecord() override;

    // Records one sample when the time is later than the last one; false otherwise.
    bool RecordStep(double time, int frame);
    // What a sample is taken of is there: the bound object (or constraint, or frame)
    // exists, or, for the formula quantity, a formula is set.
    bool HasBinding() const;
    // The step's sample: a graph without a binding records nothing, so it holds no
    // samples (RecordStep otherwise).
    bool RecordTick(double time, int frame);
    // The bytes the sample chunks take.
    size_t GetHeldBytes() const;
    // Appends one sample and updates its block's summary (no range update).
    void AppendSample(double time, int frame, double x, const double* values);
    // Clears the samples and the ranges; names, units, time step and settings stay.
    void Reset();
    void ClearSamples();
    void InitSamples();
    void ComputeRanges();
    void ComputeXRange();
    // Moves the cursor to the sample nearest to t; false when t is outside the recording.
    bool SetCursorTime(double time);
    int FindSample(double time) const;

    // The readers below run under the world's data mutex (or where no recorder runs).
    int GetSampleCount() const { return m_count; }
    // The samples the allocated chunks hold.
    int GetCapacity() const;
    double GetSample(int k, int i) const;
    double GetTime(int i) const;
    double GetX(int i) const;
    int GetFrame(int i) const;
    Samples GetSamples() const;

    // Formula channels: the check is the expression binding's; a text it refuses is
    // never stored.
    static bool IsValidFormula(wxString& text);
    void SetFormulaX(const wxString& text);
    void SetFormulaY(int k, const wxString& text);
    wxString GetFormulaY(int k) const { return k >= 0 && k < 4 ? formulaY[k] : wxString(); }
    bool EvaluateFormulas();

    TVisibleObject* GetBoundObject() const override;
    wxString GetCaption() const override { return caption; }

    // What the data texts read of the record, taken in one short hold of the data mutex:
    // a recording of a million samples takes long to format, and the recorder must not
    // wait for that.
    struct DataSnapshot
    {
        bool useTime = true;
        bool channels[4] = {true, true, true, true};
        wxString names[4];
        wxString caption;
        Samples samples;
    };
    DataSnapshot TakeDataSnapshot() const;

    // Tab-separated text of the shown channels: the clipboard form (numbers as the
    // locale writes them, a last line naming that decimal mark) and the file form
    // ('.' always, a TAB after each title).
    static wxString BuildClipboardText(const DataSnapshot& data);
    static wxString LocaleDecimalMark();
    static wxString BuildExportText(const DataSnapshot& data);
    wxString BuildClipboardText() const { return BuildClipboardText(TakeDataSnapshot()); }
    wxString BuildExportText() const { return BuildExportText(TakeDataSnapshot()); }
    // The file next to the chosen one: its path without extension, "_", the title
    // (path separators replaced) and ".txt".
    static wxString GetExportPath(const wxString& caption, const wxString& chosen);
    wxString GetExportPath(const wxString& chosen) const { return GetExportPath(caption, chosen); }
    // Writes BuildExportText to a temporary file and renames it over the target.
    static bool Export(const DataSnapshot& data, const wxString& chosen, wxString* writtenPath = nullptr);
    bool Export(const wxString& chosen, wxString* writtenPath = nullptr) const
    {
        return Export(TakeDataSnapshot(), chosen, writtenPath);
    }

    bool ToFile(XmlNode node, const wxString& paneName) const override;
    bool FromFile(const XmlNode& node) override;

    // What is measured.
    int graphType = 1;  // 0 "Values", 1 "Curves"
    int graphLevel = 0; // quantity code
    bool channels[4] = {true, true, true, true};
    wxString names[4] = {"X", "Y", "Z", "N"};
    wxString units[4];
    wxString formulaX;
    wxString formulaY[4];

    // Display settings.
    double displayTime = 5.0;
    bool useTime = true;
    bool movingAxis = true;
    bool localScaleY = true;
    int gradX = 5;
    int gradY = 5;
    dvRGB background;
    dvRGB grid{0, 0, 0};
    // Until a window shows the record (or a file sets them), the two colours above
    // wait for the system's window and menu-text colours.
    bool systemColours = true;
    dvRGB curve[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}};
    bool useTransparency = false;
    int alpha = 128;
    double scaleX = 1.0, scaleY = 1.0;
    double offsetXValue = 0.0, offsetTValue = 0.0, offsetYValue = 0.0;
    int offsetX = 0, offsetY = 0;

    // Recorded state.
    double currentValue[4] = {0, 0, 0, 0};
    double minValue[4] = {0, 0, 0, 0};
    double maxValue[4] = {0, 0, 0, 0};
    double overallMin = 0.0, overallMax = 0.0;
    double xMin = 0.0, xMax = 0.0;
    double currentX = 0.0;
    double currentTime = 0.0;
    double lastTime = -1.0;
    int cursor = 0;
    double timeStep = 0.01;

private:
    bool ReadQuantity(double* values) const;
    void SetNamesFromQuantity();
    // The chunk of sample i, which must be below the count.
    const Chunk& ChunkAt(int i) const { return *m_chunks[static_cast<size_t>(ChunkOf(i))]; }

    static mu::Parser& FormulaParser(std::unique_ptr<mu::Parser>& parser);
    // Null until a formula needs them.
    std::unique_ptr<mu::Parser> m_parserX;
    std::unique_ptr<mu::Parser> m_parserY[4];

    int m_count = 0;
    std::array<std::shared_ptr<Chunk>, kMaxChunks> m_chunks;
};

// --- input ---------------------------------------------------------------------------

// An input: value = reading x scale + offset, written into the bound value while
// the world runs. Source kinds: 0 generic (the value is set from outside, by the
// script), 1 VRPN analog, 2 OSC analog. Object kinds: 1 solid, 2 constraint, 3 geometry.
class TInputRecord : public TInstrumentRecord
{
public:
    TInputRecord();
    ~TInputRecord() override;

    // Reads the source and, while running with a bound property, writes the value.
    void Update(dynamic_world* world, bool running);
    bool SetGeneric(int channel);
    // Replaces the source records by one of the kind (OSC or VRPN), starting the
    // shared client when needed.
    bool SetSensor(int channel, bool osc);
    void SetSensorChannel(int n);
    bool HasVrpnSensor() const { return m_vrpn != nullptr; }
    bool HasOscSensor() const { return m_osc != nullptr; }

    bool ToFile(XmlNode node, const wxString& paneName) const override;
    bool FromFile(const XmlNode& node) override;

    int sourceKind = 0;
    int channel = 0;
    double raw = 0.0;
    double scale = 1.0;
    double offset = 0.0;
    double value = 0.0;
    wxString firstName = "Value";

private:
    std::unique_ptr<VrpnAnalogSensor> m_vrpn;
    std::unique_ptr<OscAnalogSensor> m_osc;
};

// --- slider --------------------------------------------------------------------------

// A hand-set value within [minimum, maximum]. A value set from the GUI while the
// world runs is queued and applied at the start of the next step.
// Object kinds: 1 solid, 2 constraint, 3 geometry.
class TSliderRecord : public TInstrumentRecord
{
public:
    TSliderRecord();

    // An empty range becomes min - 0.5 .. max + 0.5; then the value is set.
    void SetRange(double v, double lo, double hi);
    // Stores x when it lies in the range; true when stored.
    bool SetValue(double x);
    bool SetMin(double x);
    bool SetMax(double x);
    int ThumbForValue() const;
    double ValueForThumb(int position) const;

    // Writes the value into the bound property now (the caller keeps the tick out).
    bool ApplyValue(dynamic_world* world);
    // Queues the value for the next step.
    void QueueValue() { pending = true; }
    // At the start of a step: the queued value, once.
    void ApplyPending(dynamic_world* world);
    double ReadBoundValue(dynamic_world* world) const;

    bool ToFile(XmlNode node, const wxString& paneName) const override;
    bool FromFile(const XmlNode& node) override;

    double value = 50.0;
    double minimum = 0.0;
    double maximum = 100.0;
    double range = 100.0;
    dvRGB colour;
    bool pending = false;
};

// --- table ---------------------------------------------------------------------------

// A schedule of (time, value) rows written into the bound property at each step.
// Object kinds: 1 solid, 2 constraint, 4 geometry. `cells` are the grid's texts as
// they are saved; `rows` are their numbers, the copy each step reads.
class TTableRecord : public TInstrumentRecord
{
public:
    TTableRecord();

    // The value at the time (see the file header of the table window).
    double GetValueAtTime(double t);
    // Writes the value at the time into the bound property when it changed (at a
    // reset, time 0, always); a table without rows writes nothing.
    void Update(dynamic_world* world, double time, bool replaying);
    double GetPropertyValue() const;
    // Copies the cells into the row numbers (no cells, no rows).
    void SyncRowsFromCells();
    // Fills the empty cells by extrapolating from the rows above.
    void FillEmptyCells();
    // After the binding is set: the first row becomes (0, current value) when empty.
    void InitFirstRow();
    int GetRowCount() const { return static_cast<int>(cells.size()); }

    bool ToFile(XmlNode node, const wxString& paneName) const override;
    bool FromFile(const XmlNode& node) override;
    TVisibleObject* GetBoundObject() const override;

    std::vector<std::pair<double, double>> rows;
    std::vector<std::array<wxString, 2>> cells;
    wxString labels[2] = {"Time (s)", "Value"};
    bool interpolate = false;
    double lastValue = 0.0; // NaN until a value is written
    int currentRow = -1;
    dvRGB colour;
};

// --- switch --------------------------------------------------------------------------

// A schedule of (time, active, visible) rows for one constraint (objectId is its
// list position); the last row whose time is not after the step's time holds.
class TSwitchRecord : public TInstrumentRecord
{
public:
    TSwitchRecord();

    void Update(double time, bool replaying);
    void ApplyRow(int row);
    // Row `row` from the constraint's current flags and a time continued from above.
    void FillRow(int row);
    void SetRow(int row, double time, bool active, bool visible);
    void SetConstraint(int index);
    int GetRowCount() const { return static_cast<int>(cells.size()); }
    TConstrain* GetConstraint() const;

    bool ToFile(XmlNode node, const wxString& paneName) const override;
    bool FromFile(const XmlNode& node) override;
    TVisibleObject* GetBoundObject() const override;
    wxString GetCaption() const override { return caption; }

    std::vector<std::array<wxString, 3>> cells;
    wxString labels[3] = {"Time (s)", "Active", "Visible"};
    int currentRow = -1;
    int lastRow = -1;
    bool activeReadOnly = false; // the constraint's activity follows its condition formula
    int selectRequest = -1;      // the row the window selects at its next refresh
};

// --- text ----------------------------------------------------------------------------

class TTextRecord : public TInstrumentRecord
{
public:
    TTextRecord();
    wxString GetCaption() const override { return caption; }

    bool ToFile(XmlNode node, const wxString& paneName) const override;
    bool FromFile(const XmlNode& node) override;

    wxString fontDesc;
    wxString text;
    dvRGB colour;
    bool bar = false;
};

// A new record of the kind.
TInstrumentRecord* NewInstrumentRecord(dvWindowKind kind);

// Writes a value into the bound property: type 1 solid, 2 constraint, 3 geometry
// (input and slider codes). The one path of every driver (slider, table, input window,
// and a script through an input window): the object notes the change and the engine
// takes it at the start of the next step. False when the object does not resolve or
// refuses the value.
bool SetBoundValue(dynamic_world* world, int type, int id, int property, double value);
// The bound property's value; 0 when it does not resolve.
double GetBoundValue(dynamic_world* world, int type, int id, int property);
// The bound object's property names (empty when it does not resolve).
int GetBoundPropertyNames(dynamic_world* world, int type, int id, wxArrayString& names);
// The drawn side of the bound object (same codes), none when it does not resolve.
TVisibleObject* GetBoundDrawnObject(dynamic_world* world, int type, int id);
