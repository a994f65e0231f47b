// Every copy of a model the program keeps for the user (undo snapshot, autosave,
// clipboard) loads back to the same model, for every solid and geometry kind,
// meshes from files (STL, OBJ) and from the model's own vertex text included.
#include "edit_fixture.h"
#include "mesh_files.h"
#include "utils/dvInstrumentRecords.h"

#include "../objects/objects_fixture.h"
#include "dvAppGlobals.h"
#include "objects/dvIK.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvVrpnGeometry.h"
#include "objects/dvUserGeometry.h"
#include "shape/shape_3d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace
{

// A closed tetrahedron, faces wound outwards.
const char* const kStlTetra = "solid t\n"
                              "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 1 0\nvertex 1 0 0\nendloop\nendfacet\n"
                              "facet normal 0 -1 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\nendloop\nendfacet\n"
                              "facet normal -1 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\nendloop\nendfacet\n"
                              "facet normal 1 1 1\nouter loop\nvertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\nendloop\nendfacet\n"
                              "endsolid t\n";

// What a copy must keep of an object: its kind, mesh, size, mass and inertia.
struct Summary
{
    int kind = 0;
    int meshVertices = -1;
    int convexId = -1;
    double size[3] = {0, 0, 0};
    double mass = 0;
    double inertia[6] = {0, 0, 0, 0, 0, 0};
};

Summary Summarise(const TGeometry* g)
{
    Summary s;
    s.kind = g->GetShapeType();
    if (const auto* vp = dynamic_cast<const shapeVP*>(g->GetMesh()))
        s.meshVertices = vp->get_vertex_count();
    if (s.kind == SHAPE_CONVEX)
        s.convexId = g->GetConvexId();
    g->GetSize(s.size);
    s.mass = g->GetMass();
    g->GetInertiaValue(s.inertia);
    return s;
}

void ExpectSame(const Summary& a, const Summary& b, const std::string& what)
{
    EXPECT_EQ(a.kind, b.kind) << what;
    EXPECT_EQ(a.meshVertices, b.meshVertices) << what;
    EXPECT_EQ(a.convexId, b.convexId) << what;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a.size[k], b.size[k], 1e-12) << what;
    EXPECT_NEAR(a.mass, b.mass, 1e-9 * std::max(1.0, a.mass)) << what;
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(a.inertia[k], b.inertia[k], 1e-9 * std::max(1.0, std::fabs(a.inertia[k]))) << what;
}
} // namespace

class ModelCopies : public WithOwnMeshFolder<EditTest>
{
protected:
    void SetUp() override
    {
        WithOwnMeshFolder::SetUp();
        WriteFileBytes(temp.Path("cube.obj"), kObjCube);
        WriteFileBytes(temp.Path("tetra.stl"), kStlTetra);
    }

    // Each new solid goes to a place of its own, so that no contact between the
    // solids changes the values a copy is compared with.
    void MoveLastSolidApart()
    {
        TVisibleSolid* s = Solids()->GetSolid(Solids()->GetCount() - 1);
        const double p[3] = {3.0 * Solids()->GetCount(), -5.0, 3.0};
        s->SetPositionArray(p);
        s->SetInitialPosition(p[0], p[1], p[2]);
        s->UpdateDisplayPose();
    }

