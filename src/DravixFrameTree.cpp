// Main window: the model tree. After every change of the model the tree's items
// are made again from the current world as a plain list of nodes and the tree is
// brought to match it item by item: unchanged items stay, so an edit of a large
// model touches only the items it changed (a refill would measure every label
// again). Folded items, and groups too large to unfold at first, get their
// children once they are unfolded: a large model's open makes only the items it
// shows. Its selection is derived from the objects' selection orders, and the
// user's selection in the tree is applied back to the world. Deleting from the tree, and the reset of every selection state after
// Undo and Delete, live here too.
#include "DravixFrame.h"

#include "MyTree3ModeltemData.h"
#include "dvAppGlobals.h"
#include "dvPrompter.h"
#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "math/num_text.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvSolidManager.h"
#include "shape/height_map_terrain.h"
#include "utils/InstrumentWindow.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/propgrid/propgrid.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Pictures of the tree's image list.
enum TreeImage
{
    IMG_NONE = -1,
    IMG_ROOT = 1,
    IMG_SOLID_GROUP = 2,
    IMG_SHAPE_BASE = 2,  // + shape kind
    IMG_GEOMETRY = 9,
    IMG_COORD = 10,
    IMG_COMPOUND_IN_GROUP = 10,
    IMG_CONSTRAINT = 11,
    IMG_INPUT_GROUP = 12,
    IMG_HEIGHTMAP = 16,
    IMG_GRAPH = 17,
    IMG_TABLE = 18,
    IMG_SLIDER = 19,
    IMG_SWITCH = 20,
    IMG_TEXT = 25,
    IMG_INPUT = 27,
    IMG_GEOMETRY_GROUP = 21,
    IMG_IK = 26,
    IMG_SCRIPT = 28
};

// Past this many items to delete under one parent, its children are made again.
constexpr size_t kManyItemsToDelete = 64;
// Past this many children, a branch that a fill unfolds is shown folded at first
// and then left as the user leaves it: the tree measures the label of every item
// of an unfolded branch, which for a large model costs more than its load.
constexpr size_t kManyItemsToUnfold = 1000;

const MyTree3ModeltemData* ItemData(const wxTreeCtrl* tree, const wxTreeItemId& item)
{
    return item.IsOk() ? static_cast<const MyTree3ModeltemData*>(tree->GetItemData(item)) : nullptr;
}

// The drawn frame of the geometry's frame with id n, as the geometry list keeps it.
TVisibleCoord* CoordOfGeometry(const TGeometryManager* geometries, const TVisibleGeometry* geometry,
                               int n)
{
    if (!geometries || !geometry || !geometry->GetGeometry())
        return nullptr;
    const TGeometry* inner = geometry->GetGeometry();
    if (n < 0 || n >= inner->GetCoordCount())
        return nullptr;
    const TCoord* coord = inner->GetCoordById(n);
    return coord ? geometries->FindCoord(coord) : nullptr;
}

TVisibleCoord* CoordOfSolid(const TSolidManager* solids, int solidId, int n)
{
    if (!solids)
        return nullptr;
    TVisibleSolid* solid = solids->GetSolidById(solidId);
    return solid ? solids->GetCoordOfSolid(solid, n) : nullptr;
}

TVisibleCoord* CoordOfGeometryId(const TGeometryManager* geometries, int geometryId, int n)
{
    if (!geometries)
        return nullptr;
    return CoordOfGeometry(geometries, geometries->GetGeometryById(geometryId), n);
}

wxString NameWithoutFolder(const wxString& path)
{
    return wxFileName(path).GetName();
}

// "<name> [<n>]" without a formatting pass: a large model's tree makes one per
// object, and the formatter's buffer costs far more than the label.
wxString IndexedLabel(const wxString& name, int n)
{
    wxString label = name;
    label.Append(" [");
    label.Append(IntToString(n));
    label.Append(']');
    return label;
}

// What an item stands for, kept in the node itself: a large model's fill makes one
// per item and most equal what the tree's item holds already.
struct TreeItemFields
{
    TreeItemFields(const wxString& itemName, int itemIndex, int itemSubIndex, int itemKind, bool itemFlag)
        : name(itemName), index(itemIndex), subIndex(itemSubIndex), kind(itemKind), flag(itemFlag)
    {
    }
    bool Matches(const wxString& otherName, int otherIndex, int otherSubIndex, int otherKind, bool otherFlag) const
    {
        return index == otherIndex && subIndex == otherSubIndex && kind == otherKind && flag == otherFlag &&
               name == otherName;
    }
    bool Matches(const TreeItemFields& o) const { return Matches(o.name, o.index, o.subIndex, o.kind, o.flag); }

    wxString name;
    int index;
    int subIndex;
    int kind;
    bool flag;
};

bool SameItemData(const MyTree3ModeltemData* a, const std::optional<TreeItemFields>& b)
{
    if (!a || !b)
        return !a && !b;
    return b->Matches(a->GetName(), a->GetIndex(), a->GetSubIndex(), a->GetKind(), a->GetFlag());
}

// A deque made with its first element: an empty std::deque already holds two blocks,
// and most of a large model's tree nodes are leaves.
template <class T> class LazyDeque
{
public:
    using iterator = typename std::deque<T>::iterator;
    size_t size() const { return m_items ? m_items->size() : 0; }
    T& operator[](size_t i) { return (*m_items)[i]; }
    T& emplace_back()
    {
        if (!m_items)
            m_items = std::make_unique<std::deque<T>>();
        return m_items->emplace_back();
    }
    void resize(size_t n)
    {
        if (n == 0)
            m_items.reset();
        else if (n != size())
        {
            if (!m_items)
                m_items = std::make_unique<std::deque<T>>();
            m_items->resize(n);
        }
    }
    iterator begin() { return m_items ? m_items->begin() : iterator(); }
    iterator end() { return m_items ? m_items->end() : iterator(); }

private:
    std::unique_ptr<std::deque<T>> m_items;
};

} // namespace

