// TSolidManager: the solid list of one model. It owns the solids (drawn solids
// of every kind, compounds included) and a derived list of drawn frames, one
// TVisibleCoord per TCoord of the solids in solid order. It reads and writes the
// SOLIDS node of the model file and the compound-object files.
//
// Ids: a solid's id is its position. AddSolid gives the new solid its position;
// RenumberSolids and ToFile renumber; ids read from files are replaced when the
// solid is added. RemoveSolid does not renumber (DeleteSelected does).
// The list takes no lock: edits happen while the simulation is stopped.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "GLCanvas/dvVisibleCoordIndex.h"
#include "platform/xml_node.h"

class TVisibleSolid;
class TVisibleCoord;
class TCompoundShape;
class TCoord;
class wxGauge;

class TSolidManager
{
public:
    TSolidManager();
    TSolidManager(const TSolidManager&) = delete;
    TSolidManager& operator=(const TSolidManager&) = delete;
    virtual ~TSolidManager();

    // --- lookup and ownership ---
    int GetCount() const;
    TVisibleSolid* GetSolid(int index) const;
    TVisibleSolid* GetObject(int index) const;
    TVisibleSolid* GetSolidById(int id) const;
    int GetSolidIndexById(int id) const;
    int GetSolidIndex(const TVisibleSolid* solid) const;
    // Takes ownership; id and drawn index := position; -1 for null.
    int AddSolid(TVisibleSolid* solid);
    // Removes and deletes a solid of the list; a solid that is not in the list is
    // left alone (it is not the list's to delete). Returns whether it was removed.
    bool RemoveSolid(TVisibleSolid* solid);
    int DeleteSelected();
    void DeleteAllSolids();
    void RenumberSolids();
    // A new solid by the copy constructor of the source's kind; null for other kinds.
    TVisibleSolid* CopySolid(const TVisibleSolid* solid) const;
    // Reads the SOLIDS child of the node; the gauge (optional) is pulsed per child.
    bool FromFile(XmlNode node, wxGauge* gauge = nullptr);
    bool ToFile(XmlNode node, bool snapshot);

    // --- selection and marking ---
    void UnselectAll();
    void SelectSolidById(int id, int order);
    int GetSelectedSolidCount() const;
    TVisibleSolid* GetSelectedSolid(int order) const;
    int GetMaxSelectionOrder() const;
    int GetSelectedCoordCount() const;
    TVisibleCoord* GetSelectedCoord(int order) const;
    void GetCenter(double& x, double& y, double& z, bool& hasSelection) const;
    int UnmarkAll();
    int MarkSolidById(int id);
    int ClearTreeSelection();
    int UnselectOutsideTree();

    // --- drawn frames ---
    void RebuildCoordList();
    void DeleteAllCoords();
    TVisibleCoord* AddCoordToSolid(TVisibleSolid* solid);
    void DeleteCoord(TCoord* coord);
    int GetCoordCount() const;
    TVisibleCoord* GetCoord(int index) const;
    // The drawn frame of the solid's coord with id n; null when there is none.
    TVisibleCoord* GetCoordOfSolid(TVisibleSolid* solid, int n) const;
    TVisibleCoord* GetSolidCoord(int index, int n) const;
    TVisibleCoord* FindCoord(const TCoord* coord) const;
    void SelectCoordOfSolid(TVisibleSolid* solid, int n, int order);
    void SelectCoord(TVisibleCoord* coord, int order);

    // --- loops over all solids ---
    void Reset();
    void ClearTrajectories();
    int SetSaveTrajectories(bool on);
    void DetachBodies();
    void UpdateDisplayPoses();
    void SetInitialConditions();
    void ClearInitialVelocities();
    void SetTime(double time, int frame);
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
              bool shadowFlag);
    void ReleaseTextures();
    int GetHiddenCount() const;
    void ShowAll();
    int HideAll();
    int SetAllVisible(bool visible);
    bool SaveStateData(XmlNode node);
    int LoadStateData(XmlNode node, wxGauge* gauge = nullptr);
    int GetStateFrameCount() const { return m_stateFrameCount; }

    // --- compound-object files (".oml") ---
    bool ExportCompoundObject(TVisibleSolid* solid, const wxString& path);
    // A new compound owned by the caller, or null (the reason is logged).
    TCompoundShape* ImportCompoundObject(const wxString& path);

private:
    // True when m_coords holds exactly one drawn frame per frame of the solids, in
    // order, as of m_syncClock (TGeometry::GetFrameEditClock), and m_listed tells,
    // per solid then listed, its frame edit count and drawn frame count.
    void MarkCoordsInSync(std::uint64_t clock);
    // Brings a list in sync up to date by redoing only the drawn frames of the last
    // solids, when the clock shows that no earlier solid's frames changed since:
    // adding solids one by one, or building a chain whose each link adds frames to
    // the one before, stays linear. False when the whole list must be rebuilt.
    bool SyncTail();
    void RebuildAllCoords();
    // Erases the solids from the list (not deleting them) with one rebuild of the frames.
    void EraseSolids(const std::vector<TVisibleSolid*>& gone);

    struct ListedFrames
    {
        std::uint64_t edits;
        size_t drawn;
    };

    std::vector<TVisibleSolid*> m_solids;
    std::vector<TVisibleCoord*> m_coords;
    TVisibleCoordIndex m_coordIndex;
    std::vector<ListedFrames> m_listed;
    int m_stateFrameCount;
    bool m_coordsInSync = true;
    std::uint64_t m_syncClock = 0;
};
