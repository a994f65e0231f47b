// Small parts keep their true moments of inertia through every copy of the model
// the program makes: save and load, undo, autosave and recovery, clipboard.
#include "edit_fixture.h"

#include <array>
#include <cstring>

#include "objects/dvObjects.h"

namespace
{
using Moments = std::array<double, 6>;

Moments MomentsOf(const TGeometry* g)
{
    Moments m{};
    g->GetInertiaValue(m.data());
    return m;
}

// Bit for bit, so that a moment rewritten to a nearby value is caught.
void ExpectSameBits(const std::vector<Moments>& a, const std::vector<Moments>& b, const char* path)
{
    ASSERT_EQ(a.size(), b.size()) << path;
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::memcmp(a[i].data(), b[i].data(), sizeof(Moments)), 0)
            << path << ", solid " << i << ": Ixx " << a[i][0] << " became " << b[i][0];
}
} // namespace

class SmallBodies : public EditTest
{
protected:
    // A 5 mm sphere, a 1 cm box and a 2 cm box.
    void BuildSmallParts()
    {
        const double p[3] = {0.0, 0.0, 1.0};
        Solids()->AddSolid(new TSphere(p, 0.0025));
        for (double edge : {0.01, 0.02})
        {
            const double q[3] = {edge * 10.0, 0.0, 1.0};
            const double s[3] = {edge, edge, edge};
            Solids()->AddSolid(new TBox(q, s));
        }
        for (int i = 0; i < Solids()->GetCount(); ++i)
            Solids()->GetSolid(i)->StoreInitialState();
    }

    std::vector<Moments> All(dynamic_world& w, int first = 0)
    {
        std::vector<Moments> out;
        for (int i = first; i < w.GetSolidManager()->GetCount(); ++i)
            out.push_back(MomentsOf(w.GetSolidManager()->GetSolid(i)));
        return out;
    }
};

TEST_F(SmallBodies, KeepTheirMomentsThroughEveryCopy)
{
    BuildSmallParts();
    const std::vector<Moments> before = All(*world);
    for (const Moments& m : before)
        ASSERT_LT(m[0], 1e-6) << "a part whose moments the old floor replaced";
    WorldLog log;

    // Save and load, twice: the second save is the first one's bytes.
    const wxString path = temp.Path("small.drx");
    ASSERT_TRUE(world->Save(path, false));
    auto loaded = NewWorld(1);
    ASSERT_TRUE(loaded->Load(path, nullptr, nullptr, false));
    ExpectSameBits(before, All(*loaded), "load");
    const wxString again = temp.Path("again.drx");
    ASSERT_TRUE(loaded->Save(again, false));
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(again));

    // Undo.
    ASSERT_TRUE(world->SaveUndoState());
    Solids()->RemoveSolid(Solids()->GetSolid(0));
    ASSERT_TRUE(world->Undo());
    ExpectSameBits(before, All(*world), "undo");

    // Autosave and recovery.
    world->SetModified();
    ASSERT_TRUE(world->AutoSave());
    auto recovered = NewWorld(1);
    ASSERT_TRUE(recovered->Load(world->GetAutosavePath(), nullptr, nullptr, true));
    ExpectSameBits(before, All(*recovered), "recovery");

    // Clipboard.
    for (int i = 0; i < Solids()->GetCount(); ++i)
        Solids()->GetSolid(i)->SetSelectionOrder(i + 1);
    world->CopySelection();
    world->ClearSelection();
    const int count = Solids()->GetCount();
    world->Paste(1);
    ExpectSameBits(before, All(*world, count), "paste");

    EXPECT_FALSE(log.Contains("out-of-range")) << log.All();
}
