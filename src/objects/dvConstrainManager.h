// TConstrainManager: the list of a model's joints and constraints. It owns them
// (drawn constraints, TVisibleConstrain), creates them by kind, removes them,
// looks them up, forwards per-step recording and replay, tells which kinds the
// engine offers for one, two or more frames, and reads and writes the model
// file's "CONTRAINTS" node (spelled so: it is the format).
//
// Invariant: every constraint's index equals its position in the list; removing
// one lowers the index of every constraint behind it. Anything bound to a
// constraint by index (instrument windows, expressions, pick names) must follow.
// The list has no lock: the world decides when it may change.
#pragma once

#include <vector>

#include <wx/string.h>

#include "platform/xml_node.h"

class TConstrain;
class TVisibleConstrain;
class TVisibleObject;
class TVisibleCoord;
class TCoord;
class TGeometry;
class TSolidManager;
class TGeometryManager;
class t_dynamics_engine;
class wxGauge;

class TConstrainManager
{
public:
    TConstrainManager();
    // Frees the vector only: the world clears the list (Clear) before deleting it.
    virtual ~TConstrainManager();
    // The error shown for the selection: the selected constraint's, else the largest.
    virtual double GetError();
    // Every constraint forgets its engine joint; returns the count.
    virtual int ReleaseJoints();

    void SetEngine(t_dynamics_engine* engine) { m_engine = engine; }
    t_dynamics_engine* GetEngine() const { return m_engine; }
    int GetCount() const { return static_cast<int>(m_list.size()); }

    // Creating and removing. Kinds 1-12 are joints, 14-32 constraints; others
    // are refused with a line on standard output.
    bool AddConstrain(const std::vector<TCoord*>& coords, int kind, bool move, bool rotate, bool keep);
    bool NewJoint(const std::vector<TCoord*>& coords, int kind, bool move, bool rotate, bool keep);
    bool NewConstraint(const std::vector<TCoord*>& coords, int kind, bool move, bool rotate, bool keep);
    void Add(TVisibleConstrain* constraint);
    void Remove(TConstrain* constraint);
    void RemoveByCoord(const TCoord* coord);
    int RemoveSelected();
    void Clear();

    // Looking up.
    TVisibleConstrain* GetConstrain(int i) const;
    int IndexOf(const TConstrain* constraint) const;
    TVisibleConstrain* FindByIndex(int index) const;
    TVisibleConstrain* FindByCoord(const TCoord* coord) const;
    TVisibleConstrain* FindByCoords(TVisibleCoord* first, TVisibleCoord* second) const;
    TVisibleConstrain* GetSelected(int n) const;
    bool IsAttached(TVisibleObject* object, TConstrain* constraint) const;
    bool HasConstrain(TVisibleObject* object) const;
    bool AreConnected(TGeometry* a, TGeometry* b) const;
    int GetForceAtCoord(const TCoord* coord, double& fx, double& fy, double& fz) const;

    // Selection, visibility and drawing.
    int GetSelectedCount() const;
    int GetMaxSelection() const;
    void Select(int index, int n);
    void ClearSelection();
    void ClearTreeSelection();
    void UnselectNotInTree();
    void ClearMarks();
    int GetHiddenCount() const;
    void ShowAll();
    void HideAll();
    void SetAllVisible(bool visible);
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colour, bool shadow);
    void GetCentre(double& x, double& y, double& z, bool& anySelected) const;

    // Per step, replay and set-up.
    void RecordFrame(double time, int frame);
    void GoToFrame(double time, int frame);
    void ResetData();
    void ReinitAll();
    void ReinitConnected(TVisibleObject* object);
    int DeactivateAll();
    int ClearParams();

    double GetMaxError(int& index) const;

    // Kind codes the engine offers for n frames, ascending; the result is their count.
    int GetJointTypes(std::vector<int>& kinds, int n) const;
    int GetConstraintTypes(std::vector<int>& kinds, int n) const;
    int GetForceTypes(std::vector<int>& kinds, int n) const;
    int GetAllJointTypes(std::vector<int>& kinds) const;
    int GetAllForceTypes(std::vector<int>& kinds) const;

    // Model file. FromFile fails only for missing arguments or a missing
    // CONTRAINTS node; elements that do not give a valid constraint are skipped.
    bool FromFile(const XmlNode& model, TSolidManager* solids, TGeometryManager* geometries,
                  const wxString& prefix);
    // False when a constraint could not be written (the rest are still written),
    // so that a save never reports success over a lost constraint.
    bool ToFile(XmlNode model, const wxString& prefix, bool snapshot);
    bool DataToFile(XmlNode node);
    int DataFromFile(const XmlNode& node, wxGauge* gauge = nullptr);

    int GetLastRecordedFrame() const { return m_lastFrame; }

private:
    bool Create(const std::vector<TCoord*>& coords, int kind, bool move, bool rotate, bool keep);
    void Renumber();

    std::vector<TVisibleConstrain*> m_list;
    t_dynamics_engine* m_engine = nullptr;
    int m_lastFrame = 0;
};
