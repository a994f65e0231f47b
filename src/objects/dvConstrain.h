// TConstrain: one joint or constraint of the model. It joins objects through an
// ordered list of frames (TCoord): the first frame's owner must be a dynamic solid;
// the last frame's owner is the second object; with one frame the constraint acts
// against a fixed world point, the anchor. It keeps the kind (1 to 32), the
// placement options, 32 typed parameters, a condition and an input formula, the
// readouts of the last step with their recorded series, and the engine's handles.
// The drawn constraint (TVisibleConstrain) derives from it and TVisibleObject.
//
// Invariants: the parameter count never exceeds CT_MAX_PARAMS; every parameter
// index is checked against it; frames, objects, the engine and the engine's joint
// are not owned. The constraint has no lock: the simulation thread writes the
// readouts inside a step, the GUI thread edits through the world.
#pragma once

#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "objects/dvConstrainData.h"
#include "platform/xml_node.h"

class TCoord;
class TGeometry;
class TSolid;
class TSolidManager;
class TGeometryManager;
class t_dynamics_engine;
class t_record_store;
namespace mu
{
class Parser;
}

// Kind codes (CT_TYPE). 13 and 18 name no kind.
enum
{
    CT_BALL = 1,
    CT_HINGE = 2,
    CT_FIXED = 3,
    CT_SLIDER = 4,
    CT_PISTON = 5,
    CT_UNIVERSAL = 6,
    CT_HINGE2 = 7,
    CT_PR = 8,
    CT_PU = 9,
    CT_DOUBLE_BALL = 10,
    CT_DOUBLE_HINGE = 11,
    CT_TRANSMISSION = 12,
    CT_LINEAR_SPRING = 14,
    CT_ANGULAR_SPRING = 15,
    CT_ANGULAR_MOTOR = 16,
    CT_LINEAR_MOTOR = 17,
    CT_DISCRETE_LINEAR_SPRING = 19,
    CT_DISCRETE_ANGULAR_SPRING = 20,
    CT_FOLLOWING_FORCE = 21,
    CT_CONSTANT_FORCE = 22,
    CT_FOLLOWING_TORQUE = 23,
    CT_CONSTANT_TORQUE = 24,
    CT_ANGULAR_MOTOR_X = 25,
    CT_ANGULAR_MOTOR_Y = 26,
    CT_ANGULAR_MOTOR_Z = 27,
    CT_LINEAR_MOTOR_X = 28,
    CT_LINEAR_MOTOR_Y = 29,
    CT_LINEAR_MOTOR_Z = 30,
    CT_LINEAR_PID = 31,
    CT_ANGULAR_PID = 32,
    CT_MAX_KIND = 32
};

// Size of every constraint's parameter table.
constexpr int CT_MAX_PARAMS = 32;
// Two frame positions closer than this are taken as already joined.
constexpr double CT_GAP_THRESHOLD = 1e-10;

// Translated display name of a kind; "Unknown" for 13, 18 and codes outside 1..32.
wxString GetConstrainTypeName(int kind);

class TConstrain
{
public:
    // The nine recorded series, row-aligned with TIME.
    enum Series
    {
        SERIES_FX,
        SERIES_FY,
        SERIES_FZ,
        SERIES_TX,
        SERIES_TY,
        SERIES_TZ,
        SERIES_ERROR,
        SERIES_VALUE,
        SERIES_TIME,
        SERIES_COUNT
    };

    explicit TConstrain(t_dynamics_engine* engine);
    // From selected frames: runs the kind's set-up with attach on; its result is IsValid.
    TConstrain(const std::vector<TCoord*>& coords, int kind, int index, bool move, bool rotate,
               bool keep, double value, t_dynamics_engine* engine);
    // From a CONSTRAINT node; the read's result is IsValid.
    TConstrain(TSolidManager* solids, TGeometryManager* geometries, const XmlNode& node,
               const wxString& prefix, t_dynamics_engine* engine);
    virtual ~TConstrain();

    TConstrain(const TConstrain&) = delete;
    TConstrain& operator=(const TConstrain&) = delete;

