// The sky's frame over a dome of 200 segments (10,251 vertices, the largest a
// sky file may give) against transforming the same vertices with the geometry
// library's coordinate array transform and copying them with memcpy: the work
// any moving dome must do each frame. The sky runs with the device stand-in
// drawing (which digests what it draws) and without a device (only the sky's
// own work: recolouring, turning and uploading).
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PRender.h"
#include "PSkyscape.h"
#include "bench_folder.h"
#include "d3d9.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

// A sky of one dome and two keyframes, no bodies, no weather.
constexpr const char* kSky = "time_scale 4\nstart 0\nradius 500\nheight 0.6\nsegments 200\ncentre 0 0 -20\n"
                             "texture none\neffect none\ncolours 3\nkeyframes 2\nbodies 0\nbody_effect none\n"
                             "body_effect none\nsets 0\nlayers none\n"
                             "duration 60\nalpha 255\nangle 0\nchannel 3\n"
                             "gradient 150 190 230\ngradient 90 140 210\ngradient 40 80 170\n"
                             "sun 255 240 210\nambient 110 110 120\nc4 0 0 0\nc3 0 0 0\nfog 170 190 210\n"
                             "f1 0\nf2 0\nv3 0\ndouble 0\n"
                             "duration 60\nalpha 230\nangle 40\nchannel 1\n"
                             "gradient 230 150 90\ngradient 150 100 130\ngradient 50 40 90\n"
                             "sun 120 70 40\nambient 50 45 60\nc4 0 0 0\nc3 0 0 0\nfog 200 150 100\n"
                             "f1 0\nf2 0\nv3 0\ndouble 0\n";

struct Scene {
    std::string root;
    std::unique_ptr<ProcessState> process = std::make_unique<ProcessState>();
    IDirect3DDevice9* device = nullptr;
    PRender* render = nullptr;
    Skyscape* sky = nullptr;
    std::vector<MeshVertex> copy;

    Scene()
    {
        root = MakeBenchFolder();
        std::filesystem::create_directories(root + "/data/clouds");
        std::ofstream(root + "/data/clouds/skyscape1.txt") << kSky;
        SetHostRoot(ProcessContext().files, root);
        if (FAILED(d3d_standin::CreateDevice(d3d_standin::DeviceConfig{}, &device)))
            std::abort();
        process->AtEnd(StatePart::kDevice, [d = device] { d->Release(); });
        render = process->Provide(StatePart::kRenderer,
                                  std::make_unique<PRender>(process->Context(), process->Context(), device),
                                  FileRender);
        render->LoadSky(1);
        sky = render->GetSky();
        if (!sky->IsValid() || sky->sourceVertices.size() != 10251)
            std::abort();
        copy.resize(sky->sourceVertices.size());
        device->BeginScene();
    }
    ~Scene()
    {
        device->EndScene();
        // The renderer, then the device.
        process.reset();
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void BM_TransformAndCopyDomeVertices(benchmark::State& state)
{
    Scene& s = GetScene();
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, 0.3f);
    const std::vector<MeshVertex>& source = s.sky->sourceVertices;
    std::vector<MeshVertex>& working = s.sky->workingVertices;
    for (auto _ : state) {
        D3DXVec3TransformCoordArray(reinterpret_cast<D3DXVECTOR3*>(&working[0].x), sizeof(MeshVertex),
                                    reinterpret_cast<const D3DXVECTOR3*>(&source[0].x), sizeof(MeshVertex),
                                    &m, static_cast<UINT>(source.size()));
        std::memcpy(s.copy.data(), working.data(), working.size() * sizeof(MeshVertex));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransformAndCopyDomeVertices);

void BM_SkyRenderWithoutDevice(benchmark::State& state)
{
    Scene& s = GetScene();
    s.render->skyDrawer.device = nullptr;
    for (auto _ : state) {
        s.sky->Render(1.0f / 60.0f);
        s.device->Standin().ClearLog();
        benchmark::ClobberMemory();
    }
    s.render->skyDrawer.device = s.device;
}
BENCHMARK(BM_SkyRenderWithoutDevice);

void BM_SkyRenderDrawn(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state) {
        s.sky->Render(1.0f / 60.0f);
        s.device->Standin().ClearLog();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkyRenderDrawn);

} // namespace