// One item of the tree as the model gives it. Children live in a deque: adding
// one keeps the others where they are, and the fill holds pointers to them. The
// nodes stay from one fill to the next: a fill overwrites them in place, and an
// item whose node it found unchanged, synced to that item the last time, needs no
// look at its text, pictures or data (only the fill changes those).
struct ModelTreeNode
{
    wxString label;
    int image = IMG_NONE;
    std::optional<TreeItemFields> data;
    bool selected = false;
    bool expand = false;
    LazyDeque<ModelTreeNode> children;
    size_t used = 0;      // children given by this fill; those past it are left over
    bool selectedBelow = false; // a child or one below it is selected
    bool changed = true;  // label, picture or data differ from the last fill's
    wxTreeItemId item;    // the item this node was last synced to
    // A large group's children are made once they are shown (unfolded, or holding
    // the selection): until then `fill` makes them, `pending` counts them and
    // `pendingSelected` says whether one of them, or one below, is selected.
    std::function<void(ModelTreeNode&)> fill;
    size_t pending = 0;
    bool pendingSelected = false;

    size_t Count() const { return fill ? pending : used; }
    void MakeChildren()
    {
        if (!fill)
            return;
        const std::function<void(ModelTreeNode&)> make = std::move(fill);
        fill = nullptr;
        pending = 0;
        pendingSelected = false;
        used = 0;
        make(*this);
        MarkSelected();
    }

    ModelTreeNode* Add(const wxString& text, int picture, std::nullptr_t)
    {
        ModelTreeNode& n = Next();
        n.Reuse(text, picture, !n.data.has_value());
        n.data.reset();
        return &n;
    }
    ModelTreeNode* Add(const wxString& text, int picture, TreeItemFields&& itemData)
    {
        ModelTreeNode& n = Next();
        const bool sameData = n.data && n.data->Matches(itemData);
        n.Reuse(text, picture, sameData);
        if (!sameData)
            n.data.emplace(std::move(itemData));
        return &n;
    }
    // Starts a fill of this node's children (a root of its own).
    void Begin(const wxString& text, int picture) { Reuse(text, picture, !data.has_value()); }
    // Sets selectedBelow down the nodes of this fill; true when this or one below is selected.
    bool MarkSelected()
    {
        selectedBelow = fill && pendingSelected;
        for (size_t i = 0; i < used; ++i)
            selectedBelow = children[i].MarkSelected() || selectedBelow;
        return selected || selectedBelow;
    }
    // Every node below was synced to an item that no longer is.
    void Forget()
    {
        item = wxTreeItemId();
        changed = true;
        for (ModelTreeNode& c : children)
            c.Forget();
    }

private:
    ModelTreeNode& Next()
    {
        if (used == children.size())
            children.emplace_back();
        return children[used++];
    }
    void Reuse(const wxString& text, int picture, bool sameData)
    {
        changed = changed || !sameData || image != picture || label != text;
        if (label != text)
            label = text;
        image = picture;
        selected = false;
        expand = false;
        used = 0;
        fill = nullptr;
        pending = 0;
        pendingSelected = false;
    }
};

