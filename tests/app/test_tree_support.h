// Support of the model-tree and command tests: a main window with a new simulation,
// adding objects through the menu commands, and reading the tree back as labels.
#pragma once

#include "test_frame_fixture.h"

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "MyTree3ModeltemData.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/treectrl.h>

#include <string>
#include <vector>

// The system clipboard's text ("(none)" when it holds none), and setting it.
inline wxString ClipboardText()
{
    wxClipboardLocker open;
    wxTextDataObject data;
    return !!open && wxTheClipboard->GetData(data) ? data.GetText() : wxString("(none)");
}

inline void SetClipboardText(const wxString& text)
{
    wxClipboardLocker open;
    if (!!open)
        wxTheClipboard->SetData(new wxTextDataObject(text));
}

class ModelCommandTest : public FrameTest
{
protected:
    // Shape-list positions of the add commands.
    enum
    {
        CUBE = 0,
        BOX = 1,
        CYLINDER = 2,
        SPHERE = 3,
        MESH = 6
    };

    // Exactly these objects selected, in this order.
    void Select(const std::vector<TVisibleObject*>& objects)
    {
        world->ClearSelection();
        int order = 1;
        for (TVisibleObject* o : objects)
            o->SetSelectionOrder(order++);
        world->UpdateSelection();
    }

    dynamic_world* OpenNew()
    {
        MakeFrame();
        EXPECT_TRUE(frame->OpenSimulation(wxString(), 1, false));
        world = frame->GetCurrentWorld();
        return world;
    }

    void TearDown() override
    {
        if (frame && frame->GetCurrentWorld())
        {
            frame->GetCurrentWorld()->Stop();
            prompter.boxAnswers = {wxNO, wxNO};
            frame->CloseSimulation();
        }
        FrameTest::TearDown();
    }

    void AddSolid(int position)
    {
        prompter.choiceAnswers = {position};
        Command(ID_ADD_SOLID);
    }
    void AddGeometry(int position)
    {
        prompter.choiceAnswers = {position};
        Command(ID_ADD_GEOMETRY);
    }

    int Solids() const { return world->GetSolidManager()->GetCount(); }
    int Geometries() const { return world->GetGeometryManager()->GetCount(); }
    int Constraints() const { return world->GetConstrainManager()->GetCount(); }

    // The tree as lines "depth:label", depth-first.
    std::vector<std::string> TreeLines() const
    {
        std::vector<std::string> lines;
        wxTreeCtrl* tree = frame->GetModelTree();
        if (tree->GetRootItem().IsOk())
            Collect(tree, tree->GetRootItem(), 0, lines);
        return lines;
    }

    // The first item with that label, depth-first; invalid when none.
    wxTreeItemId FindItem(const wxString& label) const
    {
        wxTreeCtrl* tree = frame->GetModelTree();
        return tree->GetRootItem().IsOk() ? Find(tree, tree->GetRootItem(), label) : wxTreeItemId();
    }

    // As a click: the item alone selected in the tree.
    void ClickItem(const wxTreeItemId& item)
    {
        ASSERT_TRUE(item.IsOk());
        frame->GetModelTree()->UnselectAll();
        frame->GetModelTree()->SelectItem(item, true);
    }
    // As a control-click: the item added to the tree's selection.
    void CtrlClickItem(const wxTreeItemId& item)
    {
        ASSERT_TRUE(item.IsOk());
        frame->GetModelTree()->SelectItem(item, true);
    }

    std::vector<wxString> SelectedLabels() const
    {
        wxArrayTreeItemIds items;
        frame->GetModelTree()->GetSelections(items);
        std::vector<wxString> labels;
        for (const wxTreeItemId item : items)
            labels.push_back(frame->GetModelTree()->GetItemText(item));
        return labels;
    }

    int OrderOfSolid(int i) const { return world->GetSolidManager()->GetSolid(i)->GetSelectionOrder(); }

    // Runs the idle handler once, as the event loop does.
    void Idle()
    {
        wxIdleEvent idle;
        frame->GetEventHandler()->ProcessEvent(idle);
    }

    dynamic_world* world = nullptr;

private:
public:
    // A folded item makes its children when it is unfolded: what unfolding it asks
    // for first, without unfolding it.
    static void Reveal(wxTreeCtrl* tree, const wxTreeItemId& item)
    {
        wxTreeEvent expanding(wxEVT_TREE_ITEM_EXPANDING, tree, item);
        tree->GetEventHandler()->ProcessEvent(expanding);
    }

private:
    static void Collect(wxTreeCtrl* tree, const wxTreeItemId& item, int depth, std::vector<std::string>& out)
    {
        out.push_back(std::to_string(depth) + ":" + std::string(tree->GetItemText(item).utf8_str()));
        Reveal(tree, item);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie))
            Collect(tree, child, depth + 1, out);
    }
    static wxTreeItemId Find(wxTreeCtrl* tree, const wxTreeItemId& item, const wxString& label)
    {
        if (tree->GetItemText(item) == label)
            return item;
        Reveal(tree, item);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie))
        {
            const wxTreeItemId found = Find(tree, child, label);
            if (found.IsOk())
                return found;
        }
        return wxTreeItemId();
    }
};
