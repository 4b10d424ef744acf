// Rebuilding the quads of a 300-element HUD (the work after every hover
// change and HUD refresh) against the floor: copying the same vertices and
// indices into an array allocated beforehand.
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PRenderObject.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lays elements out 30 to a row, 33 pixels apart across and 70 down from 10,10; element 31, for
// example, sits at 43,80. Every tenth element is a button with three placements (plain, o and d
// lines), the rest are windows, so 300 elements give 30 buttons and 270 windows.
std::string Hud(int elements)
{
    std::string text = "game_interface\nhud.tga,256,256\nx,off\n";
    for (int i = 0; i < elements; ++i) {
        const std::string place =
            std::to_string(10 + (i % 30) * 33) + "," + std::to_string(10 + (i / 30) * 70);
        if (i % 10 == 0)
            text += "button\nb" + std::to_string(i) + " " + place + ",32,32,0,0,8,8\no " + place +
                    ",32,32,8,0,8,8\nd " + place + ",32,32,16,0,8,8\n";
        else
            text += "window\nw" + std::to_string(i) + " " + place + ",32,32,0,0,8,8,true,rd\n";
    }
    return text;
}

// process is declared before screen, so the context exists when screen is built and screen is
// destroyed first.
struct HudFixture {
    HudFixture()
    {
        const std::string text = Hud(300);
        screen.LoadText("hud", 0, text.data(), text.size());
    }
    ProcessState process;
    CPInterface screen{process.Context(), process.Context(), process.Context()};
};

void BM_UpdateBuffers(benchmark::State& state)
{
    // Each benchmark builds its own loaded screen, outside the timed loop.
    HudFixture hud;
    for (auto _ : state) {
        hud.screen.UpdateBuffers();
        // Keeps the vertex list's data observed so the rebuild cannot be removed.
        benchmark::DoNotOptimize(hud.screen.renderObject->GetVertexList().data());
    }
    // One item is one HUD element rebuilt: 300 per iteration.
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_UpdateBuffers);

void BM_CopyPreallocated(benchmark::State& state)
{
    HudFixture hud;
    // The source lists are the screen's own built vertices and indices, so both benchmarks move
    // the same amount of data.
    const std::vector<MeshVertex> vertices = hud.screen.renderObject->GetVertexList();
    const std::vector<uint16_t> indices = hud.screen.renderObject->GetIndexList();
    std::vector<MeshVertex> vertexDst(vertices.size());
    std::vector<MeshVertex> sourceDst(vertices.size());
    std::vector<uint16_t> indexDst(indices.size());
    for (auto _ : state) {
        // The screen keeps two vertex lists (drawn and transformed): copy both.
        std::memcpy(vertexDst.data(), vertices.data(), vertices.size() * sizeof(MeshVertex));
        std::memcpy(indexDst.data(), indices.data(), indices.size() * sizeof(uint16_t));
        // The second vertex copy reads from the first destination, as a second list filled from
        // the first would.
        std::memcpy(sourceDst.data(), vertexDst.data(), vertices.size() * sizeof(MeshVertex));
        benchmark::DoNotOptimize(vertexDst.data());
        benchmark::DoNotOptimize(sourceDst.data());
        benchmark::DoNotOptimize(indexDst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_CopyPreallocated);

} // namespace