namespace {

// The items of each group of objects, added to its node; each sets its items'
// selection from the objects' selection orders.
void FillGeometryItems(TGeometryManager* geometries, ModelTreeNode& group)
{
    for (int i = 0; geometries && i < geometries->GetCount(); ++i)
    {
        TVisibleGeometry* entry = geometries->GetGeometry(i);
        TGeometry* geometry = entry ? entry->GetGeometry() : nullptr;
        if (!geometry)
            continue;
        wxString suffix;
        switch (geometry->GetGeoType())
        {
        case GEO_TYPE_DATA: suffix = _(" [DATA]"); break;
        case GEO_TYPE_OSC: suffix = _(" [OSC]"); break;
        case GEO_TYPE_VRPN: suffix = _(" [VRPN]"); break;
        default: break;
        }
        wxString label = entry->IsGround()
                             ? wxString::Format(_("Ground : %s [%d]"), entry->GetName(), entry->GetIndex() + 1)
                             : IndexedLabel(entry->GetName(), entry->GetIndex() + 1);
        label += suffix;
        const int id = geometry->GetId();
        ModelTreeNode* const item =
            group.Add(label, IMG_GEOMETRY, TreeItemFields(label, id, -1, TREE_KIND_GEOMETRY, true));
        item->selected = entry->GetSelectionOrder() > 0;
        for (int c = 0; c < geometry->GetCoordCount(); ++c)
        {
            TCoord* coord = geometry->GetCoord(c);
            TVisibleCoord* drawn = coord ? geometries->FindCoord(coord) : nullptr;
            if (!drawn)
                continue;
            item->Add(drawn->GetName(), IMG_COORD,
                      TreeItemFields(label, id, coord->GetId(), TREE_KIND_GEOMETRY_COORD, true))
                ->selected = drawn->GetSelectionOrder() > 0;
        }
        item->expand = true;
    }
}

void FillSolidItems(TSolidManager* solids, ModelTreeNode& group)
{
    for (int i = 0; solids && i < solids->GetCount(); ++i)
    {
        TVisibleSolid* solid = solids->GetSolid(i);
        if (!solid)
            continue;
        const int shape = solid->GetShapeType();
        const wxString label = IndexedLabel(solid->GetName(), solid->TVisibleObject::GetIndex() + 1);
        const int id = solid->GetId();
        const bool selected = solid->GetSelectionOrder() > 0;
        ModelTreeNode* const item =
            group.Add(label, shape == SHAPE_COMPOUND ? IMG_COMPOUND_IN_GROUP : IMG_SHAPE_BASE + shape,
                      TreeItemFields(label, id, -1, TREE_KIND_SOLID, true));
        item->selected = selected;
        for (int c = 0; c < solid->GetCoordCount(); ++c)
        {
            TCoord* coord = solid->GetCoord(c);
            TVisibleCoord* drawn = coord ? solids->FindCoord(coord) : nullptr;
            if (!drawn)
                continue;
            item->Add(drawn->GetName(), IMG_COORD, TreeItemFields(label, id, coord->GetId(), TREE_KIND_SOLID_COORD, true))
                ->selected = drawn->GetSelectionOrder() > 0;
        }
        if (shape != SHAPE_COMPOUND)
            continue;
        if (const TCompoundShape* compound = dynamic_cast<const TCompoundShape*>(solid))
        {
            for (int m = 0; m < compound->GetMemberCount(); ++m)
            {
                const TVisibleSolid* member = compound->GetSolid(m);
                if (!member)
                    continue;
                const wxString memberLabel = IndexedLabel(member->GetName(), m + 1);
                item->Add(memberLabel, IMG_SHAPE_BASE + member->GetShapeType(),
                          TreeItemFields(memberLabel, id, m, TREE_KIND_COMPOUND_MEMBER, true))
                    ->selected = selected;
            }
        }
        item->expand = true;
    }
}

// Constraints with the frames and objects they join.
void FillConstraintItems(TConstrainManager* constraints, TSolidManager* solids, TGeometryManager* geometries,
                         ModelTreeNode& group)
{
    for (int i = 0; constraints && i < constraints->GetCount(); ++i)
    {
        TVisibleConstrain* constraint = constraints->GetConstrain(i);
        if (!constraint)
            continue;
        const wxString name = constraint->GetName();
        ModelTreeNode* const item =
            group.Add(name, IMG_CONSTRAINT, TreeItemFields(name, constraint->GetIndex(), -1, TREE_KIND_CONSTRAINT, true));
        item->selected = constraint->GetSelectionOrder() > 0;
        for (int c = 0; c < constraint->GetCoordCount(); ++c)
        {
            TCoord* coord = constraint->GetCoord(c);
            TGeometry* owner = coord ? coord->GetOwner() : nullptr;
            if (!owner)
                continue;
            TVisibleCoord* drawn = nullptr;
            int frameKind = TREE_KIND_SOLID_COORD, ownerKind = TREE_KIND_SOLID, ownerImage = IMG_GEOMETRY;
            if (owner->IsDynamic() && solids && (drawn = solids->FindCoord(coord)) != nullptr)
                ownerImage = IMG_SHAPE_BASE + owner->GetShapeType();
            else if (geometries && (drawn = geometries->FindCoord(coord)) != nullptr)
            {
                frameKind = TREE_KIND_GEOMETRY_COORD;
                ownerKind = TREE_KIND_GEOMETRY;
            }
            else
                continue;
            const wxString ownerName = owner->GetName();
            ModelTreeNode* const frameItem =
                item->Add(drawn->GetName(), IMG_COORD,
                          TreeItemFields(ownerName, owner->GetId(), coord->GetId(), frameKind, true));
            frameItem->Add(ownerName, ownerImage, TreeItemFields(ownerName, owner->GetId(), -1, ownerKind, true));
        }
    }
}

// Whether the items a group's fill would make hold a selected one, without
// making them: the object or one of its frames.
template <class Owner, class List> bool SelectedWithFrames(const TVisibleObject* object, Owner* owner, List* list)
{
    if (object->GetSelectionOrder() > 0)
        return true;
    for (int c = 0; c < owner->GetCoordCount(); ++c)
        if (TVisibleCoord* drawn = owner->GetCoord(c) ? list->FindCoord(owner->GetCoord(c)) : nullptr)
            if (drawn->GetSelectionOrder() > 0)
                return true;
    return false;
}

bool AnyGeometrySelected(TGeometryManager* geometries)
{
    for (int i = 0; geometries && i < geometries->GetCount(); ++i)
    {
        TVisibleGeometry* entry = geometries->GetGeometry(i);
        if (entry && entry->GetGeometry() && SelectedWithFrames(entry, entry->GetGeometry(), geometries))
            return true;
    }
    return false;
}

bool AnySolidSelected(TSolidManager* solids)
{
    for (int i = 0; solids && i < solids->GetCount(); ++i)
    {
        TVisibleSolid* solid = solids->GetSolid(i);
        if (solid && SelectedWithFrames(solid, solid, solids))
            return true;
    }
    return false;
}

bool AnyConstraintSelected(TConstrainManager* constraints)
{
    for (int i = 0; constraints && i < constraints->GetCount(); ++i)
        if (TVisibleConstrain* constraint = constraints->GetConstrain(i))
            if (constraint->GetSelectionOrder() > 0)
                return true;
    return false;
}

// Fills a group now, or leaves its fill for when it is shown when it is large.
template <class Fill, class Selected>
void FillGroup(ModelTreeNode& group, size_t count, Fill&& fill, Selected&& anySelected)
{
    if (count > kManyItemsToUnfold)
    {
        group.fill = std::forward<Fill>(fill);
        group.pending = count;
        group.pendingSelected = anySelected();
    }
    else
        fill(group);
    group.expand = true;
}

} // namespace

// --- rebuild -------------------------------------------------------------------------

