// Solids that name one mesh file hold one mesh record of it: after a load, an
// undo, duplicates and pastes. A solid resized alone takes a record of its own;
// every solid still collides and saves its own reference. A solid whose mesh
// could not be read pastes as the same reference. The engine builds a record's
// collision data once and keeps it across its builds, while a body uses it.
#include "edit_fixture.h"

#include "dvAppGlobals.h"
#include "mesh_files.h"
#include "engine/dvOdeEngine.h"
#include "shape/shape_3d.h"

#include <array>
#include <cstring>
#include <regex>
#include <set>

#include <wx/dir.h>

namespace
{
// The distinct mesh records the solids hold.
std::set<const shapeVP*> Records(dynamic_world& w)
{
    std::set<const shapeVP*> out;
    for (int i = 0; i < w.GetSolidManager()->GetCount(); ++i)
        if (const auto* vp = dynamic_cast<const shapeVP*>(w.GetSolidManager()->GetSolid(i)->GetMesh()))
            out.insert(vp);
    return out;
}

// The bytes of the vertex, face, normal and triangle arrays of those records.
size_t HeldBytes(dynamic_world& w)
{
    size_t bytes = 0;
    for (const shapeVP* vp : Records(w))
        bytes += static_cast<size_t>(vp->get_vertex_count()) * 3 * sizeof(float) * 2 +
                 static_cast<size_t>(vp->get_face_count()) * (shapeVP::kFaceRecord + 3) * sizeof(int) +
                 static_cast<size_t>(vp->get_face_count()) * 3 * sizeof(float);
    return bytes;
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

class SharedMeshes : public WithOwnMeshFolder<EditTest>
{
protected:
    void SetUp() override
    {
        WithOwnMeshFolder::SetUp();
        WriteFileBytes(temp.Path("tetra.stl"), BinaryStlTetra());
    }

    void SelectAll(dynamic_world& w)
    {
        w.ClearSelection();
        for (int i = 0; i < w.GetSolidManager()->GetCount(); ++i)
            w.GetSolidManager()->GetSolid(i)->SetSelectionOrder(i + 1);
        w.UpdateSelection();
    }

    // Mesh solid i above the slab the test makes, each at its own place.
    void Above(int i)
    {
        const double p[3] = {-1.5 + 1.0 * (i % 4), -1.0 + 1.0 * (i / 4), 12.5};
        Solids()->GetSolid(i)->SetPositionArray(p);
        Solids()->GetSolid(i)->StoreInitialState();
    }
    TVisibleSolid* Slab()
    {
        TVisibleSolid* slab = Box("slab", 0, 0, 10, 4.0);
        slab->SetAnchored(true);
        return slab;
    }
    // A tetrahedron held as text: a record of its own.
    TVisibleSolid* OwnMesh(const char* name)
    {
        TVisibleSolid* own = Box(name, 0, 0, 3);
        EXPECT_TRUE(own->SetMeshData(4, 4, "0 0 0 1 0 0 0 1 0 0 0 1", "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3"));
        return own;
    }
    t_ode_engine* Ode() { return dynamic_cast<t_ode_engine*>(world->GetEngine()); }

    // A mesh solid and n - 1 duplicates of it.
    void MeshSolids(int n)
    {
        ASSERT_TRUE(world->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
        SelectAll(*world);
        world->DuplicateSelection(n - 1);
        ASSERT_EQ(Solids()->GetCount(), n);
    }
};

TEST_F(SharedMeshes, SolidsNamingOneFileHoldOneRecordThroughLoadUndoAndPaste)
{
    constexpr int n = 30;
    MeshSolids(n);
    const size_t one = HeldBytes(*world);
    ASSERT_GT(one, 0u);
    EXPECT_EQ(Records(*world).size(), 1u) << "duplicates share the source's mesh";

    ASSERT_TRUE(world->Save(temp.Path("m.drx"), false));
    const std::string text = ReadFileBytes(temp.Path("m.drx"));
    EXPECT_EQ(CountOf(text, "SHAPE_FILE_NAME=\""), static_cast<size_t>(n)) << "each solid saves its reference";

    auto again = NewWorld(1);
    ASSERT_TRUE(again->Load(temp.Path("m.drx"), nullptr, nullptr, false));
    ASSERT_EQ(again->GetSolidManager()->GetCount(), n);
    EXPECT_EQ(Records(*again).size(), 1u) << "a load reads the file once";
    EXPECT_EQ(HeldBytes(*again), one) << "not n copies";

    ASSERT_TRUE(again->SaveUndoState());
    again->GetSolidManager()->GetSolid(0)->SetName("moved");
    ASSERT_TRUE(again->Undo());
    ASSERT_EQ(again->GetSolidManager()->GetCount(), n);
    EXPECT_EQ(Records(*again).size(), 1u) << "an undo snapshot loads back shared";

    SelectAll(*again);
    again->CopySelection();
    again->Paste(1);
    ASSERT_EQ(again->GetSolidManager()->GetCount(), 2 * n);
    EXPECT_EQ(Records(*again).size(), 1u) << "pasted copies share it too";
    EXPECT_EQ(HeldBytes(*again), one);

    // A solid resized on its own takes its own record; the others keep theirs.
    TVisibleSolid* resized = again->GetSolidManager()->GetSolid(0);
    float before[3];
    resized->GetMesh()->get_target_size(before);
    ASSERT_NE(before[2], 2.0f);
    resized->SetSizeXYZ(2.0, 2.0, 2.0, true);
    EXPECT_EQ(Records(*again).size(), 2u);
    float target[3];
    resized->GetMesh()->get_target_size(target);
    EXPECT_FLOAT_EQ(target[2], 2.0f);
    again->GetSolidManager()->GetSolid(1)->GetMesh()->get_target_size(target);
    EXPECT_EQ(target[2], before[2]) << "the shared record is left at its size";
    ASSERT_TRUE(again->Save(temp.Path("m2.drx"), false));
    const std::string second = ReadFileBytes(temp.Path("m2.drx"));
    EXPECT_EQ(CountOf(second, "SHAPE_FILE_NAME=\""), static_cast<size_t>(2 * n));
    EXPECT_EQ(CountOf(second, "SHAPE_SIZE_Z=\"2\""), 1u);
}

TEST_F(SharedMeshes, EverySolidOnASharedMeshCollides)
{
    MeshSolids(2);
    ASSERT_EQ(Solids()->GetSolid(0)->GetMesh(), Solids()->GetSolid(1)->GetMesh());
    // Both dropped onto a slab held high on an anchor.
    TVisibleSolid* slab = Box("slab", 0, 0, 10, 4.0);
    slab->SetAnchored(true);
    for (int i = 0; i < 2; ++i)
    {
        const double p[3] = {i == 0 ? -1.0 : 1.0, 0, 12.5};
        Solids()->GetSolid(i)->SetPositionArray(p);
        Solids()->GetSolid(i)->StoreInitialState();
    }
    world->ResetState();
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(world->make_step());
    for (int i = 0; i < 2; ++i)
    {
        double p[3];
        Solids()->GetSolid(i)->GetPositionArray(p);
        EXPECT_GT(p[2], 11.5) << i << ": it rests on the slab; without contact it falls 11 m in 1.5 s";
    }
}

// A mesh solid resized after a run collides at its new size: the engine's collision
// data of the build before is not taken again for the rescaled arrays.
TEST_F(SharedMeshes, AMeshResizedAfterARunCollidesAtItsNewSize)
{
    MeshSolids(1);
    TVisibleSolid* solid = Solids()->GetSolid(0);
    TVisibleSolid* slab = Box("slab", 0, 0, 10, 4.0);
    slab->SetAnchored(true);
    auto restingHeight = [&](double size) {
        solid->SetSizeXYZ(size, size, size, true);
        const double p[3] = {0, 0, 12 + size};
        solid->SetPositionArray(p);
        solid->StoreInitialState();
        world->ResetState();
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(world->make_step());
        double at[3];
        solid->GetPositionArray(at);
        return at[2];
    };
    const double small = restingHeight(0.5);
    EXPECT_GT(small, 11.5) << "it rests on the slab";
    const double large = restingHeight(2.0);
    EXPECT_GT(large - small, 0.3) << "a four times larger mesh rests higher: " << small << " and " << large;
}

TEST_F(SharedMeshes, ASolidWhoseMeshIsMissingPastesAsItsReference)
{
    ASSERT_TRUE(world->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
    ASSERT_TRUE(world->Save(temp.Path("m.drx"), false));
    // The same model naming a file that is gone and carrying no vertex text.
    std::string text = ReadFileBytes(temp.Path("m.drx"));
    text = std::regex_replace(text, std::regex("SHAPE_FILE_NAME=\"[^\"]*\""),
                              "SHAPE_FILE_NAME=\"" + temp.Path("gone.stl").ToStdString() + "\"");
    text = std::regex_replace(text, std::regex(" (VERTEX_NUMBER|FACE_NUMBER|VERTICES|FACES)=\"[^\"]*\""), "");
    WriteFileBytes(temp.Path("missing.drx"), text);

    auto again = NewWorld(1);
    {
        WorldLog quiet;
        ASSERT_TRUE(again->Load(temp.Path("missing.drx"), nullptr, nullptr, false));
    }
    ASSERT_EQ(again->GetSolidManager()->GetCount(), 1);
    ASSERT_TRUE(again->GetSolidManager()->GetSolid(0)->HasMissingMesh());
    double original[3];
    again->GetSolidManager()->GetSolid(0)->GetSize(original);
    SelectAll(*again);
    again->CopySelection();
    again->Paste(2);
    ASSERT_EQ(again->GetSolidManager()->GetCount(), 3) << "the paste is kept";
    for (int i = 1; i < 3; ++i)
    {
        TVisibleSolid* pasted = again->GetSolidManager()->GetSolid(i);
        EXPECT_TRUE(pasted->HasMissingMesh()) << i;
        double size[3];
        pasted->GetSize(size);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(size[k], original[k]) << "drawn as a box of its size";
    }
    ASSERT_TRUE(again->Save(temp.Path("pasted.drx"), false));
    EXPECT_EQ(CountOf(ReadFileBytes(temp.Path("pasted.drx")), "gone.stl\""), 3u);
}

TEST_F(SharedMeshes, TheAddCommandTakesTheRecordTheModelHolds)
{
    // Outside the mesh folders: the first read is of the file, whose copy then
    // names it; a later Add of the file or of the copy finds that record.
    ASSERT_TRUE(world->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
    const wxString copy = Solids()->GetSolid(0)->GetMesh()->get_file_name();
    ASSERT_TRUE(copy.StartsWith(temp.Path("meshes"))) << copy;
    ASSERT_TRUE(world->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
    ASSERT_TRUE(world->AddSolid(SHAPE_MESH, copy));
    ASSERT_EQ(Solids()->GetCount(), 3);
    EXPECT_EQ(Records(*world).size(), 1u);
    // Geometries are made at a size of their own: they share with each other.
    ASSERT_TRUE(world->AddGeometry(SHAPE_MESH, temp.Path("tetra.stl")));
    ASSERT_TRUE(world->AddGeometry(SHAPE_MESH, temp.Path("tetra.stl")));
    TGeometryManager* geometries = world->GetGeometryManager();
    ASSERT_EQ(geometries->GetCount(), 2);
    EXPECT_EQ(geometries->GetGeometry(0)->GetGeometry()->GetMesh(), geometries->GetGeometry(1)->GetGeometry()->GetMesh());

    ASSERT_TRUE(world->Save(temp.Path("added.drx"), false));
    EXPECT_EQ(CountOf(ReadFileBytes(temp.Path("added.drx")), "SHAPE_FILE_NAME=\""), 5u) << "each saves its reference";
}

// A save copies the file the solids name into the model folder once and writes
// no vertex text for it; a mesh with no file to copy is written as text, which
// the save says once, naming the mesh and the size.
TEST_F(SharedMeshes, ASaveCopiesTheMeshOnceAndWritesTextOnlyForAMeshWithoutFile)
{
    constexpr int n = 30;
    MeshSolids(n);
    TVisibleSolid* own = Box("own", 0, 0, 3);
    ASSERT_TRUE(own->SetMeshData(4, 4, "0 0 0 1 0 0 0 1 0 0 0 1", "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3"));
    for (int round = 0; round < 2; ++round)
    {
        WorldLog log;
        ASSERT_TRUE(world->Save(temp.Path("m.drx"), false));
        const std::string text = ReadFileBytes(temp.Path("m.drx"));
        EXPECT_EQ(CountOf(text, "VERTICES=\""), 1u) << "only the mesh without a file";
        EXPECT_EQ(CountOf(text, "tetra.stl\""), static_cast<size_t>(n));
        wxArrayString copies;
        wxDir::GetAllFiles(temp.Path("m.dir"), &copies);
        EXPECT_EQ(copies.size(), 1u) << "one copy for all solids";
        EXPECT_EQ(CountOf(log.All(), "written into the model file as text"), round == 0 ? 1u : 0u) << log.All();
        if (round == 0)
            EXPECT_TRUE(log.Contains("\"own\"") && log.Contains(" MB)")) << log.All();
    }
    auto again = NewWorld(1);
    ASSERT_TRUE(again->Load(temp.Path("m.drx"), nullptr, nullptr, false));
    ASSERT_EQ(again->GetSolidManager()->GetCount(), n + 1);
    for (int i = 0; i < n + 1; ++i)
        EXPECT_NE(again->GetSolidManager()->GetSolid(i)->GetMesh(), nullptr) << i;
    EXPECT_EQ(Records(*again).size(), 2u);
}

// Every engine build (a reset, the Reset command's build, step and build, an edit)
// reuses the collision data of the meshes it has: ODE takes seconds for a large
// mesh's tree. A mesh resized is built again at its new size; the data of a mesh
// no body uses any more is released.
TEST_F(SharedMeshes, AMeshsCollisionDataIsBuiltOnceAcrossEngineBuilds)
{
    MeshSolids(3);
    TVisibleSolid* own = OwnMesh("own");
    TVisibleSolid* slab = Slab();
    for (int i = 0; i < 4; ++i)
        Above(i);
    t_ode_engine* engine = Ode();
    ASSERT_NE(engine, nullptr);
    world->ResetState();
    EXPECT_EQ(engine->GetTriMeshDataHeld(), 2u) << "one per record, however many bodies it has";
    const size_t built = engine->GetTriMeshDataBuilt();
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(world->Reset(true));
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(world->make_step());
        const double p[3] = {0.0, 0.0, 10.0 - 0.01 * round};
        slab->SetPositionArray(p);
        slab->StoreInitialState();
        world->ResetState();
    }
    EXPECT_EQ(engine->GetTriMeshDataBuilt(), built) << "no mesh built again";

    own->SetSizeXYZ(2.0, 2.0, 2.0, true);
    world->ResetState();
    EXPECT_EQ(engine->GetTriMeshDataBuilt(), built + 1) << "the resized mesh, at its new size";
    EXPECT_EQ(engine->GetTriMeshDataHeld(), 2u) << "its data at the old size is gone";

    // The shared record keeps its data while one of its bodies is left.
    ASSERT_TRUE(world->DeleteSolid(own, false));
    ASSERT_TRUE(world->DeleteSolid(Solids()->GetSolid(0), false));
    ASSERT_TRUE(world->DeleteSolid(Solids()->GetSolid(0), false));
    world->ResetState();
    EXPECT_EQ(engine->GetTriMeshDataHeld(), 1u);
    EXPECT_EQ(engine->GetTriMeshDataBuilt(), built + 1);
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(world->make_step());
    double at[3];
    Solids()->GetSolid(0)->GetPositionArray(at);
    EXPECT_GT(at[2], 11.5) << "the last body on the shared record rests on the slab";
    ASSERT_TRUE(world->DeleteSolid(Solids()->GetSolid(0), false));
    world->ResetState();
    EXPECT_EQ(engine->GetTriMeshDataHeld(), 0u);
}

// Kept data collides as data built afresh: a run after a reset repeats the first,
// mesh on mesh and mesh on box, to the last bit.
TEST_F(SharedMeshes, ARunOnKeptCollisionDataRepeatsTheFirst)
{
    MeshSolids(3);
    OwnMesh("own");
    Slab();
    for (int i = 0; i < 4; ++i)
        Above(i);
    // The fourth falls onto the third.
    const double onTop[3] = {0.5, -1.0, 13.6};
    Solids()->GetSolid(3)->SetPositionArray(onTop);
    Solids()->GetSolid(3)->StoreInitialState();
    auto run = [&] {
        world->ResetState();
        for (int i = 0; i < 300; ++i)
            EXPECT_TRUE(world->make_step());
        std::vector<std::array<double, 7>> poses;
        for (int i = 0; i < 4; ++i)
        {
            std::array<double, 7> pose{};
            Solids()->GetSolid(i)->GetPositionArray(pose.data());
            Solids()->GetSolid(i)->GetQuaternionWXYZ(pose.data() + 3);
            poses.push_back(pose);
        }
        return poses;
    };
    const auto first = run();
    const size_t built = Ode()->GetTriMeshDataBuilt();
    const auto second = run();
    EXPECT_EQ(Ode()->GetTriMeshDataBuilt(), built) << "the second run is on the kept data";
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_GT(first[static_cast<size_t>(i)][2], 11.5) << i << " rests on the slab or on another";
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(first[static_cast<size_t>(i)][static_cast<size_t>(k)],
                      second[static_cast<size_t>(i)][static_cast<size_t>(k)])
                << "solid " << i << ", value " << k;
    }
}
