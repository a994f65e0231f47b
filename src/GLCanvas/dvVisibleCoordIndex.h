// TVisibleCoordIndex: a drawn-frame list's lookup by frame (the lists of the solid
// and geometry managers keep one each).
#pragma once

#include <unordered_map>
#include <vector>

class TCoord;
class TVisibleCoord;

// The drawn frame of each frame in a drawn-frame list, so that a lookup by frame
// does not walk the list: the list's owner keeps it with every change of the list.
// Where a frame is drawn twice, the earlier entry answers, as a walk would find it.
class TVisibleCoordIndex
{
public:
    void Rebuild(const std::vector<TVisibleCoord*>& drawn);
    // Adds an entry at the list's end (an earlier one of the same frame stays).
    void Add(TVisibleCoord* drawn);
    // Forgets an entry that leaves the list.
    void Remove(const TVisibleCoord* drawn);
    void Clear() { m_byFrame.clear(); }
    TVisibleCoord* Find(const TCoord* coord) const;

private:
    std::unordered_map<const TCoord*, TVisibleCoord*> m_byFrame;
};