    // Frames and objects.
    virtual TCoord* GetFirstCoord() const;
    // The last frame when the list holds at least two, else null (the world).
    virtual TCoord* GetLastCoord() const;
    virtual TCoord* GetCoord(int i) const;
    virtual int GetCoordCount() const;
    // Sum of the world distances between consecutive frames; 0 with fewer than two.
    virtual double GetLength() const;
    virtual int GetIndex() const;
    virtual bool HasCoord(const TCoord* coord) const;
    virtual bool IsValid() const;
    // A change of state marks the constraint changed.
    virtual void SetActive(bool active);
    virtual bool IsActive() const;
    virtual bool ReinitIfActive();
    virtual bool Reinit();
    virtual void SetName(const wxString& name);
    // The name, or the kind's display name; then " #" and index + 1 unless left out.
    virtual wxString GetDisplayName(bool withoutIndex = false) const;

    // Readouts of the last step (or of a replayed frame).
    virtual void GetForce(double& x, double& y, double& z) const;
    virtual void GetTorque(double& x, double& y, double& z) const;
    // The force and torque into the published copy, and that into the drawn one
    // (see objects/drawn_copy.h).
    virtual void PublishDrawn();
    virtual void TakeDrawn();
    virtual void SetForce(double x, double y, double z);
    virtual void SetTorque(double x, double y, double z);
    virtual double GetError() const;
    virtual void SetError(double error);
    virtual double GetValue() const;
    virtual void SetValue(double value);

    // Switches: four record switches, the ACTIVE switch (the condition formula may
    // set the active state) and the condition switch (not stored in the file).
    virtual bool GetRecordValue() const;
    virtual bool GetRecordError() const;
    virtual bool GetRecordForce() const;
    virtual bool GetRecordTorque() const;
    virtual bool GetActiveFlag() const;
    virtual bool GetConditionFlag() const;
    virtual void SetRecordForce(bool on);
    virtual void SetRecordTorque(bool on);
    virtual void SetRecordError(bool on);
    virtual void SetRecordValue(bool on);
    virtual void SetActiveFlag(bool on);
    virtual void SetConditionFlag(bool on);

    // Recording and replay of the readouts.
    virtual int GetLastRecord(double& time, double& frame) const;
    virtual void RecordFrame(double time, int frame);
    virtual void ResetState();
    virtual bool GoToFrame(double time, int frame);
    virtual int GetAxisCount() const;
    virtual void SetIndex(int index);

    // Model file: the CONSTRAINT element's keys; prefix is the engine's short name.
    virtual bool ToFile(XmlNode node, const wxString& prefix);
    // Recorded rows under a "C_DATA_<index>" child of the node.
    virtual bool DataToFile(XmlNode node);
    virtual int DataFromFile(const XmlNode& node);
    virtual int GetRecordCount() const;
    // A row found no room within the recording budget since the last reset.
    bool HasRecordFailed() const { return m_recordFailed; }

    // Condition formula (CT_FORMULA) and input formula (CT_INPUT_FORMULA).
    virtual wxString GetFormula() const;
    virtual void SetFormula(const wxString& text);
    virtual bool EvaluateFormulas();
    virtual bool EvaluateCondition();
    virtual bool EvaluateInput();
    virtual wxString GetInputFormula() const;
    virtual bool SetInputFormula(const wxString& text);
    virtual double GetInputValue() const;
    virtual mu::Parser* GetFormulaParser() const;

    // Engine handles, opaque here: only the engine reads them.
    virtual void ReleaseJoint();
    virtual void* GetJoint() const;
    virtual void* GetJointFeedback() const;
    virtual void SetJoint(void* joint, void* feedback, bool ownsFeedback);
    virtual bool IsChanged() const;
    virtual void SetChanged(bool changed);

    // Typed parameters; indices at or beyond GetParamCount reach nothing.
    virtual void* GetParam(int i, int* type = nullptr, bool* vp = nullptr);
    virtual wxString GetParamText(int i, int* type = nullptr) const;
    virtual double GetParamValue(int i, int* type = nullptr) const;
    virtual void SetParam(int i, int type, const void* value, const wxString& name, bool vp);
    virtual constrain_data* GetParams();
    virtual TSolid* GetFirstSolid() const;
    virtual TGeometry* GetSecondObject() const;
    virtual void CopyAnchor(const double* point);
    virtual const double* GetAnchor() const;
    virtual void SetParamCount(int n);
    virtual int GetParamCount() const;
    virtual void ClearParams();
    virtual bool IsJoint() const;
    // Free list of joint readouts.
    virtual void AddJointValue(double v);
    virtual bool SetJointValue(int i, double v);
    virtual double GetJointValue(int i) const;
    virtual int GetJointValueCount() const;