void DravixFrame::RebuildModelTree(bool mapSelection)
{
    SyncInstrumentWindows();
    m_mapSelection = mapSelection;
    if (!m_tree)
        return;
    // This fill reads the model as it is now, which answers every request made so
    // far: the idle handler need not fill a large tree a second time.
    treeRebuildRequest.store(false);
    m_startTreeRequest = false;
    // The selection the rebuild sets is the model's own; applying it back would
    // reduce a multi-selection to its first object.
    m_rebuildingTree = true;
    m_treeSelection.valid = false;
    const bool frozen = m_tree->IsFrozen();
    if (!frozen)
        m_tree->Freeze();
    if (dynamic_world* world = GetCurrentWorld())
        FillModelTree(world);
    else
    {
        m_tree->DeleteAllItems();
        m_treeNodes.reset();
        m_deferredTreeItems.clear();
    }

    if (!frozen)
        m_tree->Thaw();
    m_rebuildingTree = false;
    m_mapSelection = true;
}

void DravixFrame::FillModelTree(dynamic_world* world)
{
    const wxString rootLabel =
        world->IsUntitled() ? _("New Simulation") : NameWithoutFolder(world->GetFileTitle());
    // A fill made from within this one (by an event of the tree) starts from fresh
    // nodes; this one's are then not kept, as the items may hold the other's.
    std::shared_ptr<ModelTreeNode> nodes = std::move(m_treeNodes);
    if (!nodes)
        nodes = std::make_shared<ModelTreeNode>();
    struct Keep
    {
        std::shared_ptr<ModelTreeNode>& slot;
        std::shared_ptr<ModelTreeNode>& nodes;
        std::unordered_map<void*, ModelTreeNode*>& deferred;
        ~Keep()
        {
            if (slot)
                deferred.clear();
            slot = slot ? nullptr : nodes;
        }
    } keep{m_treeNodes, nodes, m_deferredTreeItems};
    ModelTreeNode& top = *nodes;
    ModelTreeNode* const root = &top;
    top.Begin(rootLabel, IMG_ROOT);
    top.expand = true;
    TSolidManager* solids = world->GetSolidManager();
    TGeometryManager* geometries = world->GetGeometryManager();
    TConstrainManager* constraints = world->GetConstrainManager();

    auto add = [](ModelTreeNode* parent, const wxString& label, int image, auto&& data) {
        return parent->Add(label, image, std::forward<decltype(data)>(data));
    };
    auto expand = [](ModelTreeNode* item) { item->expand = true; };

    // Groups of objects.
    if (geometries && geometries->GetCount() > 0)
        FillGroup(*add(root, wxString::Format(_("Virtual Objects {%d}"), geometries->GetCount()), IMG_GEOMETRY_GROUP,
                       nullptr),
                  geometries->GetCount(), [world](ModelTreeNode& g) { FillGeometryItems(world->GetGeometryManager(), g); },
                  [geometries] { return AnyGeometrySelected(geometries); });
    if (solids && solids->GetCount() > 0)
        FillGroup(*add(root, wxString::Format(_("Solid Objects {%d}"), solids->GetCount()), IMG_SOLID_GROUP, nullptr),
                  solids->GetCount(), [world](ModelTreeNode& g) { FillSolidItems(world->GetSolidManager(), g); },
                  [solids] { return AnySolidSelected(solids); });
    if (constraints && constraints->GetCount() > 0)
        FillGroup(*add(root, wxString::Format(_("Constraints {%d}"), constraints->GetCount()), IMG_NONE, nullptr),
                  constraints->GetCount(),
                  [world](ModelTreeNode& g) {
                      FillConstraintItems(world->GetConstrainManager(), world->GetSolidManager(),
                                          world->GetGeometryManager(), g);
                  },
                  [constraints] { return AnyConstraintSelected(constraints); });

    // IK chains.
    TIKManager* chains = world->GetIKManager();
    if (chains && chains->GetCount() > 0)
    {
        ModelTreeNode* const group =
            add(root, wxString::Format(_("Inverse Dynamics Links {%d}"), chains->GetCount()), IMG_NONE, nullptr);
        for (int c = 0; c < chains->GetCount(); ++c)
        {
            TIK* chain = chains->GetIK(c);
            if (!chain)
                continue;
            ModelTreeNode* const item =
                add(group, wxString::Format("%s [%d] {%d}", chain->GetTypeName(), chain->GetNodeCount(), c + 1),
                    IMG_IK, TreeItemFields(rootLabel, c, -1, TREE_KIND_IK, true));
            const struct
            {
                const char* format;
                TCoord* frame;
            } ends[] = {{"Base : %s", chain->GetBase()},
                        {"Effector : %s", chain->GetEffector()},
                        {"Target : %s", chain->GetTarget()}};
            for (const auto& end : ends)
            {
                if (!end.frame)
                    continue;
                TGeometry* owner = end.frame->GetOwner();
                add(item, wxString::Format(wxGetTranslation(end.format), end.frame->GetName()), IMG_COORD,
                    TreeItemFields(owner ? owner->GetName() : wxString(), owner ? owner->GetId() : -1,
                                            end.frame->GetId(), TREE_KIND_GEOMETRY_COORD, true));
            }
            for (int n = 0; n < chain->GetNodeCount(); ++n)
                if (TGeometry* object = chain->GetNodeObject(n))
                    add(item, wxString::Format(_("Node[%d] %s"), n + 1, object->GetName()), IMG_GEOMETRY,
                        TreeItemFields(object->GetName(), object->GetId(), -1, TREE_KIND_GEOMETRY, true));
            expand(item);
        }
        expand(group);
    }

    // Terrain.
    if (HeightMapTerrain* map = world->GetHeightMap())
    {
        ModelTreeNode* const heading = add(root, _("Terrain"), IMG_NONE, nullptr);
        ModelTreeNode* const item = add(heading, NameWithoutFolder(map->GetFileName()), IMG_HEIGHTMAP,
                                      TreeItemFields(rootLabel, 0, -1, TREE_KIND_HEIGHTMAP, true));
        expand(item);
        expand(heading);
    }

    AddInstrumentWindowItems(world, top);

    // Script.
    const wxString script = world->GetScriptName();
    if (!script.empty())
    {
        ModelTreeNode* const heading = add(root, _("Script"), IMG_SCRIPT, nullptr);
        const wxString label = NameWithoutFolder(script);
        add(heading, label, IMG_SCRIPT, TreeItemFields(label, 0, -1, TREE_KIND_SCRIPT, true));
        expand(heading);
    }

    // The selection above is the model's own: the tree's items, selected or not,
    // follow the nodes.
    const bool anySelected = top.MarkSelected();
    m_deferredTreeItems.clear();
    const wxTreeItemId shown = m_tree->GetRootItem();
    if (shown.IsOk())
        SyncTreeItem(shown, top);
    else
    {
        top.Forget();
        SyncTreeItem(m_tree->AddRoot(top.label, top.image, top.image), top);
    }
    // Selecting an item shows the selection's page: an item that stayed selected
    // shows it again, as the same item selected anew would.
    if (anySelected)
        UpdatePropertyPanel();
    world->UpdateSelection();
}

