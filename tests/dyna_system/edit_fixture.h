// Worlds for the editing, selection and deletion tests: an ODE world with a stub
// main window (so that messages are kept), known new-object and copy offsets, and
// small builders for solids, frames, constraints and window bindings.
#pragma once

#include "world_fixture.h"

#include <vector>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvDrivenGeometry.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

// A view whose ground plane the world reads and writes.
class PlaneView : public dvWorldView
{
public:
    dvPlaneSettings GetPlaneSettings() const override { return plane; }
    void SetPlaneSettings(const dvPlaneSettings& p) override { plane = p; }
    dvPlaneSettings plane;
};

// Each test gets a world of its own, made by SetUp under fixed settings. The helpers go through
// that world, so call them only between SetUp and TearDown. They return plain pointers, which must
// not be used once the object is deleted or the model cleared.
class EditTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // Written after the base set-up, which therefore cannot overwrite them, and before
        // NewWorld, so that the world finds them from its start.
        dvAppSettings& s = GetAppSettings();
        s.newPx = 1.0;
        s.newPy = 2.0;
        s.newPz = 3.0;
        s.copyDx = s.copyDy = s.copyDz = 0.2;
        s.copyRandomColor = false;
        world = NewWorld(1, &frame);
    }
    void TearDown() override
    {
        // The world was given the address of the stub frame, so it goes first, while the frame
        // still exists.
        world.reset();
        WorldTest::TearDown();
    }

    TSolidManager* Solids() { return world->GetSolidManager(); }
    TGeometryManager* Geometries() { return world->GetGeometryManager(); }
    TConstrainManager* Constraints() { return world->GetConstrainManager(); }

    TVisibleSolid* Box(const char* name, double x, double y, double z, double size = 0.2)
    {
        const double p[3] = {x, y, z};
        const double s[3] = {size, size, size};
        auto* box = new TBox(p, s);
        Solids()->AddSolid(box);
        // The name is set after the adding, so it is the one that stays, and the initial state is
        // stored last, with the box in the list.
        box->SetName(name);
        box->StoreInitialState();
        return box;
    }

    TVisibleGeometry* Geometry(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        const double s[3] = {0.1, 0.1, 0.1};
        const double a[3] = {0.0, 0.0, 0.0};
        // The drawn object wraps the driven geometry, so Frame needs GetGeometry() of the result,
        // whereas a solid is passed to it directly.
        auto* g = new TVisibleGeometry(NewDrivenGeometry(GEO_TYPE_USER, p, a, s));
        Geometries()->AddGeometry(g);
        return g;
    }

    // A frame on the owner, with the owner's list of drawn frames rebuilt.
    TCoord* Frame(TGeometry* owner, double x = 0, double y = 0, double z = 0)
    {
        TCoord* c = owner->GetCoordById(owner->AddNewCoordXYZ(x, y, z, 0, 0, 0));
        // The owner may be in either list, so both are rebuilt; Drawn searches them for the new
        // frame.
        Solids()->RebuildCoordList();
        Geometries()->RebuildCoordList();
        return c;
    }

    // The index passed is the count before adding, which is the position the constraint then
    // takes: with two in the list, the new one gets index 2.
    TVisibleConstrain* Join(int kind, const std::vector<TCoord*>& coords)
    {
        auto* c = new TVisibleConstrain(coords, kind, Constraints()->GetCount(), false, false, true, 0.0,
                                        world->GetEngine());
        Constraints()->Add(c);
        return c;
    }

    TVisibleCoord* Drawn(const TCoord* c)
    {
        TVisibleCoord* d = Solids()->FindCoord(c);
        return d ? d : Geometries()->FindCoord(c);
    }

    // What a type number means depends on the window kind: in the deletion tests 2 is a solid for
    // a graph but a constraint for a table. The record's own id is the count after adding, so the
    // first one gets 1.
    TInstrumentRecord* Bind(dvWindowKind kind, int type, int id)
    {
        TInstrumentRecord* r = world->AddWindowRecord(NewInstrumentRecord(kind));
        r->id = world->GetWindows()->Count();
        r->objectType = type;
        r->objectId = id;
        return r;
    }

    // The bindings left, as (kind, type, id), in pane order.
    std::vector<std::vector<int>> Bindings()
    {
        std::vector<std::vector<int>> out;
        for (int i = 0; i < world->GetWindows()->Count(); ++i)
        {
            const TInstrumentRecord* r = world->GetWindows()->GetAt(i);
            out.push_back({static_cast<int>(r->GetKind()), r->objectType, r->objectId});
        }
        return out;
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (int i = 0; i < Solids()->GetCount(); ++i)
            out.push_back(Solids()->GetSolid(i)->GetName().ToStdString());
        return out;
    }

    // Every solid's and geometry's id is its position, every constraint's index too.
    void ExpectIdsArePositions()
    {
        for (int i = 0; i < Solids()->GetCount(); ++i)
            EXPECT_EQ(Solids()->GetSolid(i)->GetId(), i) << "solid " << i;
        for (int i = 0; i < Geometries()->GetCount(); ++i)
            EXPECT_EQ(Geometries()->GetGeometry(i)->GetGeometry()->GetId(), i) << "geometry " << i;
        for (int i = 0; i < Constraints()->GetCount(); ++i)
            EXPECT_EQ(Constraints()->GetConstrain(i)->GetIndex(), i) << "constraint " << i;
    }

    std::vector<int> SelectionOrders()
    {
        std::vector<int> out;
        // Tests set orders directly on the objects, so the selection is brought up to date before
        // it is read.
        world->UpdateSelection();
        for (int i = 0; i < world->GetSelectionCount(false); ++i)
            out.push_back(world->GetSelectedObject(i)->GetSelectionOrder());
        return out;
    }

    std::unique_ptr<dynamic_world> world;
};