    // One solid and one geometry of every kind.
    void BuildEveryKind()
    {
        // A compound of a box and a polyhedron, made first while nothing else is near.
        TVisibleSolid* box = Box("in compound", 0, 1, 0);
        const double p[3] = {0, 0, 1};
        THaltonShape::SetConvexCounter(5);
        Solids()->AddSolid(new THaltonShape(0.2, p));
        world->ClearSelection();
        box->SetSelectionOrder(1);
        Solids()->GetSolid(Solids()->GetCount() - 1)->SetSelectionOrder(2);
        world->UpdateSelection();
        ASSERT_TRUE(world->AddSolid(SHAPE_COMPOUND, wxString()));
        ASSERT_EQ(Solids()->GetCount(), 1) << "the sources are replaced by the compound";
        auto* compound = dynamic_cast<TCompoundShape*>(Solids()->GetSolid(0));
        ASSERT_NE(compound, nullptr);
        EXPECT_EQ(compound->GetMemberCount(), 2) << "box and polyhedron";
        MoveLastSolidApart();
        Solids()->AddSolid(new THaltonShape(0.3, p));
        MoveLastSolidApart();

        for (int kind : {SHAPE_CUBE, SHAPE_BOX, SHAPE_CYLINDER, SHAPE_SPHERE, SHAPE_ELLIPSOID, SHAPE_CAPSULE})
        {
            ASSERT_TRUE(world->AddSolid(kind, wxString())) << kind;
            MoveLastSolidApart();
        }
        ASSERT_TRUE(world->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
        MoveLastSolidApart();
        ASSERT_TRUE(world->AddSolid(SHAPE_MESH, temp.Path("cube.obj")));
        MoveLastSolidApart();
        XmlNode node = MakeNode("SOLID", {{"SHAPE", "7"},
                                          {"DZ", "0.5"},
                                          {"VERTEX_NUMBER", "8"},
                                          {"FACE_NUMBER", "6"},
                                          {"VERTICES", CubeVertexText()},
                                          {"FACES", CubeFaceText()},
                                          {"SHAPE_SIZE_X", "0.5"},
                                          {"SHAPE_SIZE_Y", "0.5"},
                                          {"SHAPE_SIZE_Z", "0.5"}});
        auto* internal = new TConvexShape(node);
        ASSERT_EQ(internal->GetShapeType(), SHAPE_MESH);
        Solids()->AddSolid(internal);
        MoveLastSolidApart();

        for (int kind : {SHAPE_CUBE, SHAPE_BOX, SHAPE_CYLINDER, SHAPE_SPHERE, SHAPE_ELLIPSOID, SHAPE_CAPSULE})
            ASSERT_TRUE(world->AddGeometry(kind, wxString())) << kind;
        ASSERT_TRUE(world->AddGeometry(SHAPE_MESH, temp.Path("cube.obj")));
        ASSERT_EQ(Geometries()->GetGeometry(Geometries()->GetCount() - 1)->GetGeometry()->GetShapeType(), SHAPE_MESH);
        TVisibleGeometry* fromText = Geometry(0, 0, 20);
        ASSERT_TRUE(fromText->GetGeometry()->SetMeshData(8, 6, CubeVertexText(), CubeFaceText()));
        TVisibleGeometry* polyhedron = Geometry(0, 1, 20);
        polyhedron->GetGeometry()->SetShapeType(SHAPE_CONVEX);
        ASSERT_TRUE(world->AddVrpnGeometry());
        ASSERT_TRUE(world->AddOscGeometry());
        world->ClearSelection();
    }

    std::vector<Summary> Objects(dynamic_world& w)
    {
        std::vector<Summary> out;
        for (int i = 0; i < w.GetSolidManager()->GetCount(); ++i)
            out.push_back(Summarise(w.GetSolidManager()->GetSolid(i)));
        for (int i = 0; i < w.GetGeometryManager()->GetCount(); ++i)
            out.push_back(Summarise(w.GetGeometryManager()->GetGeometry(i)->GetGeometry()));
        return out;
    }

    // The model as a snapshot writes it, without the compound group numbers, which
    // a program-wide counter hands out anew at each load.
    std::string ModelText(dynamic_world& w, const char* name)
    {
        const wxString path = temp.Path(name);
        EXPECT_TRUE(w.Save(path, true));
        static const std::regex group("GROUP_ID=\"[0-9]+\"|GROUP_[0-9]+");
        return std::regex_replace(ReadFileBytes(path), group, "GROUP");
    }

    void ExpectSameObjects(const std::vector<Summary>& a, const std::vector<Summary>& b, const char* what)
    {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (size_t i = 0; i < a.size(); ++i)
            ExpectSame(a[i], b[i], std::string(what) + " object " + std::to_string(i));
    }
};

TEST_F(ModelCopies, SnapshotAutosaveAndClipboardOfEveryKindLoadBackEqual)
{
    BuildEveryKind();
    const std::vector<Summary> before = Objects(*world);
    const std::string text = ModelText(*world, "before.drx");

    // Undo snapshot: the model swapped back in is the same model.
    ASSERT_TRUE(world->SaveUndoState());
    world->GetSolidManager()->RemoveSolid(world->GetSolidManager()->GetSolid(0));
    ASSERT_TRUE(world->Undo());
    ExpectSameObjects(before, Objects(*world), "undo");
    const std::string undone = ModelText(*world, "undone.drx");
    EXPECT_TRUE(undone == text) << FirstDifference(text, undone);

    // Autosave: the recovery file loads into a fresh model.
    world->SetModified();
    ASSERT_TRUE(world->AutoSave());
    auto recovered = NewWorld(-1);
    ASSERT_TRUE(recovered->Load(world->GetAutosavePath(), nullptr, nullptr, true));
    ExpectSameObjects(before, Objects(*recovered), "recovery");
    const std::string again = ModelText(*recovered, "recovered.drx");
    EXPECT_TRUE(again == text) << FirstDifference(text, again);

    // Clipboard: everything copied, then pasted into an empty model.
    for (int i = 0; i < Solids()->GetCount(); ++i)
        Solids()->GetSolid(i)->SetSelectionOrder(i + 1);
    for (int i = 0; i < Geometries()->GetCount(); ++i)
        Geometries()->GetGeometry(i)->SetSelectionOrder(100 + i);
    world->CopySelection();
    ASSERT_EQ(world->GetClipboardCount(), static_cast<int>(before.size()));
    world->ClearSelection();
    const int solids = Solids()->GetCount(), geometries = Geometries()->GetCount();
    world->Paste(1);
    ASSERT_EQ(Solids()->GetCount(), 2 * solids);
    ASSERT_EQ(Geometries()->GetCount(), 2 * geometries);
    std::vector<Summary> pasted;
    for (int i = solids; i < 2 * solids; ++i)
        pasted.push_back(Summarise(Solids()->GetSolid(i)));
    // Pasted geometries are plain user geometries of the same shape: live inputs are
    // not part of the clipboard record.
    for (int i = geometries; i < 2 * geometries; ++i)
        pasted.push_back(Summarise(Geometries()->GetGeometry(i)->GetGeometry()));
    ExpectSameObjects(before, pasted, "paste");
}

// The bytes the writer makes of a model with every kind of solid, geometry, constraint,
// window record and an IK chain, against the text stored in the test data: for the same
// model a save writes the same file, whatever is changed in how it writes it. Run with
// DRAVIX_UPDATE_GOLDEN=1 to store the text again after a deliberate format change.
TEST_F(ModelCopies, EveryKindIsWrittenAsTheStoredText)
{
    // The polyhedron geometry takes its shape from a program-wide counter.
    TGeometry::SetConvexIdCounter(0);
    BuildEveryKind();
    // Texts the writer must escape, and a name beyond ASCII.
    TVisibleSolid* a = Box("a", -4, 0, 1);
    a->SetName(wxString::FromUTF8("a \"quoted\" <name> & \xc3\xa9t\xc3\xa9 \xe2\x82\xac"));
    TVisibleSolid* b = Box("b\ttab\nline", -4, 0, 2);
    for (int kind = 1; kind <= CT_MAX_KIND; ++kind)
    {
        if (kind == 13 || kind == 18)
            continue; // no kind
        TVisibleConstrain* c = Join(kind, {Frame(a, 0, 0, 0.1 * kind), Frame(b, 0, 0, -0.1 * kind)});
        c->TConstrain::SetName(wxString::Format("joint %d", kind));
    }
    Constraints()->GetConstrain(0)->SetFormula("t > 1 && x < 2");
    for (int k = 0; k < WINDOW_KIND_COUNT; ++k)
    {
        TInstrumentRecord* record = Bind(static_cast<dvWindowKind>(k), 1, k % 2);
        record->paneName = wxString::Format("pane %d", k);
        // A text's default title numbers the panes of the whole program.
        if (auto* text = dynamic_cast<TTextRecord*>(record))
            text->caption = "Text 0";
    }
    TIK* chain = new TIKCCD(0.0001, 50);
    ASSERT_TRUE(chain->SetBase(Drawn(Frame(Geometries()->GetGeometry(0)->GetGeometry()))));
    world->GetIKManager()->AddIK(chain);
    // New objects take colours from the C library's generator, which other tests move;
    // live inputs number their sensors from a program-wide count.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 0.8f};
    for (int i = 0; i < Solids()->GetCount(); ++i)
    {
        Solids()->GetSolid(i)->SetColourArray(colour, 4);
        if (auto* compound = dynamic_cast<TCompoundShape*>(Solids()->GetSolid(i)))
            for (int k = 0; k < compound->GetMemberCount(); ++k)
                compound->GetMember(k)->SetColourArray(colour, 4);
    }
    for (int i = 0; i < Constraints()->GetCount(); ++i)
        Constraints()->GetConstrain(i)->SetColourArray(colour, 4);
    for (int i = 0; i < Geometries()->GetCount(); ++i)
    {
        Geometries()->GetGeometry(i)->SetColourArray(colour, 4);
        if (auto* vrpn = dynamic_cast<TVrpnGeometry*>(Geometries()->GetGeometry(i)->GetGeometry()))
            vrpn->SetSensorId(2);
        if (auto* osc = dynamic_cast<TOscGeometry*>(Geometries()->GetGeometry(i)->GetGeometry()))
            osc->SetSensorId(3);
    }

    std::string text = ModelText(*world, "every_kind.drx");
    // The folder of this run and the program's version are not part of what is compared.
    const std::string folder(temp.Path().utf8_str());
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "TEMP");
    text = std::regex_replace(text, std::regex("version=\"[^\"]*\""), "version=\"V\"");

    const char* data = std::getenv("DRAVIX_TEST_DATA");
    ASSERT_NE(data, nullptr) << "DRAVIX_TEST_DATA names the test data folder";
    const wxString stored = wxString(data) + "/dyna_system/every_kind.drx";
    if (std::getenv("DRAVIX_UPDATE_GOLDEN"))
        WriteFileBytes(stored, text);
    const std::string expected = ReadFileBytes(stored);
    ASSERT_FALSE(expected.empty()) << stored;
    EXPECT_TRUE(text == expected) << FirstDifference(text, expected);
}
