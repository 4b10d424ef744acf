// A frame of 1,000 indexed draws with state changes through the device
// stand-in, against what any recorder costs: appending the same records to a
// preallocated vector (capture off), or copying the bytes drawn (capture on).
// Each draw takes its own range of one static buffer of quads; the second
// argument is the quads per draw (1: sprites, 64: a batch).
#include "d3d9.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Fixes the draws per frame; it also sizes the vertex buffer (one range per draw), the Reserve
// call and the items counted per iteration, so changing it moves all of them together.
constexpr int kDraws = 1000;
// Bytes per vertex, used both to size the vertex buffer and as the stream stride; the FVF value
// 0x2D2 is passed unchanged to CreateVertexBuffer and SetFVF.
constexpr UINT kStride = 48;

// Owns the device and everything drawn with it for one benchmark run: built before the timing
// loop, released in the destructor.
struct Scene {
    // Every buffer size and draw argument below scales with this.
    UINT quads; // per draw
    IDirect3DDevice9* dev = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    std::vector<IDirect3DTexture9*> textures;
    std::vector<D3DMATRIX> worlds;

    // Buffers are filled and bound here, once, so that Frame only sets per-draw state and issues
    // draws.
    Scene(bool capture, UINT quads_per_draw) : quads(quads_per_draw)
    {
        d3d_standin::DeviceConfig config;
        config.CaptureDraws = capture;
        d3d_standin::CreateDevice(config, &dev);
        // One range of quads*4 vertices per draw: quads=1 gives 1000*4*48 = 192,000 bytes,
        // quads=64 gives 12,288,000.
        const UINT vertex_bytes = kDraws * quads * 4 * kStride;
        dev->CreateVertexBuffer(vertex_bytes, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_MANAGED, &vb, nullptr);
        // Holds only one draw's indices (6 per quad, 2 bytes each, so quads*12 bytes); every draw
        // reuses them and reaches its own vertices through BaseVertexIndex.
        dev->CreateIndexBuffer(quads * 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        // The i*7 pattern, truncated to a byte, only keeps the buffer from being all zeros;
        // nothing reads the values as vertices.
        for (UINT i = 0; i < vertex_bytes; ++i)
            static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(i * 7);
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        auto* idx = static_cast<uint16_t*>(p);
        // Quad q uses vertices 4q to 4q+3 as the triangles (b,b+1,b+2) and (b+2,b+1,b+3); with 64
        // quads the highest index is 255, well inside 16 bits.
        for (UINT q = 0; q < quads; ++q) {
            const uint16_t b = static_cast<uint16_t>(q * 4);
            const uint16_t quad[6] = {
                b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
            std::memcpy(idx + q * 6, quad, sizeof quad);
        }
        ib->Unlock();
        // Eight textures, cycled by i & 7 in Frame, so consecutive draws always change texture.
        textures.resize(8);
        for (auto& t : textures)
            dev->CreateTexture(64, 64, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        // Identity matrices moved along x by their position (0 to 15), cycled by i & 15, so each
        // SetTransform carries different bytes.
        worlds.resize(16);
        for (size_t i = 0; i < worlds.size(); ++i) {
            worlds[i]._11 = worlds[i]._22 = worlds[i]._33 = worlds[i]._44 = 1;
            worlds[i]._41 = static_cast<float>(i);
        }
        // Format, stream and indices stay bound for the whole run; Frame never changes them.
        dev->SetFVF(0x2D2);
        dev->SetStreamSource(0, vb, 0, kStride);
        dev->SetIndices(ib);
        // Space for up to 8 records per draw and, per draw, a 64-byte matrix plus its vertex and
        // index bytes: quads=1 gives 1000*(64+204) = 268,000 bytes, keeping the log from growing
        // inside the timed loop.
        dev->Standin().Reserve(8 * kDraws, size_t{kDraws} * (64 + quads * (4 * kStride + 12)));
    }
    ~Scene()
    {
        for (auto* t : textures)
            t->Release();
        vb->Release();
        ib->Release();
        dev->Release();
    }

    // One frame: per draw a texture, a render state and a world matrix, then
    // the draw's own quads.
    void Frame()
    {
        // Each frame starts from an empty log, so the reserved space needs to cover only one
        // frame.
        dev->Standin().ClearLog();
        dev->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            dev->SetTexture(0, textures[static_cast<size_t>(i) & 7]);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, static_cast<DWORD>(i & 1));
            dev->SetTransform(D3DTS_WORLD, &worlds[static_cast<size_t>(i) & 15]);
            // BaseVertexIndex i*quads*4 selects draw i's range; for i=2 and quads=64 that is
            // vertex 512, 256 vertices and 128 triangles from index 0.
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(static_cast<UINT>(i) * quads * 4),
                                      0, quads * 4, 0, quads * 2);
        }
        dev->EndScene();
        dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

// range(0) turns capture on when nonzero, range(1) is the quads per draw.
void BM_DeviceFrame(benchmark::State& state)
{
    Scene scene(state.range(0) != 0, static_cast<UINT>(state.range(1)));
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.dev->Standin().Calls().data());
    }
    // Checked once after the loop: a run whose calls were rejected is reported as an error rather
    // than as a time.
    if (!scene.dev->Standin().Errors().empty())
        state.SkipWithError("the frame recorded validation errors");
    // Items are draws, so the rate reads as draws per second.
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DeviceFrame)
    ->ArgNames({"capture", "quads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 64})
    ->Args({1, 64})
    ->Unit(benchmark::kMicrosecond);

// Baseline for capture off: the same records (with the matrices' bytes)
// appended to vectors reserved beforehand.
void BM_AppendRecords(benchmark::State& state)
{
    // Reproduces the device's record stream by hand: BeginScene, four records per draw, EndScene
    // and Present, 4,003 records within the 8,000 reserved.
    const auto quads = static_cast<uint32_t>(state.range(0));
    std::vector<d3d_standin::CallRecord> calls;
    std::vector<uint8_t> data;
    calls.reserve(8 * kDraws);
    data.reserve(size_t{kDraws} * 64);
    // Zeroed: only their addresses and bytes are recorded.
    D3DMATRIX worlds[16] = {};
    int textures[8] = {};
    // The returned pointer is used before the next add; with capacity reserved, emplace_back never
    // reallocates inside the loop.
    auto add = [&](d3d_standin::Call c, uint32_t a, uint32_t b, const void* object) {
        auto& r = calls.emplace_back();
        r.call = c;
        r.a = a;
        r.b = b;
        r.object = object;
        return &r;
    };
    for (auto _ : state) {
        calls.clear();
        data.clear();
        add(d3d_standin::Call::BeginScene, 0, 0, nullptr);
        for (int i = 0; i < kDraws; ++i) {
            add(d3d_standin::Call::SetTexture, 0, 0, &textures[i & 7]);
            add(d3d_standin::Call::SetRenderState, D3DRS_ALPHABLENDENABLE, static_cast<uint32_t>(i & 1),
                nullptr);
            auto* t = add(d3d_standin::Call::SetTransform, D3DTS_WORLD, 0, nullptr);
            // Where this matrix's 64 bytes (16 floats) start in data, the way a SetTransform
            // record points at its payload.
            t->data_offset = static_cast<uint32_t>(data.size());
            t->data_size = 64;
            const auto* m = reinterpret_cast<const uint8_t*>(&worlds[i & 15]);
            data.insert(data.end(), m, m + 64);
            auto* d = add(d3d_standin::Call::DrawIndexedPrimitive, 0, 0, nullptr);
            // The same six draw arguments Frame passes, packed into the record.
            d3d_standin::DrawIndexedPrimitiveArgs{
                D3DPT_TRIANGLELIST, static_cast<int32_t>(i * quads * 4), 0, quads * 4, 0, quads * 2}
                .Into(*d);
        }
        add(d3d_standin::Call::EndScene, 0, 0, nullptr);
        add(d3d_standin::Call::Present, 0, 0, nullptr);
        benchmark::DoNotOptimize(calls.data());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_AppendRecords)->ArgName("quads")->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// Baseline for capture on: copying the bytes the frame's draws read.
void BM_CopyDrawnBytes(benchmark::State& state)
{
    // Per draw, the draw's own vertex range plus the shared index bytes: quads=1 copies 192+12 =
    // 204 bytes, 204,000 a frame.
    const auto quads = static_cast<size_t>(state.range(0));
    const size_t vertices = quads * 4 * kStride, indices = quads * 12;
    std::vector<uint8_t> source(kDraws * vertices, 7);
    std::vector<uint8_t> index_source(indices, 1);
    // Sized exactly, so out ends at the vector's end after the last draw.
    std::vector<uint8_t> copy(kDraws * (vertices + indices));
    for (auto _ : state) {
        uint8_t* out = copy.data();
        for (size_t i = 0; i < kDraws; ++i) {
            std::memcpy(out, source.data() + i * vertices, vertices);
            out += vertices;
            std::memcpy(out, index_source.data(), indices);
            out += indices;
        }
        benchmark::DoNotOptimize(copy.data());
        // Stops the compiler from dropping the copies as unread stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_CopyDrawnBytes)->ArgName("quads")->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace
