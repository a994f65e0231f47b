// The lookups and loops that the model's owned lists (solids, geometries, drawn
// frames, constraints, IK chains) share, so that a mend to one of them lands once.
// Every helper skips null entries: a list that holds none behaves as a plain loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "objects/dvNodeIO.h"

namespace object_list
{
// Entry i; null out of range.
template <class T>
T* At(const std::vector<T*>& list, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    return list[static_cast<size_t>(index)];
}

// Position of the entry, compared as a U (a base of T); -1 for null or absent.
template <class T, class U>
int IndexOf(const std::vector<T*>& list, const U* item)
{
    if (!item)
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && static_cast<const U*>(list[i]) == item)
            return static_cast<int>(i);
    return -1;
}

// The first entry the predicate accepts; null for none.
template <class T, class Pred>
T* FindIf(const std::vector<T*>& list, Pred accepts)
{
    for (T* item : list)
        if (item && accepts(item))
            return item;
    return nullptr;
}

template <class T>
void DeleteAll(std::vector<T*>& list)
{
    for (T* item : list)
        delete item;
    list.clear();
}

template <class T, class Pred>
int CountIf(const std::vector<T*>& list, Pred accepts)
{
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&accepts](const T* item) { return item && accepts(item); }));
}

template <class T>
int CountSelected(const std::vector<T*>& list)
{
    return CountIf(list, [](const T* item) { return item->GetSelectionOrder() > 0; });
}

template <class T>
int CountHidden(const std::vector<T*>& list)
{
    return CountIf(list, [](const T* item) { return !item->IsVisible(); });
}

// The entry selected in that order; null for none.
template <class T>
T* WithSelectionOrder(const std::vector<T*>& list, int order)
{
    return FindIf(list, [order](const T* item) { return item->GetSelectionOrder() == order; });
}

// The largest selection order in the list, at least `floor`.
template <class T>
int MaxSelectionOrder(const std::vector<T*>& list, int floor = 0)
{
    for (const T* item : list)
        if (item)
            floor = std::max(floor, item->GetSelectionOrder());
    return floor;
}

template <class T>
void SetSelectionOrder(const std::vector<T*>& list, int order)
{
    for (T* item : list)
        if (item)
            item->SetSelectionOrder(order);
}

template <class T>
void SetVisible(const std::vector<T*>& list, bool visible)
{
    for (T* item : list)
        if (item)
            item->SetVisible(visible);
}

template <class T>
void ClearTreeSelection(const std::vector<T*>& list)
{
    for (T* item : list)
        if (item)
            item->SetTreeSelected(false);
}

// Entries not selected in the model tree lose their selection.
template <class T>
void UnselectOutsideTree(const std::vector<T*>& list)
{
    for (T* item : list)
        if (item && !item->IsTreeSelected())
            item->SetSelectionOrder(-1);
}

// Sums the global positions of the selected drawn frames into sum; returns how many.
template <class T>
int SumSelectedFramePositions(const std::vector<T*>& frames, double* sum)
{
    int n = 0;
    for (const T* f : frames)
    {
        if (!f || f->GetSelectionOrder() <= 0 || !f->GetCoord())
            continue;
        double p[3];
        f->GetCoord()->GetGlobalPosition(p[0], p[1], p[2]);
        for (int k = 0; k < 3; ++k)
            sum[k] += p[k];
        ++n;
    }
    return n;
}
// A new frame at the object's origin, added to the list's drawn frames; its drawn
// frame, null for no object.
template <class List, class Object>
auto AddFrameAtOrigin(List& list, Object* object) -> decltype(list.FindCoord(nullptr))
{
    if (!object)
        return nullptr;
    const double origin[3] = {0.0, 0.0, 0.0};
    const int id = object->AddNewCoord(origin, nullptr);
    list.RebuildCoordList();
    return list.FindCoord(object->GetCoordById(id));
}

// The list's node (SOLIDS, GEOMETRIES) under the parent, with its counts.
inline XmlNode AddListNode(XmlNode& parent, const char* name, int count, int frameCount)
{
    XmlNode node = parent.AddChild(name);
    WriteIntAttr(node, "NUMBER", count);
    WriteIntAttr(node, "NUM_COORDS", frameCount);
    return node;
}

// The drawn frames as COORD children of the list's node, each indexed by its place.
template <class T>
void WriteFrames(const std::vector<T*>& frames, XmlNode& node, bool snapshot)
{
    for (size_t j = 0; j < frames.size(); ++j)
        if (T* f = frames[j])
        {
            XmlNode child = node.AddChild("COORD");
            f->SetIndex(static_cast<int>(j));
            f->ToFile(child, snapshot);
        }
}
} // namespace object_list
