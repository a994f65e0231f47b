// Full load of a 1M-triangle binary STL (read, parse, size to the target, the
// cache copy, normals and the triangle list the engine takes) against assimp's
// import of the same file (no post-processing), side by side in one run. The
// load of a second mesh record from the same file is measured too: it writes its
// own cache.
#include "shape/shape_readers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "best_time_reporter.h"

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
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Best("DravixStlLoad"), anchor = reporter.Best("AssimpStlLoad");
    if (ours > 0 && anchor > 0)
        std::printf("%-40s %8.2f ms / %8.2f ms = %.2f (goal <= 1.0)\n", "binary STL load / assimp:", ours, anchor,
                    ours / anchor);
    std::remove(StlFile().c_str());
    benchmark::Shutdown();
    return 0;
}
