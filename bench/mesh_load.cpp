// Full load of a 1M-triangle binary STL (read, parse, size to the target, the
// cache copy, normals and the triangle list the engine takes) against assimp's
// import of the same file (no post-processing), side by side in one run; an OBJ
// whose one face is a polygon of 10^6 corners, against assimp's import of it;
// and a model whose solid carries 3 x 10^6 faces as vertex text, loaded by the
// world, against our XML reader's and pugixml's parse of the same bytes alone. The polygon as a
// solid added to a model, a model holding it opened (ready to be shown and edited;
// its collider may still be built) and opened and stepped once (the step needs the
// collider) are measured against plain ODE's build of the collider of the same
// triangles; and a model of 20 solids, one on a mesh of
// 10^5 triangles, is reset (the engine built again: the reset of an edit, of a
// load, of a run's end) and given the Reset command (a build, a step, a build)
// against a plain ODE program that makes the same bodies and geoms again on the
// collider data it keeps. Four boxes resting on the polygon as an anchored solid
// are stepped by the engine against the same boxes on ODE's plane.
#include "dyna_system/dyna_world.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvConstrainManager.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvSolidManager.h"
#include "platform/xml_reader.h"
#include "engine/dvTriMeshBuild.h"
#include "engine/dvTriMeshInput.h"
#include "objects/dvObjects.h"
#include "shape/shape_readers.h"

#include <ode/ode.h>

#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>

#include "best_time_reporter.h"
#include "legal_xml.h"

#ifdef DRAVIX_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef DRAVIX_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace
{
constexpr uint32_t kTriangles = 1000000;

// A grid of triangles whose header begins with "solid", as exporters write it.
const std::string& StlFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/dravix_bench_meshXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        const std::string file = std::string(name) + ".stl";
        std::rename(name, file.c_str());
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::vector<char> out(84 + 50ull * kTriangles, 0);
        std::memcpy(out.data(), "solid bench", 11);
        std::memcpy(out.data() + 80, &kTriangles, 4);
        char* p = out.data() + 84;
        for (uint32_t t = 0; t < kTriangles; ++t, p += 50)
        {
            const float x = static_cast<float>(t % 1000), y = static_cast<float>(t / 1000);
            const float tri[12] = {0, 0, 1, x, y, 0, x + 1, y, 0.1f, x, y + 1, 0.2f};
            std::memcpy(p, tri, sizeof tri);
        }
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
        return file;
    }();
    return path;
}

constexpr int kPolygonCorners = 1000000;
constexpr int kGridSide = 1225;  // 2 x 1224^2 = 3.0 x 10^6 triangles

std::string TempName(const char* suffix)
{
    char name[] = "/tmp/dravix_bench_meshXXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    const std::string file = std::string(name) + suffix;
    std::rename(name, file.c_str());
    return file;
}

// One face: a circle of 10^6 corners (convex, so split as a fan of its own corners).
const std::string& PolygonObj()
{
    static const std::string path = [] {
        const std::string file = TempName(".obj");
        std::string text;
        text.reserve(static_cast<size_t>(kPolygonCorners) * 40);
        char line[96];
        for (int i = 0; i < kPolygonCorners; ++i)
        {
            const double a = 2.0 * M_PI * i / kPolygonCorners;
            text.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "v %.9f %.9f 0\n", std::cos(a),
                                                                std::sin(a))));
        }
        text += "f";
        for (int i = 1; i <= kPolygonCorners; ++i)
            text.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, " %d", i)));
        text += "\n";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return file;
    }();
    return path;
}

// A model of one solid whose mesh is a height grid held as vertex text (no file).
const std::string& InlineModel()
{
    static const std::string path = [] {
        const std::string file = TempName(".drx");
        std::string vertices = "\n", faces = "\n";
        char item[96];
        for (int y = 0; y < kGridSide; ++y)
            for (int x = 0; x < kGridSide; ++x)
                vertices.append(item, static_cast<size_t>(std::snprintf(item, sizeof item, "%f %f %f \n", x * 0.001,
                                                                        y * 0.001, ((x * 7 + y * 3) % 11) * 1e-4)));
        for (int y = 0; y + 1 < kGridSide; ++y)
            for (int x = 0; x + 1 < kGridSide; ++x)
            {
                const int a = y * kGridSide + x, b = a + 1, c = a + kGridSide, d = c + 1;
                faces.append(item, static_cast<size_t>(std::snprintf(item, sizeof item, "3 %d %d %d \n3 %d %d %d \n",
                                                                     a, b, d, a, d, c)));
            }
        dynamic_world world(nullptr, true, false, 1);
        if (world.AddSolid(SHAPE_BOX, wxString()))
        {
            TVisibleSolid* solid = world.GetSolidManager()->GetSolid(0);
            wxLogNull quiet;
            solid->SetMeshData(kGridSide * kGridSide, 2 * (kGridSide - 1) * (kGridSide - 1), vertices.c_str(),
                               faces.c_str());
            world.Save(wxString(file), false);
        }
        return file;
    }();
    return path;
}

