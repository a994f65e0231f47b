// Compound-object files: export of the one selected compound and import into a model.
#include "edit_fixture.h"

#include <cstdlib>

using CompoundFile = EditTest;

namespace
{
// Takes the data root from the environment, or a path relative to the working directory if the
// variable is unset: "two_spheres.oml" then becomes "tests/data/objects/two_spheres.oml".
wxString DataFile(const char* name)
{
    const char* root = std::getenv("DRAVIX_TEST_DATA");
    return wxString(root ? root : "tests/data") + "/objects/" + name;
}

// Two separate boxes at height 1: with edges of 0.2 they span x from 0.2 to 0.4 and from -0.4 to
// -0.2. Both are locals that end with this function, so callers rely on the compound not needing
// them after construction.
TCompoundShape* MakeCompound(TSolidManager* solids)
{
    const double p1[3] = {0.3, 0.0, 1.0};
    const double p2[3] = {-0.3, 0.0, 1.0};
    const double s[3] = {0.2, 0.2, 0.2};
    TBox a(p1, s), b(p2, s);
    auto* c = new TCompoundShape(std::vector<TVisibleSolid*>{&a, &b});
    solids->AddSolid(c);
    c->SetName("pair");
    return c;
}

// What an imported compound must keep of the exported one.
void ExpectSameCompound(const TCompoundShape* a, const TCompoundShape* b)
{
    // Must stop the helper on a mismatch, because the member loop below runs to a's count and uses
    // the same index on b.
    ASSERT_EQ(a->GetMemberCount(), b->GetMemberCount());
    // The mass tolerance is relative, so it grows with the mass: a mass of 16 may differ by
    // 0.0016. Positions use a fixed 1e-5.
    EXPECT_NEAR(a->GetMass(), b->GetMass(), 1e-4 * a->GetMass());
    double pa[3], pb[3];
    a->GetPositionArray(pa);
    b->GetPositionArray(pb);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(pa[k], pb[k], 1e-5);
    for (int i = 0; i < a->GetMemberCount(); ++i)
    {
        a->GetMember(i)->GetPositionArray(pa);
        b->GetMember(i)->GetPositionArray(pb);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pa[k], pb[k], 1e-5) << "member " << i;
        EXPECT_EQ(a->GetMember(i)->GetShapeType(), b->GetMember(i)->GetShapeType());
    }
}
}

TEST_F(CompoundFile, OnlyTheOneSelectedCompoundIsExported)
{
    TVisibleSolid* box = Box("B", 0, 0, 0);
    TCompoundShape* pair = MakeCompound(Solids());
    const wxString path = temp.Path("pair.oml");

    // The refusals come first, each with one thing wrong: two objects selected, a box instead of a
    // compound, an empty path, then a running world. The final export uses the same path and must
    // succeed.
    box->SetSelectionOrder(1);
    pair->SetSelectionOrder(2);
    world->UpdateSelection();
    EXPECT_FALSE(world->ExportCompoundObject(path)) << "two selected";
    world->ClearSelection();
    box->SetSelectionOrder(1);
    world->UpdateSelection();
    EXPECT_FALSE(world->ExportCompoundObject(path)) << "a box";
    // A refused export must not leave even an empty file behind.
    EXPECT_FALSE(wxFileName::FileExists(path));

    world->ClearSelection();
    pair->SetSelectionOrder(1);
    world->UpdateSelection();
    EXPECT_FALSE(world->ExportCompoundObject(wxString()));
    world->SetRunning(true);
    EXPECT_FALSE(world->ExportCompoundObject(path)) << "calculating";
    EXPECT_FALSE(world->ImportCompoundObject(path));
    world->SetRunning(false);
    ASSERT_TRUE(world->ExportCompoundObject(path));
    // Exporting writes a separate object file and leaves the model's modified flag down, whereas
    // an import raises it, as the next test checks.
    EXPECT_FALSE(world->IsModified());
}