    // The DOUBLE parameters, numbered 0, 1, ... among themselves: what panels,
    // sliders, tables and input windows bind to.
    virtual bool SetDoubleParam(double value, int k);
    virtual int GetDoubleParamNames(wxArrayString& names) const;
    virtual int GetDoubleParamIndices(std::vector<int>& indices) const;
    virtual double GetDoubleParam(int k) const;

    // Set-up of the kinds and the initial placement.
    virtual bool Init(int kind, double value, bool attach);
    virtual void MoveObject(const double* offset = nullptr);
    virtual void MoveCoord(const double* offset = nullptr);
    virtual void RotateObject();
    virtual void RotateCoord();
    virtual bool InitJoint(bool attach);
    virtual bool InitConstraint(bool move, bool rotate, bool attach);
    virtual bool InitJointMoveOnly(bool attach);
    virtual bool InitLinearPID(bool attach);
    virtual bool InitLinearSpring(bool attach);
    virtual bool InitAngularSpring(bool attach);
    virtual bool InitAngularPID(bool attach);
    virtual bool InitFollowingForce(bool attach);
    virtual bool InitFollowingTorque(bool attach);
    virtual bool InitConstantForce(bool attach);
    virtual bool InitConstantTorque(bool attach);
    virtual void SetDefaults();
    virtual void InitData();
    virtual void ClearData();

    // Non-virtual.
    int GetType() const { return m_type; }
    void* GetFeedback() const { return GetJointFeedback(); }
    t_dynamics_engine* GetEngine() const { return m_engine; }
    // Reads the CONSTRAINT element (frame list or older first-and-last form),
    // runs the set-up, then restores parameters and formulas.
    bool FromFile(const XmlNode& node, TSolidManager* solids, TGeometryManager* geometries,
                  const wxString& prefix);
    bool LoadC1C2(XmlAttributeReader& in, TSolidManager* solids, TGeometryManager* geometries);
    // Working state of a PID law (I, D, E), kept by the engine layer.
    std::vector<double>& GetControlState() { return m_controlState; }
    // A copy of one recorded series.
    std::vector<double> GetSeries(Series s) const;
    // The room the series hold, counted against the recording budget.
    size_t GetSeriesBytes() const { return m_seriesBytes; }
    // Records the series into the slot of a shared store (rows of SERIES_COUNT values,
    // kSeriesBlockRows a block) from now on; the rows recorded so far move there.
    // False (nothing changed) for another store's shape, a slot outside it or no room.
    bool ShareSeries(const std::shared_ptr<t_record_store>& store, int slot);
    static constexpr int kSeriesBlockRows = 256;
    bool GetMove() const { return m_move; }
    bool GetRotate() const { return m_rotate; }
    bool GetKeep() const { return m_keep; }
    void SetMove(bool on) { m_move = on; }
    void SetRotate(bool on) { m_rotate = on; }
    void SetKeep(bool on) { m_keep = on; }
    // CT_NAME as stored (GetDisplayName falls back to the kind's name).
    wxString GetConstrainName() const { return m_name; }
    bool IsLoading() const { return m_loading; }

protected:
    // For the drawn constraint's from-file constructor, which reads the node itself.
    void SetValidFlag(bool valid) { m_valid = valid; }
    void SetLoading(bool loading) { m_loading = loading; }

private:
    // Time, frame, value, force and torque of a run back to their start.
    void ClearRunState();
    bool ResolveListCoord(XmlAttributeReader& in, int i, TSolidManager* solids,
                          TGeometryManager* geometries);
    // Distance between the first and the last frame, and the angle (degrees)
    // between their world X axes.
    double CurrentDistance() const;
    double CurrentAngle() const;
    void PlaceForRotationThenMove();
    // The last frame's world position and the gap to it from the first (plus offset);
    // false while loading, without both objects, or for a gap within CT_GAP_THRESHOLD.
    bool GapToLastCoord(const double* offset, double* last, double* gap) const;
    // Set-ups shared by the law kinds' pairs, and the reading a pair's set-up starts from.
    double PlaceAndMeasure(bool angular);
    bool InitSpring(bool angular);
    bool InitPID(bool angular);
    bool InitLoad(bool torque, bool following);
    void SetRecordSwitches(bool value, bool force, bool torque, bool error);
    void SetParamDouble(int i, double v, const char* name);
    void SetParamEnum(int i, int v, const char* name);
    void SetParamInputText(int i);