void DravixPolygonObjLoad(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(PolygonObj());
    for (auto _ : state)
    {
        shapeOBJ mesh;
        if (!mesh.Load(path) || mesh.get_face_count() != kPolygonCorners - 2)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(mesh.get_triangles());
    }
}
BENCHMARK(DravixPolygonObjLoad)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file as a solid of a model: the mesh's mass and the engine's collider as well.
void DravixPolygonObjSolid(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(PolygonObj());
    for (auto _ : state)
    {
        wxLogNull quiet;
        dynamic_world world(nullptr, true, false, 1);
        if (!world.AddSolid(SHAPE_MESH, path))
            state.SkipWithError("add failed");
    }
}
BENCHMARK(DravixPolygonObjSolid)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A model of one solid on the polygon, as saved (the mesh named by its file).
const std::string& PolygonModel()
{
    static const std::string path = [] {
        const std::string file = TempName(".drx");
        wxLogNull quiet;
        dynamic_world world(nullptr, true, false, 1);
        if (world.AddSolid(SHAPE_MESH, wxString::FromUTF8(PolygonObj())))
            world.Save(wxString::FromUTF8(file), false);
        return file;
    }();
    return path;
}

std::unique_ptr<dynamic_world> OpenPolygonModel(benchmark::State& state)
{
    wxLogNull quiet;
    auto world = std::make_unique<dynamic_world>(nullptr, true, false, 1);
    if (!world->Load(wxString::FromUTF8(PolygonModel()), nullptr, nullptr, false) ||
        world->GetSolidManager()->GetCount() != 1 || !world->GetSolidManager()->GetSolid(0)->GetMesh())
        state.SkipWithError("open failed");
    return world;
}