TEST_F(CompoundFile, AnExportImportedIntoAnotherWorldGivesTheSameCompound)
{
    TCompoundShape* pair = MakeCompound(Solids());
    pair->SetSelectionOrder(1);
    world->UpdateSelection();
    ASSERT_TRUE(world->ExportCompoundObject(temp.Path("pair.oml")));

    auto other = NewWorld(1, &frame);
    const double p[3] = {5, 5, 5};
    // The sphere takes position 0, so the imported compound must get id 1. It was alone in its own
    // world, so an id carried over from there would show.
    other->GetSolidManager()->AddSolid(new TSphere(p, 0.1));
    // Trailing blanks of a typed path are not part of the name.
    ASSERT_TRUE(other->ImportCompoundObject(temp.Path("pair.oml") + "  "));
    ASSERT_EQ(other->GetSolidManager()->GetCount(), 2);
    auto* imported = dynamic_cast<TCompoundShape*>(other->GetSolidManager()->GetSolid(1));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetId(), 1);
    ExpectSameCompound(pair, imported);
    other->UpdateSelection();
    ASSERT_EQ(other->GetSelectionCount(false), 1);
    EXPECT_EQ(other->GetSelectedObject(0), static_cast<TVisibleObject*>(imported));
    EXPECT_TRUE(other->IsModified());

    // Into the same model: a second compound with the next id, selected alone.
    ASSERT_TRUE(world->ImportCompoundObject(temp.Path("pair.oml")));
    ASSERT_EQ(Solids()->GetCount(), 2);
    EXPECT_EQ(Solids()->GetSolid(1)->GetId(), 1);
    EXPECT_EQ(SelectionOrders(), std::vector<int>{1});
    // The exported compound was still selected before this import; -1 shows that the new one took
    // the selection from it.
    EXPECT_EQ(pair->GetSelectionOrder(), -1);
}

TEST_F(CompoundFile, ImportReadsAStoredFile)
{
    ASSERT_TRUE(world->ImportCompoundObject(DataFile("two_spheres.oml")));
    auto* c = dynamic_cast<TCompoundShape*>(Solids()->GetSolid(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetMemberCount(), 2);
    EXPECT_EQ(c->GetId(), 0) << "the id in the file gives way to the list position";
}

TEST_F(CompoundFile, FilesThatAreNotCompoundsAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* name;
        const char* content; // null: no file
        const char* message;
    };
    // The cases fail at different stages: no file, XML that is never closed, a model instead of a
    // compound node, a shape number other than 9, and a well-formed compound with GROUP_DYNA set
    // to 0. Each has its own message, so a changed order of checks in the import may show up here.
    const Case cases[] = {
        {"missing.oml", nullptr, "Unable to find object file"},
        {"broken.oml", "<drx><COMPOUND_OBJECT SHAPE=\"9\">", "Error opening model file"},
        {"model.oml", "<?xml version=\"1.0\"?>\n<drx version=\"0.81\"><MODEL/></drx>", "Model node not found in this file"},
        {"box.oml", "<?xml version=\"1.0\"?>\n<drx><COMPOUND_OBJECT SHAPE=\"2\"/></drx>", "This is not a model file"},
        {"static.oml",
         "<?xml version=\"1.0\"?>\n<drx><COMPOUND_OBJECT SHAPE=\"9\" GROUP_DYNA=\"0\" GROUP_COUNT=\"1\" GROUP_ID=\"3\">"
         "<GROUP_3 SHAPE=\"4\" DX=\"0.1\" DY=\"0.1\" DZ=\"0.1\" MASS=\"1\" IXX=\"0.1\" IYY=\"0.1\" IZZ=\"0.1\"/>"
         "</COMPOUND_OBJECT></drx>",
         "Not working yet !"},
    };
    // With one solid already there, a count of 1 afterwards shows that a failed import neither
    // added anything nor cleared the model.
    Box("B", 0, 0, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created anew in each pass, so that a case is judged by its own messages.
        WorldLog log;
        // Without content nothing is written, so the path names a file that does not exist.
        if (c.content)
            WriteFileBytes(temp.Path(c.name), c.content);
        EXPECT_FALSE(world->ImportCompoundObject(temp.Path(c.name)));
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
        EXPECT_EQ(Solids()->GetCount(), 1) << "the model is unchanged";
    }
}