    std::vector<double> m_controlState;
    int m_type = 0;
    int m_index = -1;
    bool m_move = true;
    bool m_rotate = false;
    bool m_keep = false;
    bool m_active = false;
    bool m_valid = false;
    wxString m_name;
    bool m_loading = false;
    double m_lastTime = 0.0;
    double m_lastFrame = 0.0;
    int m_replayFrame = 0;
    double m_replayTime = 0.0;
    double m_error = 0.0;
    bool m_changed = false;
    mu::Parser* m_conditionParser = nullptr;
    mu::Parser* m_inputParser = nullptr;
    // The parser failed to parse or evaluate: it is kept but not evaluated again.
    bool m_conditionFailed = false;
    bool m_inputFailed = false;
    wxString m_formula;
    wxString m_inputFormula;
    void* m_joint = nullptr;
    void* m_feedback = nullptr;
    bool m_ownsFeedback = false;
    constrain_data m_params[CT_MAX_PARAMS];
    int m_paramCount = CT_MAX_PARAMS;
    double m_force[3] = {0.0, 0.0, 0.0};
    double m_torque[3] = {0.0, 0.0, 0.0};
    double m_publishedForce[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // force, torque
    double m_drawnForce[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double m_value = 0.0;
    bool m_recordValue = true;
    bool m_recordForce = true;
    bool m_recordTorque = true;
    bool m_recordError = true;
    bool m_activeFlag = true;
    bool m_conditionFlag = true;
    std::vector<double> m_jointValues;
    // The series as rows of SERIES_COUNT values (entry k of a series is its column of
    // row k; a series whose switch was off for a while is shorter), in blocks of
    // kSeriesBlockRows rows that stay from run to run while recording is on: a step
    // writes one row instead of growing nine arrays. The blocks come from a store of
    // the constraint's own, or from one the constraints of a model share (rows of
    // every constraint side by side: a step's rows are one run of memory).
    std::vector<double*> m_seriesBlocks;  // the first row of each block taken
    std::shared_ptr<t_record_store> m_seriesStore;
    int m_seriesSlot = 0;
    size_t m_seriesStride = SERIES_COUNT;  // doubles from one row to the next in a block
    int m_seriesCount[SERIES_COUNT] = {};
    // The blocks' room, counted against the recording budget of the run.
    size_t m_seriesBytes = 0;
    bool m_recordFailed = false;
    // A block holds the row; false (and the recording failed) when no room. The
    // row of TIME's block is answered here, the rest by TakeSeriesRoom.
    bool SeriesRoom(int row)
    {
        if (!m_recordFailed &&
            static_cast<unsigned>(row - m_seriesBlockFirst) < static_cast<unsigned>(kSeriesBlockRows))
            return true;
        return TakeSeriesRoom(row);
    }
    bool TakeSeriesRoom(int row);
    double SeriesAt(int s, int row) const
    {
        return m_seriesBlocks[static_cast<size_t>(row / kSeriesBlockRows)]
                             [static_cast<size_t>(row % kSeriesBlockRows) * m_seriesStride + static_cast<size_t>(s)];
    }
    // Appends to a series that has room (SeriesRoom of its next row).
    // Inlined: a step appends nine values a constraint.
    [[gnu::always_inline]] void AppendSeries(int s, double v)
    {
        const int row = m_seriesCount[s]++;
        const unsigned offset = static_cast<unsigned>(row - m_seriesBlockFirst);
        if (offset < static_cast<unsigned>(kSeriesBlockRows))
            m_seriesBlock[offset * m_seriesStride + static_cast<unsigned>(s)] = v;
        else
            m_seriesBlocks[static_cast<size_t>(row / kSeriesBlockRows)]
                          [static_cast<size_t>(row % kSeriesBlockRows) * m_seriesStride + static_cast<size_t>(s)] = v;
    }
    // The block of TIME's next row, kept beside the counts: a step's row is written
    // without a look into the block list.
    double* m_seriesBlock = nullptr;
    int m_seriesBlockFirst = -kSeriesBlockRows;
    // Gives the blocks and their room back.
    void ReleaseSeries();
    std::vector<TCoord*> m_coords;
    double m_anchor[3] = {0.0, 0.0, 0.0};
    t_dynamics_engine* m_engine = nullptr;
    double m_inputValue = 0.0;
};
