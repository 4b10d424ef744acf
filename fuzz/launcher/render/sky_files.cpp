// A sky from arbitrary text: the input holds up to four files separated by
// lines "==" (the sky file, the cloud-layer table "layers.txt", a cloud set
// "set.txt" and a cloud file "cloud.txt"), read from a scratch data folder
// with small effects and textures beside them. The sky is loaded and drawn
// for 50 frames. It must not misuse the device, and a sky that draws must
// stay within its buffers.
#include "../world/scratch_folder.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PLevelBase.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PRender.h"
#include "PSkyscape.h"
#include "d3d9.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace {

void Write(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string& Root()
{
    static const std::string& root = []() -> const std::string& {
        const std::string& folder = ScratchFolder({"data/clouds", "data/effects", "data/textures"});
        const std::string effect =
            "texture tex0;\ntechnique T { pass A { VertexShader = compile vs_2_0 Vs(); } "
            "pass B { PixelShader = compile ps_2_0 Ps(); } }\n";
        for (const char* name : {"skydome", "skybody", "skybody_glow", "skyscape_light", "volume_cloud"})
            Write(folder + "/data/effects/" + name + ".fx", effect);
        const char tga[] = {0, 0,  2, 0,  0,  0,  0,  0,  0,  0,  0,  0,  2,   0,   2,
                            0, 24, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
        for (const char* name : {"sky", "sun", "moon1", "moon2", "cloud"})
            Write(folder + "/data/textures/" + name + ".tga", std::string_view(tga, sizeof tga));
        return folder;
    }();
    return root;
}

IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = [] {
        IDirect3DDevice9* d = nullptr;
        if (FAILED(d3d_standin::CreateDevice(d3d_standin::DeviceConfig{}, &d)))
            std::abort();
        return d;
    }();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetHostRoot(ProcessContext().files, Root());
    static const char* const kFiles[] = {"skyscape1.txt", "layers.txt", "set.txt", "cloud.txt"};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (const char* file : kFiles) {
        std::string_view part;
        if (start <= input.size()) {
            size_t end = input.find("\n==\n", start);
            if (end == std::string_view::npos)
                end = input.size();
            part = input.substr(start, end - start);
            start = end + 4;
        }
        Write(Root() + "/data/clouds/" + file, part);
    }

    IDirect3DDevice9* device = Device();
    // Each input runs in a process state of its own, taken down before the
    // device's log is read.
    {
        FrameLights lights;
        ProcessState state;
        LauncherContext& context = state.Context();
        PRender* render = state.Provide(StatePart::kRenderer,
                                        std::make_unique<PRender>(context, context, device), FileRender);
        LauncherSrand(context.random, 1);
        ProcessContext().skyAnimated = 1;
        ProcessContext().skySunPosition = D3DXVECTOR3();
        context.frameLights = &lights;
        LevelBase level(context);
        level.MakeCurrent();
        device->BeginScene();
        render->LoadSky(1);
        Skyscape* sky = render->GetSky();
        for (int frame = 0; frame < 50; ++frame)
            sky->Render(0.5f);
        device->EndScene();
        if (sky->IsValid() && (sky->sourceVertices.size() > VertexObject::kMaxVertices ||
                               sky->indices.size() > VertexObject::kMaxIndices || sky->activeSets.size() > 2))
            std::abort();
    }
    for (const auto& e : device->Standin().Errors()) {
        std::fprintf(stderr, "%s: %s\n", d3d_standin::CallName(e.call), e.text.c_str());
        std::abort();
    }
    device->Standin().ClearLog();
    SetHostRoot(ProcessContext().files, "");
    return 0;
}
