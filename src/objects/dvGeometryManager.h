// TGeometryManager: the kinematic geometry list of the world. It owns its entries
// (TVisibleGeometry, each holding one driven geometry: TUserGeometry or a subclass)
// and one drawn frame (TVisibleCoord) per coord of every geometry, in geometry order.
// It reads and writes the GEOMETRIES node, steps every geometry at each engine step,
// puts them at recorded frames for replay and seek, resets, selects and draws them.
//
// It is also where the live inputs are switched and polled: the kinematics OSC client
// runs while a geometry of motion source 3 exists and the VRPN kinematics tracker while
// one of motion source 4 does (decided at every addition and reset); each is serviced
// at most once per step, right before the first geometry that depends on it.
//
// Ids: AddGeometry gives the inner geometry the list size, ToFile the list index;
// removals do not renumber ids. Null entries are skipped by every loop. No lock: the
// world stops the run before the GUI edits; Update runs on the thread that steps.
#pragma once

#include <vector>

#include <wx/string.h>

#include "GLCanvas/dvVisibleCoordIndex.h"
#include "platform/xml_node.h"

class TVisibleGeometry;
class TVisibleCoord;
class TCoord;
class TUserGeometry;
class TGeometry;
class t_quaternion;
class wxGauge;

class TGeometryManager
{
public:
    TGeometryManager();
    TGeometryManager(const TGeometryManager&) = delete;
    TGeometryManager& operator=(const TGeometryManager&) = delete;
    // Closes the VRPN kinematics tracker when this list opened it, then deletes all.
    virtual ~TGeometryManager();

    // --- list ---
    int GetCount() const;
    // Takes ownership; id := list size; coords rebuilt, live inputs switched, indices
    // renumbered. Returns the new index, -1 for null.
    int AddGeometry(TVisibleGeometry* geometry);
    // Removes and deletes it (nothing when absent); the live inputs stay until the next reset.
    void RemoveGeometry(TVisibleGeometry* geometry);
    void DeleteAllGeometries();
    // Removes the coord from the first geometry that owns it; coords rebuilt.
    void DeleteCoord(TCoord* coord);
    void RenumberGeometries();

    // --- lookup ---
    // Entry i; null out of range. GetObject is the name the constraints use.
    TVisibleGeometry* GetGeometry(int index) const;
    TVisibleGeometry* GetObject(int index) const { return GetGeometry(index); }
    TVisibleGeometry* GetGeometryById(int id) const;
    int GetGeometryIndexById(int id) const;
    int GetGeometryIndex(const TVisibleGeometry* geometry) const;
    int GetIndexOfUserGeometry(const TGeometry* inner) const;
    TVisibleGeometry* GetGround() const;
    // Mean position of the selected geometries (all when none is selected), averaged
    // with that of the selected coords; `selected` becomes true when anything is.
    void GetCenter(double& x, double& y, double& z, bool& selected) const;

    // --- coords ---
    void RebuildCoordList();
    void DeleteAllCoords();
    int GetCoordCount() const;
    TVisibleCoord* GetCoord(int index) const;
    // The drawn frame that wraps that very coord; null for none.
    TVisibleCoord* FindCoord(const TCoord* coord) const;
    // The drawn frame of the geometry's coord with id n, 0 <= n < its coord count.
    TVisibleCoord* GetCoordOfGeometry(const TVisibleGeometry* geometry, int n) const;
    TVisibleCoord* GetGeometryCoord(int index, int n) const;
    // A new coord at the geometry's origin (axis length 0.05); its drawn frame.
    TVisibleCoord* AddCoordToGeometry(TVisibleGeometry* geometry);

    // --- selection and visibility ---
    int GetSelectedGeometryCount() const;
    int GetSelectedCoordCount() const;
    int GetMaxSelectionOrder() const;
    void SelectGeometryById(int id, int order);
    void UnselectAll();
    TVisibleGeometry* GetSelectedGeometry(int order) const;
    TVisibleCoord* GetSelectedCoord(int order) const;
    int GetHiddenCount() const;
    void ShowAll();
    int DeleteSelected();
    void ClearTreeSelection();
    void UnselectOutsideTree();
    void SetAllVisible(bool visible);
    void HideAll();
    // A copy of the drawn geometry with an inner geometry of the same class; null for null.
    TVisibleGeometry* CloneGeometry(const TVisibleGeometry* geometry) const;

    // --- poses from the editors ---
    // Current and initial position := point, position formulas := its numbers (so they
    // end empty), orientation kept, the pose made the initial state, display updated.
    void MoveGeometryTo(TVisibleGeometry* geometry, const double* point);
    void SetGeometryPosition(TVisibleGeometry* geometry, const double* point);
    void SetGeometryOrientation(TVisibleGeometry* geometry, const t_quaternion& q);
    void SetPositionFormulas(TVisibleGeometry* geometry, const wxString& px, const wxString& py,
                             const wxString& pz);
    void SetRotationFormulas(TVisibleGeometry* geometry, const wxString& rx, const wxString& ry,
                             const wxString& rz);

    // --- per step and run control ---
    void Update(double time, int frame);
    void SetTime(double time, int frame);
    void Reset();
    void ClearTrajectories();
    void UpdateDisplayPoses();
    // Every geometry forgets its engine body.
    void DetachBodies();
    void UpdateLiveInputs();
    // A tracker report (quaternion x, y, z, w), handed to every geometry of motion source 4.
    void OnTrackerReport(int sensor, const double* position, const double* xyzw, double time);
    // The kinematics tracker's device ("device@server"); empty: the `App/vrpn_tracker` setting.
    void SetVrpnTrackerName(const wxString& name) { m_vrpnTrackerName = name; }
    wxString GetVrpnTrackerName() const;
    // A tracker host that only the model file names (not the user's setting) is
    // contacted only once the user agreed for that file.
    void SetModelHostAllowed(bool allowed) { m_modelHostAllowed = allowed; }
    // False when the tracker would be opened on a host the user did not agree to.
    bool MayOpenTracker() const;

    // --- drawing (GUI thread) ---
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
              bool shadowFlag);
    void ReleaseTextures();

    // --- model file ---
    // Reads the GEOMETRIES child of the MODEL node; false when it is missing.
    bool FromFile(XmlNode model, wxGauge* gauge = nullptr);
    // Adds the GEOMETRIES child; false only for a null node.
    bool ToFile(XmlNode model, bool snapshot);

private:
    static TUserGeometry* UserGeometryOf(const TVisibleGeometry* geometry);

    std::vector<TVisibleGeometry*> m_geometries;
    std::vector<TVisibleCoord*> m_coords;
    TVisibleCoordIndex m_coordIndex;
    wxString m_vrpnTrackerName;
    bool m_modelHostAllowed = true;
    bool m_refusalShown = false;
};
