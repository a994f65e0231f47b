// TGeometryManager: the kinematic geometry list of the world. It owns its entries
// (TVisibleGeometry, each holding one geometry) and the drawn frames of their
// coords. The engine builds one kinematic body per entry and the list moves
// every geometry before each step. The driven kinds and their live inputs (OSC,
// VRPN) come with the driven-geometry subsystem; this is the list they join.
#pragma once

#include <vector>

class TVisibleGeometry;
class TVisibleCoord;
class TCoord;

class TGeometryManager
{
public:
    TGeometryManager();
    TGeometryManager(const TGeometryManager&) = delete;
    TGeometryManager& operator=(const TGeometryManager&) = delete;
    virtual ~TGeometryManager();

    int GetCount() const;
    // Entry i; null out of range.
    TVisibleGeometry* GetGeometry(int index) const;
    TVisibleGeometry* GetGeometryById(int id) const;
    // Takes ownership; the inner geometry's id and the drawn index := position; -1 for null.
    int AddGeometry(TVisibleGeometry* geometry);
    void DeleteAllGeometries();

    // Moves every geometry to its pose for that time and frame, then updates its display pose.
    void Update(double time, int frame);
    // Every geometry forgets its engine body.
    void DetachBodies();

    void RebuildCoordList();
    int GetCoordCount() const;
    TVisibleCoord* GetCoord(int index) const;
    // The drawn frame that wraps that very coord; null for none.
    TVisibleCoord* FindCoord(const TCoord* coord) const;

private:
    void DeleteAllCoords();

    std::vector<TVisibleGeometry*> m_geometries;
    std::vector<TVisibleCoord*> m_coords;
};
