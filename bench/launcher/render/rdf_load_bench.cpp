// A description naming a 50,000-vertex p3d mesh (about 2.7 MB): the whole
// load into a game object, against reading the same file with the resource
// reader into vertex and index arrays. No renderer or managers: the mesh
// reading itself is measured, not the device's buffers.
#include "PGameObject.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PMeshVertex.h"
#include "PProcessState.h"
#include "PRdfLoader.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "bench_folder.h"
#include "gamedata.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

// The mesh is a grid 250 vertices wide and 200 rows deep (x = i % 250, y = i / 250), with z
// cycling 0 to 6. The index loop emits the strip triangles (i, i+1, i+2) for i up to 49,997,
// giving 149,994 indices, all below 50,000 and so within uint16_t.
constexpr int kVertices = 50000;

// Writes the mesh and its description into a fresh bench folder and points the process's host root
// at it. The destructor clears that root and deletes the folder, ignoring any removal error.
struct Folder {
    std::string root;
    Folder()
    {
        root = MakeBenchFolder();
        gamedata::MeshNode node;
        node.name = "Terrain";
        for (int i = 0; i < kVertices; ++i) {
            gamedata::MeshVertexRecord v;
            v.x = static_cast<float>(i % 250);
            v.y = static_cast<float>(i / 250);
            v.z = static_cast<float>(i % 7);
            node.vertices.push_back(v);
        }
        for (int i = 0; i + 2 < kVertices; ++i)
            for (int k = 0; k < 3; ++k)
                node.indices.push_back(static_cast<uint16_t>(i + k));
        // Any failed write aborts, so neither benchmark can run against missing files. The
        // description is a single text line naming big.p3d.
        std::string error;
        if (!gamedata::WriteFiles(
                root,
                {{"data/meshes/big.p3d", gamedata::MakeMeshFile(gamedata::MeshLayout::kP3d, {node})},
                 {"data/meshes/big.rdf", {'m', '=', 'b', 'i', 'g', '.', 'p', '3', 'd', '\n'}}},
                &error))
            std::abort();
        SetHostRoot(ProcessContext().files, root);
    }
    ~Folder()
    {
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// A function-local static, built on the first call, shared by both benchmarks and destroyed at
// exit.
Folder& GetFolder()
{
    static Folder folder;
    return folder;
}

void BM_ReadMeshWithResourceFile(benchmark::State& state)
{
    // Called before the loop so that writing the files stays outside the timing.
    GetFolder();
    for (auto _ : state) {
        CPResourceFile file(ProcessContext().files, "Data\\Meshes\\big.p3d", false);
        if (file.Load() != PD_S_OK)
            std::abort();
        // Reads and discards a 352-byte head (8 + 4 + 260 + 28 + 52), so the next int is taken as
        // the vertex count. These sizes must track the kP3d layout that MakeMeshFile writes.
        std::vector<uint8_t> head(8 + 4 + 260 + 28 + 52);
        file.Read(head.data(), head.size());
        // Vertices are read as raw bytes straight into MeshVertex structs, so each record in the
        // file must be exactly sizeof(MeshVertex) bytes.
        std::vector<MeshVertex> vertices(static_cast<size_t>(file.ReadInt()));
        file.Read(vertices.data(), vertices.size() * sizeof(MeshVertex));
        std::vector<uint16_t> indices(static_cast<size_t>(file.ReadInt()));
        file.Read(indices.data(), indices.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_ReadMeshWithResourceFile)->Unit(benchmark::kMillisecond);

void BM_LoadDescription(benchmark::State& state)
{
    GetFolder();
    // The description loader and the managers it shares materials through.
    ProcessState process;
    ProvideResourceManagers(process, process.Context(), process.Context());
    PRdfLoader& loader = *process.Context().models;
    for (auto _ : state) {
        std::unique_ptr<CPGameObject> root = loader.Load("big.rdf", 0);
        if (!root)
            std::abort();
        benchmark::DoNotOptimize(root.get());
    }
}
BENCHMARK(BM_LoadDescription)->Unit(benchmark::kMillisecond);

} // namespace
