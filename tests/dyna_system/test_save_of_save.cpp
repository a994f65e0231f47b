// A save of a saved file is the same file: load, save, load and save again give the
// same bytes, for the examples, the models the suite writes and random poses, and
// values the program keeps as float are written as the text that was typed.
#include "edit_fixture.h"
#include "mesh_files.h"

#include <random>

#include <wx/dir.h>

#include "math/t_quaternion.h"
#include "objects/dvIK.h"
#include "objects/dvObjects.h"

namespace
{
} // namespace

class SaveOfSave : public EditTest
{
protected:
    // Loads the file, saves it, loads that save and saves again; both saves'
    // bytes, the first one's in *first.
    void SaveTwice(const wxString& source, const std::string& name, std::string* first, std::string* second)
    {
        auto a = NewWorld(-1);
        ASSERT_TRUE(a->Load(source, nullptr, nullptr, false)) << name;
        const wxString one = temp.Path("one_" + name);
        ASSERT_TRUE(a->Save(one, false)) << name;
        auto b = NewWorld(-1);
        ASSERT_TRUE(b->Load(one, nullptr, nullptr, false)) << name;
        const wxString two = temp.Path("two_" + name);
        ASSERT_TRUE(b->Save(two, false)) << name;
        *first = ReadFileBytes(one);
        *second = ReadFileBytes(two);
    }

    void ExpectFixedPoint(const wxString& source, const std::string& name)
    {
        std::string one, two;
        SaveTwice(source, name, &one, &two);
        EXPECT_FALSE(one.empty()) << name;
        EXPECT_TRUE(one == two) << name << ": " << FirstDifference(one, two);
    }
};

TEST_F(SaveOfSave, EveryExampleAndEveryStoredModel)
{
    std::vector<wxString> files;
    for (const char* folder : {std::getenv("DRAVIX_EXAMPLES"), std::getenv("DRAVIX_TEST_DATA")})
    {
        ASSERT_NE(folder, nullptr) << "DRAVIX_EXAMPLES and DRAVIX_TEST_DATA name the folders";
        wxArrayString found;
        wxDir::GetAllFiles(folder, &found, "*.drx");
        for (const wxString& f : found)
            files.push_back(f);
    }
    ASSERT_GE(files.size(), 4u);
    for (const wxString& f : files)
    {
        // The stored golden file names a temporary mesh folder that is gone.
        if (f.EndsWith("every_kind.drx"))
            continue;
        ExpectFixedPoint(f, wxFileName(f).GetFullName().ToStdString());
    }
}

TEST_F(SaveOfSave, ModelsTheSuiteBuilds)
{
    for (const ExampleModel& m : ExampleModels())
    {
        auto w = NewWorld(1);
        m.build(*w);
        const wxString path = temp.Path(std::string("built_") + m.fileName);
        ASSERT_TRUE(w->Save(path, false)) << m.fileName;
        std::string one, two;
        SaveTwice(path, m.fileName, &one, &two);
        EXPECT_TRUE(one == two) << m.fileName << ": " << FirstDifference(one, two);
        // The first save of the built model is already the fixed point.
        const std::string built = ReadFileBytes(path);
        EXPECT_TRUE(built == one) << m.fileName << ": " << FirstDifference(built, one);
    }
}

// Solids, geometries and frames at random poses, quaternions normalised from random
// four-vectors.
TEST_F(SaveOfSave, RandomPoses)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    auto randomUnit = [&] {
        t_quaternion q(any(random), any(random), any(random), any(random));
        q.Normalize();
        return q;
    };
    for (int i = 0; i < 40; ++i)
    {
        TVisibleSolid* box = Box("b", 10 * any(random), 10 * any(random), 10 * any(random), 0.1 + std::fabs(any(random)));
        double p[3];
        box->GetPositionArray(p);
        const t_quaternion q = randomUnit();
        const double v[3] = {any(random), any(random), any(random)};
        box->SetInitialState(p, &q, v, v);
        Frame(box, any(random), any(random), any(random))
            ->SetLocalRotation(3 * any(random), 3 * any(random), 3 * any(random));
        TVisibleGeometry* g = Geometry(any(random), any(random), any(random));
        g->GetGeometry()->SetQuaternionValue(randomUnit());
        g->GetGeometry()->StoreInitialState();
    }
    const wxString path = temp.Path("random.drx");
    ASSERT_TRUE(world->Save(path, false));
    std::string one, two;
    SaveTwice(path, "random.drx", &one, &two);
    EXPECT_TRUE(one == two) << FirstDifference(one, two);
    const std::string built = ReadFileBytes(path);
    EXPECT_TRUE(built == one) << FirstDifference(built, one);
}

// A mesh size and an IK node size as typed, not as the float the program keeps.
TEST_F(SaveOfSave, FloatValuesAreWrittenAsTyped)
{
    WriteFileBytes(temp.Path("cube.obj"), kObjCube);
    ASSERT_TRUE(world->AddSolid(SHAPE_MESH, temp.Path("cube.obj")));
    TVisibleSolid* mesh = Solids()->GetSolid(Solids()->GetCount() - 1);
    const double size[3] = {2.4, 2.4, 2.4};
    mesh->Resize(size, true);
    ASSERT_TRUE(world->AddGeometry(SHAPE_MESH, temp.Path("cube.obj")));
    TGeometry* shape = Geometries()->GetGeometry(Geometries()->GetCount() - 1)->GetGeometry();
    shape->SetSizeXYZ(0.3, 0.3, 0.3, true);
    TIK* chain = new TIKCCD(0.0001, 50);
    ASSERT_TRUE(chain->SetBase(Drawn(Frame(shape))));
    chain->SetNodeSize(0.05);
    world->GetIKManager()->AddIK(chain);
    const wxString path = temp.Path("typed.drx");
    ASSERT_TRUE(world->Save(path, false));
    std::string one, two;
    SaveTwice(path, "typed.drx", &one, &two);
    for (const std::string& text : {ReadFileBytes(path), one, two})
    {
        for (const char* typed : {"DX=\"2.4\"", "SHAPE_SIZE_X=\"2.4\"", "DX=\"0.3\"", "SHAPE_SIZE_Z=\"0.3\"",
                                  "IK_NODE_SIZE=\"0.05\""})
            EXPECT_NE(text.find(typed), std::string::npos) << typed;
        EXPECT_EQ(text.find("0000000"), std::string::npos) << "a float written as a double's text";
    }
}