void DravixFrame::SyncTreeItem(const wxTreeItemId& item, ModelTreeNode& node)
{
    const bool shownBefore = node.item == item;
    if (node.changed || !shownBefore)
    {
        if (m_tree->GetItemText(item) != node.label)
            m_tree->SetItemText(item, node.label);
        for (const wxTreeItemIcon which : {wxTreeItemIcon_Normal, wxTreeItemIcon_Selected})
            if (m_tree->GetItemImage(item, which) != node.image)
                m_tree->SetItemImage(item, node.image, which);
        auto* old = static_cast<MyTree3ModeltemData*>(m_tree->GetItemData(item));
        if (!SameItemData(old, node.data))
        {
            const std::optional<TreeItemFields>& d = node.data;
            m_tree->SetItemData(item, d ? new MyTree3ModeltemData(d->name, d->index, d->subIndex, d->kind, d->flag)
                                        : nullptr);
            delete old;
        }
        node.item = item;
        node.changed = false;
    }
    if (m_tree->IsSelected(item) != node.selected)
        m_tree->SelectItem(item, node.selected);

    // A folded item's children are made when it is unfolded, unless one below it is
    // selected (the selection shows in the tree) or they are there already.
    const size_t count = node.Count();
    if (node.children.size() > count)
        node.children.resize(count);
    bool expanded = node.expand && count > 0;
    if (expanded && count > kManyItemsToUnfold)
        expanded = node.selectedBelow || (shownBefore && m_tree->IsExpanded(item));
    if (!expanded && !node.selectedBelow && m_tree->GetChildrenCount(item, false) == 0)
    {
        if (count > 0)
            m_deferredTreeItems[item.GetID()] = &node;
        if (m_tree->ItemHasChildren(item) != (count > 0))
            m_tree->SetItemHasChildren(item, count > 0);
    }
    else
    {
        node.MakeChildren();
        SyncTreeChildren(item, node);
    }

    // As a fill that expands an item once its children are in: one without
    // children stays collapsed.
    if (m_tree->IsExpanded(item) != expanded)
    {
        if (expanded)
            m_tree->Expand(item);
        else
            m_tree->Collapse(item);
    }
}

void DravixFrame::SyncTreeChildren(const wxTreeItemId& item, ModelTreeNode& node)
{
    // The children in order: those at the same place are brought to match, the
    // ones past the end of the nodes go, and the nodes past the end of the items
    // are appended. (The tree finds a sibling or an item to delete by a search of
    // its parent's list: the items are listed once, and many to delete go at once.)
    std::vector<wxTreeItemId> shown;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = m_tree->GetFirstChild(item, cookie); c.IsOk(); c = m_tree->GetNextChild(item, cookie))
        shown.push_back(c);
    const size_t count = node.used;
    size_t i = 0;
    if (shown.size() > count && shown.size() - count > kManyItemsToDelete)
    {
        m_tree->DeleteChildren(item);
        shown.clear();
    }
    for (; i < count && i < shown.size(); ++i)
        SyncTreeItem(shown[i], node.children[i]);
    for (size_t k = shown.size(); k-- > i;)
        m_tree->Delete(shown[k]);
    for (; i < count; ++i)
    {
        ModelTreeNode& n = node.children[i];
        n.Forget();
        SyncTreeItem(m_tree->AppendItem(item, n.label, n.image, n.image, nullptr), n);
    }
}

void DravixFrame::OnModelTreeItemExpanding(wxTreeEvent& event)
{
    event.Skip();
    const wxTreeItemId item = event.GetItem();
    if (!m_tree || !item.IsOk() || m_tree->GetChildrenCount(item, false) > 0)
        return;
    auto it = m_deferredTreeItems.find(item.GetID());
    if (it == m_deferredTreeItems.end())
        return;
    ModelTreeNode* node = it->second;
    m_deferredTreeItems.erase(it);
    const bool rebuilding = m_rebuildingTree;
    m_rebuildingTree = true;
    node->MakeChildren();
    SyncTreeChildren(item, *node);
    m_rebuildingTree = rebuilding;
}

void DravixFrame::ClearModelTree()
{
    if (!m_tree)
        return;
    m_treeSelection.valid = false;
    const bool frozen = m_tree->IsFrozen();
    if (!frozen)
        m_tree->Freeze();
    m_tree->DeleteAllItems();
    m_treeNodes.reset();
    m_deferredTreeItems.clear();
    if (!frozen)
        m_tree->Thaw();
}

// --- selection -------------------------------------------------------------------------

void DravixFrame::OnModelTreeSelChanged(wxTreeEvent&)
{
    if (m_mapSelection && !m_rebuildingTree)
        OnTreeSelectionChanged();
    UpdatePropertyPanel();
}

void DravixFrame::OnModelTreeActivated(wxTreeEvent&) {}

