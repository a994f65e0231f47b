// MyTree3ModeltemData: what one item of the model tree stands for. The tree is
// rebuilt whole after every change of the model, so an item never outlives the
// objects it names for long; lookups go through (kind, index, sub-index) and the
// world's lists, never through pointers, so a stale item resolves to nothing.
#pragma once

#include <wx/treebase.h>

// Kind codes of the items (the only ones in use).
enum ModelTreeItemKind
{
    TREE_KIND_SOLID = 0,             // index: solid id
    TREE_KIND_GEOMETRY = 1,          // index: geometry id
    TREE_KIND_SOLID_COORD = 2,       // index: owner solid id, sub-index: frame id
    TREE_KIND_GEOMETRY_COORD = 3,    // index: owner geometry id, sub-index: frame id
    TREE_KIND_CONSTRAINT = 4,        // index: constraint index
    TREE_KIND_IK = 9,                // index: position in the IK list
    TREE_KIND_GRAPH = 11,            // index: pane index
    TREE_KIND_SLIDER = 16,
    TREE_KIND_TABLE = 17,
    TREE_KIND_SWITCH = 18,
    TREE_KIND_COMPOUND_MEMBER = 19,  // index: compound id, sub-index: member position
    TREE_KIND_TEXT = 23,
    TREE_KIND_HEIGHTMAP = 24,        // index: 0
    TREE_KIND_INPUT = 25,
    TREE_KIND_SCRIPT = 26            // index: 0
};

class MyTree3ModeltemData : public wxTreeItemData
{
public:
    MyTree3ModeltemData(const wxString& name, int index, int subIndex, int kind, bool flag)
        : m_index(index), m_subIndex(subIndex), m_kind(kind), m_name(name), m_flag(flag)
    {
    }

    int GetIndex() const { return m_index; }
    int GetSubIndex() const { return m_subIndex; }
    int GetKind() const { return m_kind; }
    const wxString& GetName() const { return m_name; }
    bool GetFlag() const { return m_flag; }

private:
    int m_index;
    int m_subIndex;  // -1 when the kind has no part
    int m_kind;
    wxString m_name;
    bool m_flag;
};
