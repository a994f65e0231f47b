// Meshes whose arrays ODE would assert on, as mesh files and model texts hold
// them: vertices no triangle uses (more vertices than three per triangle) and a
// single triangle. The model runs, each mesh still collides, and the engine
// says once, naming the mesh, that it left vertices out.
#include "edit_fixture.h"

#include "dvAppGlobals.h"
#include "objects/dvObjects.h"
#include "shape/shape_3d.h"

#include <cstdio>
#include <functional>
#include <string>

namespace
{
int Count(const std::string& all, const std::string& text)
{
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

// A floor triangle, its corners listed first, and `stray` vertices below it that
// no face names: one triangle, or two when `second` (the far half of a square).
std::string StrayObj(long stray, bool second)
{
    std::string text = "v -1 -1 0\nv 1 -1 0\nv -1 1 0\nv 1 1 0\n";
    text.reserve(text.size() + static_cast<size_t>(stray) * 11);
    for (long i = 0; i < stray; ++i)
        text += "v 0 0 -1\n";
    text += second ? "f 1 2 3\nf 2 4 3\n" : "f 1 2 3\n";
    return text;
}
} // namespace

class MeshColliderInput : public WithOwnMeshFolder<EditTest>
{
protected:
    TVisibleSolid* MeshSolid(const wxString& file)
    {
        if (!world->AddSolid(SHAPE_MESH, file))
            return nullptr;
        return Solids()->GetSolid(Solids()->GetCount() - 1);
    }
};

TEST_F(MeshColliderInput, MeshesWithUnusedVerticesRunAndCollide)
{
    struct Case
    {
        const char* name;
        const char* mentions;  // what the warning names; none when every vertex is used
        std::function<TVisibleSolid*()> make;
        double size = 1.0;  // of the floor, which its mesh's largest extent takes
        int runs = 2;       // each from a reset that builds the engine again
    };
    const Case cases[] = {
        {"OBJ, 4 vertices, one face", "stray.obj",
         [&] {
             WriteFileBytes(temp.Path("stray.obj"), "v -1 -1 0\nv 1 -1 0\nv 0 1 0\nv 0 0 -1\nf 1 2 3\n");
             return MeshSolid(temp.Path("stray.obj"));
         }},
        {"TVP, 5 vertices, one face", "stray.tvp",
         [&] {
             WriteFileBytes(temp.Path("stray.tvp"), "#vertex and triangle/quad text file\n5 1\n-1 -1 0\n1 -1 0\n"
                                                    "0 1 0\n0 0 -1\n0.5 0.5 -1\n3 0 1 2\n");
             return MeshSolid(temp.Path("stray.tvp"));
         }},
        {"inline, 4 vertices, one face", "\"floor\"",
         [&] {
             if (!world->AddSolid(SHAPE_BOX, wxString()))
                 return static_cast<TVisibleSolid*>(nullptr);
             TVisibleSolid* s = Solids()->GetSolid(Solids()->GetCount() - 1);
             if (!s->SetMeshData(4, 1, "-1 -1 0\n1 -1 0\n0 1 0\n0 0 -1\n", "3 0 1 2\n"))
                 return static_cast<TVisibleSolid*>(nullptr);
             return s;
         }},
        {"OBJ, one face, no other vertex", nullptr,
         [&] {
             WriteFileBytes(temp.Path("one.obj"), "v -1 -1 0\nv 1 -1 0\nv 0 1 0.1\nf 1 2 3\n");
             return MeshSolid(temp.Path("one.obj"));
         },
         2.0},
        {"OBJ, 10^6 vertices, two faces", "huge.obj",
         [&] {
             WriteFileBytes(temp.Path("huge.obj"), StrayObj(1000000 - 4, true));
             return MeshSolid(temp.Path("huge.obj"));
         },
         1.0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->ClearModel();
        std::unique_ptr<WorldLog> log = std::make_unique<WorldLog>();
        TVisibleSolid* floor = c.make();
        ASSERT_NE(floor, nullptr);
        floor->SetName("floor");
        floor->SetSizeXYZ(c.size, c.size, c.size, false);
        const double origin[3] = {0.0, 0.0, 0.0};
        floor->SetPositionArray(origin);
        floor->SetAnchored(true);
        floor->StoreInitialState();
        // A box and an ellipsoid (a convex geom in the engine) fall 1 m onto it.
        TVisibleSolid* box = Box("box", -0.4, -0.4, 1.0);
        const double p[3] = {0.2, -0.4, 1.0}, s[3] = {0.2, 0.2, 0.2};
        TVisibleSolid* egg = new TEllipsoid(p, s);
        Solids()->AddSolid(egg);
        egg->StoreInitialState();
        // Adding the solid built the engine twice already (its reset takes a step).
        for (int run = 0; run < c.runs; ++run)
        {
            ASSERT_TRUE(world->ResetState());
            for (int i = 0; i < 150; ++i)
                ASSERT_TRUE(world->make_step());
            for (TVisibleSolid* body : {box, egg})
            {
                double at[3];
                body->GetPositionArray(at);
                EXPECT_GT(at[2], -1.0) << body->GetName() << ": it rests on the floor; without contact it falls "
                                       << "11 m in 1.5 s";
            }
        }
        const std::string all = log->All();
        EXPECT_EQ(Count(all, "belong to no triangle"), c.mentions ? 1 : 0) << all;
        if (c.mentions)
            EXPECT_NE(all.find(c.mentions), std::string::npos) << all;
    }
}
