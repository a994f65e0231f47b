// Compressed meshes and the budget a model's meshes share: inflation stops at its
// limit while it runs, and files that each fit add up to no more than the budget.
#include <gtest/gtest.h>

#include <memory>

#include <zlib.h>

#include "platform/file_limits.h"
#include "shape/mesh_budget.h"
#include "shape/shape_readers.h"
#include "shape_fixture.h"

namespace
{
const std::string kTetra = "#vertex and triangle/quad text file\n4 4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                           "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";

// A valid header followed by `bytes` of vertex lines: what a bomb holds.
void WriteGzipBomb(const wxString& path, uint64_t bytes)
{
    gzFile gz = gzopen(path.utf8_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    const std::string head = "#vertex and triangle/quad text file\n100000000 100000000\n";
    gzwrite(gz, head.data(), static_cast<unsigned>(head.size()));
    std::string chunk;
    for (int i = 0; i < (1 << 18); ++i)
        chunk += "0 0 0\n";
    for (uint64_t written = 0; written < bytes; written += chunk.size())
        gzwrite(gz, chunk.data(), static_cast<unsigned>(chunk.size()));
    gzclose(gz);
}
}

TEST(MeshBudget, ACompressedMeshStopsInflatingAtTheLimit)
{
    TempFolder dir;
    const wxString bomb = dir.File("bomb.tvp.gz");
    WriteGzipBomb(bomb, file_limits::kInflatedMeshBytes + (1 << 20));
    for (bool inModel : {false, true})
    {
        SCOPED_TRACE(inModel ? "in a model" : "alone");
        CaptureLog log;
        std::unique_ptr<MeshReadBudget> budget;
        if (inModel)
            budget = std::make_unique<MeshReadBudget>(file_limits::kModelMeshBytes);
        shapeTVP mesh;
        EXPECT_FALSE(mesh.Load(bomb));
        EXPECT_TRUE(log.Has("Mesh file \"" + bomb + "\" inflates to more than the limit")) << log.All();
        if (budget)
        {
            // The counting pass reads 1 MB at a time; the compressed file counts too.
            EXPECT_LE(file_limits::kModelMeshBytes - budget->Remaining(), file_limits::kInflatedMeshBytes + (2 << 20))
                << "what it inflated counts, and not much more";
        }
    }
}

// Each file fits its own limit; together they may not pass the model's budget. A
// file read again (many solids naming one mesh) is charged once: the budget counts
// the distinct data the model names.
TEST(MeshBudget, AModelsMeshesShareOneBudget)
{
    TempFolder dir;
    WriteBytes(dir.File("a.tvp"), kTetra);
    WriteGzip(dir.File("b.tvp.gz"), kTetra);
    WriteGzip(dir.File("c.shl.gz"), "Version: 2\n3 1 0 1\n0 0 0\n1 0 0\n0 1 0\n3 1 2 3\n");
    for (const char* name : {"a.tvp", "b.tvp.gz", "c.shl.gz"})
        ASSERT_TRUE(wxCopyFile(dir.File(name), dir.File(wxString("copy-") + name)));
    struct Case
    {
        const char* file;
        shapeVP* (*make)();
    };
    const Case cases[] = {
        {"a.tvp", [] { return static_cast<shapeVP*>(new shapeTVP); }},
        {"b.tvp.gz", [] { return static_cast<shapeVP*>(new shapeTVP); }},
        {"c.shl.gz", [] { return static_cast<shapeVP*>(new shapeSHL); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const wxString path = dir.File(c.file);
        uint64_t cost = 0;  // what one reading of the file takes
        {
            MeshReadBudget budget(1 << 20);
            std::unique_ptr<shapeVP> mesh(c.make());
            ASSERT_TRUE(mesh->Load(path));
            cost = (1 << 20) - budget.Remaining();
            ASSERT_GT(cost, 0u);
        }
        // Room for both, for one of the two, and for none.
        const struct
        {
            uint64_t room;
            bool firstLoads, secondLoads;
        } rooms[] = {{2 * cost, true, true}, {cost + cost / 2, true, false}, {cost / 2, false, false}};
        for (const auto& r : rooms)
        {
            SCOPED_TRACE(r.room);
            CaptureLog log;
            MeshReadBudget budget(r.room);
            const wxString copy = dir.File(wxString("copy-") + c.file);
            std::unique_ptr<shapeVP> first(c.make()), second(c.make());
            EXPECT_EQ(first->Load(path), r.firstLoads);
            EXPECT_EQ(second->Load(copy), r.secondLoads);
            const bool refused = !r.secondLoads;
            EXPECT_EQ(log.Has("Mesh file \"" + copy + "\" is refused: the meshes of the model together"), refused)
                << log.All();
            // The same files again, as further solids naming them: no further charge,
            // and a file once refused is refused again.
            const uint64_t left = budget.Remaining();
            for (int again = 0; again < 3; ++again)
            {
                std::unique_ptr<shapeVP> more(c.make()), moreCopy(c.make());
                EXPECT_EQ(more->Load(path), r.firstLoads);
                EXPECT_EQ(moreCopy->Load(copy), r.secondLoads);
            }
            EXPECT_EQ(budget.Remaining(), left);
        }
    }
    // Outside a model only the readers' own limits hold.
    shapeTVP alone;
    EXPECT_TRUE(alone.Load(dir.File("a.tvp")));
}
