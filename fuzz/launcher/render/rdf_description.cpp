// An object description from arbitrary text, loaded beside the demo meshes,
// animations and descriptions (so that it may name them, itself as a lower
// detail, or anything else). The load must end, and lower-detail versions
// nest no deeper than the loader allows.
#include "../world/scratch_folder.h"
#include "PAnimation.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PRdfLoader.h"
#include "PResourceManagers.h"
#include "gamedata.h"

#include <cstdlib>
#include <fstream>

namespace {
const std::string& Root()
{
    static const std::string root = [] {
        const std::string& folder = ScratchFolder({"data/meshes"});
        std::string error;
        if (!gamedata::WriteFiles(folder, gamedata::Meshes(), &error) ||
            !gamedata::WriteFiles(folder, gamedata::Animations(), &error))
            std::abort();
        return folder;
    }();
    return root;
}

int Depth(const CPGameObject* o)
{
    int depth = 0;
    for (; o; ++depth) {
        const CPGameObject* next = nullptr;
        for (size_t i = 1; i < o->GetInstances().size() && !next; ++i)
            next = o->GetInstances()[i].object.GetAs<CPGameObject>();
        o = next;
    }
    return depth;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetHostRoot(ProcessContext().files, Root());
    {
        std::ofstream out(Root() + "/data/meshes/fuzz.rdf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        // The loader and its managers in a process state of the input's own,
        // taken down after it.
        ProcessState state;
        ProvideResourceManagers(state, state.Context(), state.Context());
        std::unique_ptr<CPGameObject> root = state.Context().models->Load("fuzz.rdf", 20);
        if (Depth(root.get()) > static_cast<int>(PRdfLoader::kMaxNestedLoads))
            std::abort();
    }
    SetHostRoot(ProcessContext().files, "");
    return 0;
}