// The open the user waits for: the model read and ready to be shown and edited.
// The collider's build, which may go on meanwhile, ends outside the figure.
void DravixPolygonModelOpen(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto world = OpenPolygonModel(state);
        state.PauseTiming();
        if (world->GetEngine())
            world->GetEngine()->WaitForCollision(-1.0);
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(DravixPolygonModelOpen)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open and the first step, which needs the collider.
void DravixPolygonModelOpenAndStep(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto world = OpenPolygonModel(state);
        if (!world->make_step())
            state.SkipWithError("step failed");
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(DravixPolygonModelOpenAndStep)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ODE's collider data of a mesh as the engine hands it over (unused vertices
// left out), built as the engine builds it; null when the mesh gives none.
dTriMeshDataID OdeColliderOf(const shapeVP& mesh)
{
    TriMeshInput input;
    if (input.Prepare(mesh.get_vertices(), mesh.get_vertex_count(), mesh.get_triangles(), mesh.get_face_count(),
                      1e6) != TriMeshInput::Status::kOk)
        return nullptr;
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(data, input.vertices, 3 * sizeof(float), input.vertexCount, input.indices,
                                3 * input.triangleCount, 3 * sizeof(int));
    dGeomTriMeshDataPreprocess2(data, (1U << dTRIDATAPREPROCESS_BUILD_CONCAVE_EDGES) |
                                          (1U << dTRIDATAPREPROCESS_BUILD_FACE_ANGLES),
                                nullptr);
    return data;
}

// ODE's own part of the solid: the collider of the polygon's triangles, as the engine hands them over.
void OdePolygonCollider(benchmark::State& state)
{
    static shapeOBJ mesh;
    if (!mesh.is_loaded() && !mesh.Load(wxString::FromUTF8(PolygonObj())))
        state.SkipWithError("load failed");
    dInitODE2(0);
    for (auto _ : state)
    {
        dTriMeshDataID data = OdeColliderOf(mesh);
        if (!data)
        {
            state.SkipWithError("no collider input");
            break;
        }
        dSpaceID space = dHashSpaceCreate(nullptr);
        dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
        dSpaceDestroy(space);
        dGeomTriMeshDataDestroy(data);
    }
    dCloseODE();
}
BENCHMARK(OdePolygonCollider)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- boxes resting on the polygon ----------------------------------------------------------------

constexpr double kRestStep = 0.005;
constexpr double kRestingBoxes[][2] = {{0.0, 0.0}, {0.9, 0.0}, {-0.5, 0.3}, {0.2, -0.9}};
constexpr double kRestingBoxSize = 0.1;

// The polygon as an anchored solid of radius 1 with four boxes resting on it,
// stepped by the engine: each box is collided with the triangles whose boxes
// hold it.
void DravixBoxesOnPolygonStep(benchmark::State& state)
{
    wxLogNull quiet;  // a flat mesh encloses no volume
    TSolidManager solids;
    TConstrainManager constraints;
    auto engine = std::make_unique<t_ode_engine>();
    engine->SetConstrainManager(&constraints);
    engine->SetSolidManager(&solids);
    engine->SetTimeStep(kRestStep);
    const double g[3] = {0.0, 0.0, -9.81};
    engine->SetGravity(g);
    const double origin[3] = {0.0, 0.0, 0.0}, angles[3] = {0.0, 0.0, 0.0};
    auto* face = new TConvexShape(wxString::FromUTF8(PolygonObj()), 2.0, origin, angles);
    face->SetAnchored(true);
    solids.AddSolid(face);
    for (const auto& at : kRestingBoxes)
    {
        const double p[3] = {at[0], at[1], kRestingBoxSize / 2}, size[3] = {kRestingBoxSize, kRestingBoxSize,
                                                                            kRestingBoxSize};
        solids.AddSolid(new TBox(p, size));
    }
    for (int i = 0; i < solids.GetCount(); ++i)
        solids.GetSolid(i)->StoreInitialState();
    engine->Step();  // the engine builds its model in its first step: not part of the figure
    for (auto _ : state)
        if (!engine->Step())
            state.SkipWithError("step failed");
    engine.reset();
    constraints.Clear();
}
BENCHMARK(DravixBoxesOnPolygonStep)->Iterations(20)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same boxes stepped by plain ODE on the plane the polygon lies in.
void OdeBoxesOnPlaneStep(benchmark::State& state)
{
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    dWorldSetGravity(world, 0.0, 0.0, -9.81);
    dSpaceID space = dHashSpaceCreate(nullptr);
    dJointGroupID contacts = dJointGroupCreate(0);
    dCreatePlane(space, 0.0, 0.0, 1.0, 0.0);
    for (const auto& at : kRestingBoxes)
    {
        dBodyID body = dBodyCreate(world);
        dMass m;
        dMassSetBoxTotal(&m, 1.0, kRestingBoxSize, kRestingBoxSize, kRestingBoxSize);
        dBodySetMass(body, &m);
        dBodySetPosition(body, at[0], at[1], kRestingBoxSize / 2);
        dGeomSetBody(dCreateBox(space, kRestingBoxSize, kRestingBoxSize, kRestingBoxSize), body);
    }
    struct Near
    {
        dWorldID world;
        dJointGroupID group;
    } near{world, contacts};
    auto collide = [](void* data, dGeomID a, dGeomID b) {
        const auto* n = static_cast<Near*>(data);
        dContact c[8];
        const int count = dCollide(a, b, 8, &c[0].geom, sizeof(dContact));
        for (int i = 0; i < count; ++i)
        {
            c[i].surface.mode = 0;
            c[i].surface.mu = 1.0;
            dJointAttach(dJointCreateContact(n->world, n->group, &c[i]), dGeomGetBody(a), dGeomGetBody(b));
        }
    };
    for (auto _ : state)
    {
        dSpaceCollide(space, &near, collide);
        dWorldQuickStep(world, kRestStep);
        dJointGroupEmpty(contacts);
    }
    dJointGroupDestroy(contacts);
    dSpaceDestroy(space);
    dWorldDestroy(world);
    dCloseODE();
}
BENCHMARK(OdeBoxesOnPlaneStep)->Iterations(20)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- a model of 20 solids, one on a mesh of 10^5 triangles ---------------------------------------

constexpr int kModelSolids = 20;
constexpr int kSphereRings = 224;  // 2 x 224 x 223 = 99,904 triangles

// A closed sphere of radius 0.5 as binary STL.
const std::string& SphereStl()
{
    static const std::string path = [] {
        const std::string file = TempName(".stl");
        auto point = [](int ring, int slice, float* out) {
            const double theta = M_PI * ring / kSphereRings, phi = 2.0 * M_PI * slice / kSphereRings;
            out[0] = static_cast<float>(0.5 * std::sin(theta) * std::cos(phi));
            out[1] = static_cast<float>(0.5 * std::sin(theta) * std::sin(phi));
            out[2] = static_cast<float>(0.5 * std::cos(theta));
        };
        std::string bytes(80, ' ');
        bytes.append(4, '\0');
        uint32_t count = 0;
        auto triangle = [&](int r0, int s0, int r1, int s1, int r2, int s2) {
            float f[12] = {0, 0, 0};
            point(r0, s0, f + 3);
            point(r1, s1, f + 6);
            point(r2, s2, f + 9);
            bytes.append(reinterpret_cast<const char*>(f), sizeof f);
            bytes.append(2, '\0');
            ++count;
        };
        for (int r = 0; r < kSphereRings; ++r)
            for (int s = 0; s < kSphereRings; ++s)
            {
                if (r > 0)
                    triangle(r, s, r + 1, s, r, s + 1);
                if (r + 1 < kSphereRings)
                    triangle(r, s + 1, r + 1, s, r + 1, s + 1);
            }
        std::memcpy(&bytes[80], &count, 4);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    }();
    return path;
}

// 19 boxes in a row and the mesh solid.
std::unique_ptr<dynamic_world> MeshModel()
{
    auto w = std::make_unique<dynamic_world>(nullptr, true, false, 1);
    wxLogNull quiet;
    for (int i = 0; i + 1 < kModelSolids; ++i)
    {
        const double p[3] = {0.3 * i, 0.0, 0.2}, size[3] = {0.2, 0.2, 0.2};
        w->GetSolidManager()->AddSolid(new TBox(p, size));
    }
    if (!w->AddSolid(SHAPE_MESH, wxString::FromUTF8(SphereStl())))
        return nullptr;
    return w;
}

void DravixMeshModelReset(benchmark::State& state)
{
    const auto world = MeshModel();
    for (auto _ : state)
        if (!world || !world->ResetState())
            state.SkipWithError("reset failed");
}
BENCHMARK(DravixMeshModelReset)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void DravixMeshModelResetCommand(benchmark::State& state)
{
    const auto world = MeshModel();
    for (auto _ : state)
        if (!world || !world->Reset(true))
            state.SkipWithError("reset failed");
}
BENCHMARK(DravixMeshModelResetCommand)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bodies and geoms made again, on the mesh's collider data built once.
void OdeMeshModelRemake(benchmark::State& state)
{
    shapeSTL mesh;
    if (!mesh.Load(wxString::FromUTF8(SphereStl())))
        state.SkipWithError("load failed");
    dInitODE2(0);
    dTriMeshDataID data = OdeColliderOf(mesh);
    if (!data)
        state.SkipWithError("no collider input");
    for (auto _ : state)
    {
        dWorldID world = dWorldCreate();
        dSpaceID space = dHashSpaceCreate(nullptr);
        for (int i = 0; i < kModelSolids; ++i)
        {
            dBodyID body = dBodyCreate(world);
            dMass m;
            dMassSetBoxTotal(&m, 1.0, 0.2, 0.2, 0.2);
            dBodySetMass(body, &m);
            dBodySetPosition(body, 0.3 * i, 0.0, 0.2);
            dGeomID geom = i + 1 < kModelSolids ? dCreateBox(space, 0.2, 0.2, 0.2)
                                                : dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
            dGeomSetBody(geom, body);
        }
        dSpaceDestroy(space);
        dWorldDestroy(world);
    }
    if (data)
        dGeomTriMeshDataDestroy(data);
    dCloseODE();
}
BENCHMARK(OdeMeshModelRemake)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void DravixInlineModelLoad(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(InlineModel());
    for (auto _ : state)
    {
        wxLogNull quiet;
        auto world = std::make_unique<dynamic_world>(nullptr, true, false, 1);
        if (!world->Load(path, nullptr, nullptr, false) || world->GetSolidManager()->GetCount() != 1 ||
            !world->GetSolidManager()->GetSolid(0)->GetMesh())
            state.SkipWithError("load failed");
        world.reset();
        // The collider build the open started goes on after the model is closed; a user's
        // next open does not share the cores with it, so the next load here does not.
        state.PauseTiming();
        TriMeshBuild::JoinEnded(true);
        state.ResumeTiming();
    }
}
BENCHMARK(DravixInlineModelLoad)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void XmlReaderInlineModel(benchmark::State& state)
{
    for (auto _ : state)
    {
        const XmlDocument doc = XmlParseFile(InlineModel());
        if (!doc.Root())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.Root());
    }
}
BENCHMARK(XmlReaderInlineModel)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef DRAVIX_HAVE_PUGIXML
// The same bytes (names made legal) by pugixml alone.
void PugiInlineModel(benchmark::State& state)
{
    static const std::string legal = WriteLegalXml(InlineModel());
    for (auto _ : state)
    {
        pugi::xml_document doc;
        if (!doc.load_file(legal.c_str()))
            state.SkipWithError("pugixml load failed");
    }
}
BENCHMARK(PugiInlineModel)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void DravixStlLoad(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(StlFile());
    for (auto _ : state)
    {
        shapeSTL mesh;
        if (!mesh.Load(path) || mesh.get_face_count() != static_cast<int>(kTriangles))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(mesh.get_triangles());
    }
}

#ifdef DRAVIX_HAVE_ASSIMP
void AssimpPolygonObjLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(PolygonObj(), 0);
        if (!scene || scene->mNumMeshes != 1)
            state.SkipWithError("assimp load failed");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(AssimpPolygonObjLoad)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void AssimpStlLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(StlFile(), 0);
        if (!scene || scene->mNumMeshes != 1 || scene->mMeshes[0]->mNumFaces != kTriangles)
            state.SkipWithError("assimp load failed");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(AssimpStlLoad)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(DravixStlLoad)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// What a load gives, to the bit, so that runs of two builds can be compared: the mesh's
// arrays as hashes and the solid's mass properties.
std::uint64_t HashBytes(const void* data, size_t bytes, std::uint64_t h = 1469598103934665603ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

void PrintLoadDigest(const char* what, const std::string& model)
{
    wxLogNull quiet;
    dynamic_world world(nullptr, true, false, 1);
    if (!world.Load(wxString::FromUTF8(model), nullptr, nullptr, false) || world.GetSolidManager()->GetCount() != 1)
    {
        std::printf("%s: load failed\n", what);
        return;
    }
    TVisibleSolid* solid = world.GetSolidManager()->GetSolid(0);
    const auto* mesh = dynamic_cast<const shapeVP*>(solid->GetMesh());
    if (!mesh)
    {
        std::printf("%s: no mesh\n", what);
        return;
    }
    const size_t nv = static_cast<size_t>(mesh->get_vertex_count()), nf = static_cast<size_t>(mesh->get_face_count());
    double inertia[6];
    solid->GetInertiaValue(inertia);
    const double* centre = solid->GetCenterOfMass();
    const double mass = solid->GetMass();
    std::uint64_t massHash = HashBytes(&mass, sizeof mass);
    massHash = HashBytes(inertia, sizeof inertia, massHash);
    massHash = HashBytes(centre, 3 * sizeof(double), massHash);
    std::printf("%s: %zu vertices %016llx, %zu faces %016llx, triangles %016llx, normals %016llx, mass %.17g, "
                "mass properties %016llx\n",
                what, nv, static_cast<unsigned long long>(HashBytes(mesh->get_vertices(), nv * 3 * sizeof(float))), nf,
                static_cast<unsigned long long>(HashBytes(mesh->get_faces(), nf * shapeVP::kFaceRecord * sizeof(int))),
                static_cast<unsigned long long>(HashBytes(mesh->get_triangles(), nf * 3 * sizeof(int))),
                static_cast<unsigned long long>(HashBytes(mesh->get_face_normals(), nf * 3 * sizeof(float))), mass,
                static_cast<unsigned long long>(massHash));
}

// The closed sphere held as vertex text, which gives the full mass properties.
std::string InlineSphereModel()
{
    const std::string file = TempName(".drx");
    shapeSTL mesh;
    int nv = 0, nf = 0;
    std::string vertices, faces;
    if (!mesh.Load(wxString::FromUTF8(SphereStl())) || !mesh.to_string(nv, nf, vertices, faces))
        return file;
    wxLogNull quiet;
    dynamic_world world(nullptr, true, false, 1);
    if (world.AddSolid(SHAPE_BOX, wxString()))
    {
        world.GetSolidManager()->GetSolid(0)->SetMeshData(nv, nf, vertices.c_str(), faces.c_str());
        world.Save(wxString(file), false);
    }
    return file;
}

int main(int argc, char** argv)
{
    // Runs of the two loads alternate, so that a busy moment of a shared machine
    // falls on both.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    std::printf("mesh file: %s, %u triangles\n", StlFile().c_str(), kTriangles);
    std::printf("polygon file: %s, one face of %d corners\n", PolygonObj().c_str(), kPolygonCorners);
    std::printf("polygon model: %s\n", PolygonModel().c_str());
    std::printf("inline model: %s, %d faces as text\n", InlineModel().c_str(), 2 * (kGridSide - 1) * (kGridSide - 1));
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Best("DravixStlLoad"), anchor = reporter.Best("AssimpStlLoad");
    if (ours > 0 && anchor > 0)
        std::printf("%-40s %8.2f ms / %8.2f ms = %.2f (goal <= 1.0)\n", "binary STL load / assimp:", ours, anchor,
                    ours / anchor);
    const auto ratio = [&](const char* what, const char* a, const char* b) {
        const double x = reporter.Best(a), y = reporter.Best(b);
        if (x > 0 && y > 0)
            std::printf("%-40s %8.2f ms / %8.2f ms = %.2f\n", what, x, y, x / y);
    };
    ratio("OBJ 10^6-corner polygon / assimp:", "DravixPolygonObjLoad", "AssimpPolygonObjLoad");
    ratio("polygon as a solid / ODE's collider of it:", "DravixPolygonObjSolid", "OdePolygonCollider");
    ratio("polygon model, open / ODE's collider of it:", "DravixPolygonModelOpen", "OdePolygonCollider");
    ratio("polygon model, open + first step / ODE's:", "DravixPolygonModelOpenAndStep", "OdePolygonCollider");
    ratio("step, 4 boxes on the polygon / on ODE's plane:", "DravixBoxesOnPolygonStep", "OdeBoxesOnPlaneStep");
    ratio("20 solids, 10^5-triangle mesh, reset / ODE:", "DravixMeshModelReset", "OdeMeshModelRemake");
    ratio("the same, Reset command (build, step, build) / ODE:",
          "DravixMeshModelResetCommand", "OdeMeshModelRemake");
    ratio("model of 3x10^6 inline faces / XML parse:", "DravixInlineModelLoad", "XmlReaderInlineModel");
    ratio("model of 3x10^6 inline faces / pugixml:", "DravixInlineModelLoad", "PugiInlineModel");
    PrintLoadDigest("inline model", InlineModel());
    const std::string sphere = InlineSphereModel();
    PrintLoadDigest("inline sphere", sphere);
    std::remove(sphere.c_str());
    std::remove((sphere + ".xml").c_str());
    wxFileName::Rmdir(wxString::FromUTF8(sphere.substr(0, sphere.size() - 4) + ".dir"), wxPATH_RMDIR_RECURSIVE);
    std::remove(StlFile().c_str());
    std::remove(PolygonObj().c_str());
    std::remove(PolygonModel().c_str());
    std::remove((PolygonModel() + ".xml").c_str());
    wxFileName::Rmdir(wxString::FromUTF8(PolygonModel().substr(0, PolygonModel().size() - 4) + ".dir"),
                      wxPATH_RMDIR_RECURSIVE);
    std::remove(SphereStl().c_str());
    std::remove(InlineModel().c_str());
    std::remove((InlineModel() + ".xml").c_str());
    wxFileName::Rmdir(wxString::FromUTF8(InlineModel().substr(0, InlineModel().size() - 4) + ".dir"),
                      wxPATH_RMDIR_RECURSIVE);
    benchmark::Shutdown();
    return 0;
}