void DravixFrame::OnModelTreeKeyDown(wxTreeEvent& event)
{
    dynamic_world* world = GetCurrentWorld();
    if (world && !world->IsRunning() && event.GetKeyCode() == WXK_DELETE)
    {
        DeleteSelectedItems();
        return;
    }
    event.Skip();
}

void DravixFrame::SelectFromTree(dynamic_world* world, TVisibleObject* object, size_t selectedItems)
{
    if (!object)
        return;
    object->SetTreeSelected(true);
    const int next = world->GetMaxSelectionOrder() + 1;
    if (object->GetSelectionOrder() <= 0)
        object->SetSelectionOrder(next);
    if (selectedItems == 1)
    {
        world->ClearSelection();
        object->SetSelectionOrder(1);
        refreshRequest = true;
    }
}

void DravixFrame::OnTreeSelectionChanged()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || !m_tree)
        return;
    world->UpdateSelection();
    wxArrayTreeItemIds items;
    const size_t n = m_tree->GetSelections(items);
    TSolidManager* solids = world->GetSolidManager();
    TGeometryManager* geometries = world->GetGeometryManager();
    TConstrainManager* constraints = world->GetConstrainManager();
    for (const wxTreeItemId item : items)
    {
        const MyTree3ModeltemData* data = ItemData(m_tree, item);
        if (!data)
            continue;
        const int index = data->GetIndex();
        switch (data->GetKind())
        {
        case TREE_KIND_SOLID:
        case TREE_KIND_COMPOUND_MEMBER:
            if (TVisibleSolid* solid = solids ? solids->GetSolidById(index) : nullptr)
                SelectFromTree(world, solid, n);
            break;
        case TREE_KIND_GEOMETRY:
            SelectFromTree(world, geometries ? geometries->GetGeometryById(index) : nullptr, n);
            break;
        case TREE_KIND_SOLID_COORD:
            SelectFromTree(world, CoordOfSolid(solids, index, data->GetSubIndex()), n);
            break;
        case TREE_KIND_GEOMETRY_COORD:
            SelectFromTree(world, CoordOfGeometryId(geometries, index, data->GetSubIndex()), n);
            break;
        case TREE_KIND_CONSTRAINT:
            if (TVisibleConstrain* constraint = constraints ? constraints->FindByIndex(index) : nullptr)
                SelectFromTree(world, constraint, n);
            break;
        case TREE_KIND_IK:
            world->ClearSelection();
            if (TIK* chain = world->GetIKManager() ? world->GetIKManager()->GetIK(index) : nullptr)
                ShowIKProperties(chain);
            break;
        case TREE_KIND_GRAPH:
            world->ClearSelection();
            if (auto* graph = FindGraphWindow(index))
                ShowGraphProperties(graph);
            break;
        case TREE_KIND_SLIDER:
            world->ClearSelection();
            if (auto* slider = FindSliderWindow(index))
                ShowSliderProperties(slider);
            break;
        case TREE_KIND_TABLE:
            world->ClearSelection();
            if (auto* table = FindTableWindow(index))
                ShowTableProperties(table);
            break;
        case TREE_KIND_SWITCH:
            world->ClearSelection();
            if (auto* sw = FindSwitchWindow(index))
                ShowSwitchProperties(sw);
            break;
        case TREE_KIND_TEXT:
            world->ClearSelection();
            if (auto* text = FindTextWindow(index))
                ShowTextWindowProperties(text);
            break;
        case TREE_KIND_INPUT:
            world->ClearSelection();
            if (auto* input = FindInputWindow(index))
                ShowInputProperties(input);
            break;
        case TREE_KIND_HEIGHTMAP:
            world->ClearSelection();
            if (HeightMapTerrain* map = world->GetHeightMap())
                ShowHeightMapProperties(map);
            break;
        case TREE_KIND_SCRIPT:
            ShowScriptPage();
            ShowScriptProperties();
            break;
        default: break;
        }
    }
}

bool DravixFrame::IsSingleTreeItemOfKind(int kind) const
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || !m_tree)
        return false;
    const TreeSelectionSummary& s = GetTreeSelectionSummary();
    return s.count == 1 && s.firstKind == kind && s.firstIndex >= 0;
}

const DravixFrame::TreeSelectionSummary& DravixFrame::GetTreeSelectionSummary() const
{
    TreeSelectionSummary& s = m_treeSelection;
    // A rebuild, a clear or an unselect of the tree invalidates it; every other change
    // of its selection comes with an event, which counts as input.
    const std::uint64_t input = CSimCanvas::GetInputGeneration();
    if (s.valid && s.input == input)
        return s;
    s = TreeSelectionSummary();
    s.valid = true;
    s.input = input;
    if (!m_tree)
        return s;
    wxArrayTreeItemIds selected;
    s.count = m_tree->GetSelections(selected);
    if (const MyTree3ModeltemData* data = s.count > 0 ? ItemData(m_tree, selected[0]) : nullptr)
    {
        s.firstKind = data->GetKind();
        s.firstIndex = data->GetIndex();
    }
    return s;
}

bool DravixFrame::IsIKItemSelected() const
{
    return IsSingleTreeItemOfKind(TREE_KIND_IK);
}

bool DravixFrame::IsHeightMapItemSelected() const
{
    return IsSingleTreeItemOfKind(TREE_KIND_HEIGHTMAP);
}

size_t DravixFrame::GetSelectedTreeItemCount() const
{
    return GetTreeSelectionSummary().count;
}

void DravixFrame::ResetSelectionState()
{
    m_lastObjectKind = -1;
    m_lastObjectIsSolid = true;
    SetEditMode(false);
    m_currentIK = m_currentHeightMap = m_currentTextWindow = m_currentGraph = -1;
    m_currentSlider = m_currentTable = m_currentSwitch = -1;
    ResetPageTargets();
    if (m_tree)
        m_tree->UnselectAll();
    m_treeSelection.valid = false;
    if (dynamic_world* world = GetCurrentWorld())
        world->ClearSelection();
}

// --- deletion --------------------------------------------------------------------------

void DravixFrame::DeleteSelectedItems()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || world->IsRunning() || !m_tree)
        return;
    wxArrayTreeItemIds items;
    const size_t n = m_tree->GetSelections(items);
    if (n == 0)
        return;
    const wxString question = n > 1 ? wxString::Format(_("Are you sure you want to delete %d items?"), static_cast<int>(n))
                                    : wxString(_("Are you sure you want to delete this item?"));
    if (GetPrompter().MessageBox(question, _("Delete model Items"), wxYES_NO | wxICON_QUESTION, this) != wxYES)
        return;

    TSolidManager* solids = world->GetSolidManager();
    TGeometryManager* geometries = world->GetGeometryManager();
    TConstrainManager* constraints = world->GetConstrainManager();

    // Everything is resolved before anything goes. Frames are kept by (owner id,
    // frame id) and found again when their turn comes: deleting a frame may
    // rebuild the list of drawn frames, and frame ids are never renumbered.
    std::vector<TVisibleConstrain*> toConstraints;
    std::vector<std::pair<int, int>> toSolidFrames, toGeometryFrames;
    std::vector<TVisibleSolid*> toSolids;
    std::vector<TVisibleGeometry*> toGeometries;
    bool heightMap = false;
    auto once = [](auto& list, const auto& value) {
        if (std::find(list.begin(), list.end(), value) == list.end())
            list.push_back(value);
    };
    for (const wxTreeItemId item : items)
    {
        const MyTree3ModeltemData* data = ItemData(m_tree, item);
        if (!data)
            continue;
        const int index = data->GetIndex(), sub = data->GetSubIndex();
        switch (data->GetKind())
        {
        case TREE_KIND_CONSTRAINT:
            if (TVisibleConstrain* c = constraints ? constraints->FindByIndex(index) : nullptr)
                once(toConstraints, c);
            break;
        case TREE_KIND_SOLID_COORD:
            if (CoordOfSolid(solids, index, sub))
                once(toSolidFrames, std::make_pair(index, sub));
            break;
        case TREE_KIND_GEOMETRY_COORD:
            if (CoordOfGeometryId(geometries, index, sub))
                once(toGeometryFrames, std::make_pair(index, sub));
            break;
        case TREE_KIND_SOLID:
            if (TVisibleSolid* s = solids ? solids->GetSolidById(index) : nullptr)
                once(toSolids, s);
            break;
        case TREE_KIND_GEOMETRY:
            if (TVisibleGeometry* g = geometries ? geometries->GetGeometryById(index) : nullptr)
                once(toGeometries, g);
            break;
        case TREE_KIND_HEIGHTMAP:
            heightMap = world->GetHeightMap() != nullptr;
            break;
        default: break;
        }
    }

    const bool any = !toConstraints.empty() || !toSolidFrames.empty() || !toGeometryFrames.empty() ||
                     !toSolids.empty() || !toGeometries.empty();
    if (any)
    {
        // One snapshot for the whole deletion, so that one Undo brings it all back.
        auto tick = world->WaitForTick();
        world->SaveUndoState();
        for (TVisibleConstrain* c : toConstraints)
            world->DeleteConstraint(c, false);
        for (const auto& f : toSolidFrames)
            if (TVisibleCoord* coord = CoordOfSolid(solids, f.first, f.second))
                world->DeleteSolidCoord(coord, false);
        for (const auto& f : toGeometryFrames)
            if (TVisibleCoord* coord = CoordOfGeometryId(geometries, f.first, f.second))
                world->DeleteGeometryCoord(coord, false);
        for (TVisibleSolid* s : toSolids)
            world->DeleteSolid(s, false);
        for (TVisibleGeometry* g : toGeometries)
            world->DeleteGeometry(g, false);
    }
    // The terrain waits for the tick and takes its snapshot itself.
    if (heightMap)
        world->RemoveHeightMap();

    m_tree->UnselectAll();
    m_treeSelection.valid = false;
    world->ClearSelection();
    RebuildModelTree(true);
}

// --- property pages that follow the selection -----------------------------------------

void DravixFrame::UpdatePropertyPanel()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world)
        return;
    world->UpdateSelection();
    const int count = world->GetSelectionCount(false);
    if (count == 1)
    {
        TVisibleObject* object = world->GetSelectedObject(0);
        switch (object ? object->GetObjectKind() : VO_KIND_PLAIN)
        {
        case VO_KIND_GEOMETRY: ShowGeometryProperties(object); break;
        case VO_KIND_SOLID: ShowSolidProperties(object); break;
        case VO_KIND_COORD: ShowCoordProperties(object); break;
        case VO_KIND_CONSTRAINT: ShowConstraintProperties(object); break;
        default: ShowSelectionProperties(); break;
        }
    }
    else if (count == 0)
    {
        if (GetSelectedTreeItemCount() > 0)
            ShowTreeIkProperties();
        else
            ShowWorkspaceProperties();
    }
    else
        ShowSelectionProperties();
    if (m_workspaceBook && m_objectGrid && count >= 1)
    {
        // The notebook gives the focus to the page it shows; the control that had it
        // (the tree while the user moves through it) keeps it.
        wxWindow* focus = wxWindow::FindFocus();
        const int page = m_workspaceBook->GetPageIndex(m_objectGrid);
        if (page != wxNOT_FOUND && m_workspaceBook->GetSelection() != page)
            m_workspaceBook->SetSelection(page);
        if (focus && wxWindow::FindFocus() != focus)
            focus->SetFocus();
    }
}

void DravixFrame::RefreshPropertyPanel()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world)
    {
        ShowWorkspaceProperties();
        return;
    }
    if (world->GetSelectionCount(false) == 1)
    {
        TVisibleObject* object = world->GetSelectedObject(0);
        switch (object ? object->GetObjectKind() : VO_KIND_PLAIN)
        {
        case VO_KIND_SOLID: ShowSolidProperties(object); break;
        case VO_KIND_GEOMETRY: ShowGeometryProperties(object); break;
        case VO_KIND_CONSTRAINT: ShowConstraintProperties(object); break;
        case VO_KIND_COORD: ShowCoordProperties(object); break;
        default: break;
        }
        return;
    }
    if (GetSelectedTreeItemCount() > 0)
        ShowTreeIkProperties();
    else
        ShowWorkspaceProperties();
}

void DravixFrame::ShowTreeIkProperties()
{
    dynamic_world* world = GetCurrentWorld();
    if (!world || !m_tree)
        return;
    wxArrayTreeItemIds items;
    if (m_tree->GetSelections(items) != 1)
        return;
    const MyTree3ModeltemData* data = ItemData(m_tree, items[0]);
    if (!data || data->GetKind() != TREE_KIND_IK)
        return;
    if (TIK* chain = world->GetIKManager() ? world->GetIKManager()->GetIK(data->GetIndex()) : nullptr)
        ShowIKProperties(chain);
}

// The instrument windows, a group per kind, each window with the object it watches
// or drives. Items carry the window's id, by which the pages find the window.
void DravixFrame::AddInstrumentWindowItems(dynamic_world* world, ModelTreeNode& root)
{
    struct Group
    {
        dvWindowKind kind;
        int count;
        const char* format;
        int groupImage;
        int itemImage;
        int treeKind;
        bool expand;
    };
    const Group groups[] = {
        {WINDOW_GRAPH, world->CountGraphWindows(), "Graph {%d}", IMG_NONE, IMG_GRAPH, TREE_KIND_GRAPH, true},
        {WINDOW_SLIDER, world->CountSliderWindows(), "Slider {%d}", IMG_SLIDER, IMG_SLIDER, TREE_KIND_SLIDER, true},
        {WINDOW_TABLE, world->CountTableWindows(), "Table [%d]", IMG_TABLE, IMG_TABLE, TREE_KIND_TABLE, false},
        {WINDOW_SWITCH, world->CountSwitchWindows(), "Switch [%d]", IMG_SWITCH, IMG_SWITCH, TREE_KIND_SWITCH, true},
        {WINDOW_TEXT, world->CountTextWindows(), "Text [%d]", IMG_TEXT, IMG_TEXT, TREE_KIND_TEXT, true},
        {WINDOW_INPUT, world->CountInputWindows(), "Input [%d]", IMG_INPUT_GROUP, IMG_INPUT, TREE_KIND_INPUT, true},
    };
    wxAuiPaneInfoArray& panes = m_manager.GetAllPanes();
    for (const Group& g : groups)
    {
        if (g.count < 1)
            continue;
        ModelTreeNode* const group =
            root.Add(wxString::Format(wxGetTranslation(g.format), g.count), g.groupImage, nullptr);
        for (size_t i = 0; i < panes.GetCount(); ++i)
        {
            TInstrumentWindow* window = AsInstrumentWindow(panes[i].window);
            if (!window || window->GetWorld() != world || window->GetRecordKind() != g.kind)
                continue;
            wxString caption;
            int id = -1;
            TVisibleObject* bound = nullptr;
            {
                std::lock_guard<DataMutex> lock(world->GetDataMutex());
                TInstrumentRecord* record = window->FindRecord();
                if (!record)
                    continue;
                caption = record->GetCaption();
                id = record->id;
                bound = record->GetBoundObject();
            }
            ModelTreeNode* const item =
                group->Add(caption, g.itemImage, TreeItemFields(panes[i].name, id, -1, g.treeKind, true));
            if (bound && g.kind != WINDOW_TEXT && g.kind != WINDOW_INPUT)
                AddBoundObjectItem(*item, bound);
        }
        group->expand = g.expand;
    }
}

void DravixFrame::AddBoundObjectItem(ModelTreeNode& parent, TVisibleObject* object)
{
    const wxString name = object->GetName();
    switch (object->GetObjectKind())
    {
    case VO_KIND_GEOMETRY:
        if (auto* g = dynamic_cast<TVisibleGeometry*>(object))
            parent.Add(name, IMG_GEOMETRY,
                               TreeItemFields(name, g->GetGeometry() ? g->GetGeometry()->GetId() : -1, -1,
                                                       TREE_KIND_GEOMETRY, true));
        break;
    case VO_KIND_SOLID:
        if (auto* s = dynamic_cast<TVisibleSolid*>(object))
            parent.Add(name, IMG_SHAPE_BASE + s->GetShapeType(),
                               TreeItemFields(name, s->GetId(), -1, TREE_KIND_SOLID, true));
        break;
    case VO_KIND_COORD:
        if (auto* c = dynamic_cast<TVisibleCoord*>(object))
        {
            TCoord* coord = c->GetCoord();
            TGeometry* owner = coord ? coord->GetOwner() : nullptr;
            if (owner)
                parent.Add(name, IMG_COORD,
                                   TreeItemFields(name, owner->GetId(), coord->GetId(),
                                                           owner->IsDynamic() ? TREE_KIND_SOLID_COORD
                                                                              : TREE_KIND_GEOMETRY_COORD,
                                                           true));
        }
        break;
    case VO_KIND_CONSTRAINT:
        if (auto* k = dynamic_cast<TVisibleConstrain*>(object))
            parent.Add(name, IMG_CONSTRAINT,
                               TreeItemFields(name, k->GetIndex(), -1, TREE_KIND_CONSTRAINT, true));
        break;
    default: break;
    }
}
