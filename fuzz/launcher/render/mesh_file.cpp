// A mesh file of one of the three layouts from arbitrary bytes: the first
// byte picks plain, p3d or animated, the rest is the file. A file that reads
// must read to its last byte and build into no more nodes than its bytes can
// describe; an animated file is then added to its own tree again as a later
// file would be, and every animated node is drawn.
#include "PAnimatedObject.h"
#include "PAnimation.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PMeshFile.h"
#include "PProcessState.h"
#include "PRdfLoader.h"
#include "PResourceManagers.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
using Kind = PRdfLoader::MeshKind;

size_t Count(CPGameObject& root)
{
    std::vector<CPObjectRef> all;
    root.CollectSubtree(all);
    return all.size();
}

void Draw(CPGameObject& root)
{
    std::vector<CPObjectRef> all;
    root.CollectSubtree(all);
    for (const CPObjectRef& ref : all) {
        auto* animated = dynamic_cast<CPAnimatedObject*>(ref.GetAs<CPGameObject>()->GetRenderObject());
        if (!animated)
            continue;
        for (double t : {0.0, 0.05, 1e9}) {
            ProcessContext().clocks.engineClock = t;
            std::vector<MeshVertex> v(static_cast<size_t>(animated->GetVertexCount()));
            std::vector<uint16_t> i(static_cast<size_t>(animated->GetIndexCount()));
            animated->WriteGeometry(v.data(), i.data(), 0, 0);
        }
    }
    ProcessContext().clocks.engineClock = 0.0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Kind kind = data[0] % 3 == 0 ? Kind::kPlain : data[0] % 3 == 1 ? Kind::kP3d : Kind::kAnimated;
    ByteCursor in(data + 1, size - 1);
    MeshFileRecord file;
    if (!ReadMeshFile(in, kind, file))
        return 0;
    // A file that reads has nothing left over.
    if (in.Left() != 0 ||
        (kind == Kind::kAnimated ? file.nodes.size() != 1
                                 : file.nodes.size() != size_t(std::max(file.nodeCount, 0))))
        std::abort();

    // The loader and its managers in a process state of the input's own,
    // taken down after it.
    ProcessState state;
    ProvideResourceManagers(state, state.Context(), state.Context());
    PRdfLoader& loader = *state.Context().models;
    const PRdfLoader::Sections none;
    ProcessContext().animationFile = "fuzz.amsh";
    std::vector<std::unique_ptr<CPGameObject>> roots;
    if (kind == Kind::kAnimated) {
        // The same file again as a later one: every child is found in the tree.
        MeshFileRecord again;
        ByteCursor second(data + 1, size - 1);
        if (!ReadMeshFile(second, kind, again))
            std::abort();
        roots.push_back(loader.BuildAnimatedNode(file.nodes.front(), none, 0, "first"));
        if (!loader.AddNodeAnimation(roots.back().get(), again.nodes.front(), "second", second))
            std::abort();
        Draw(*roots.back());
    } else {
        for (MeshNodeRecord& node : file.nodes)
            roots.push_back(kind == Kind::kP3d ? loader.BuildP3dNode(node, none, 0)
                                               : loader.BuildMeshNode(node, none, 0));
    }
    size_t built = 0;
    for (const auto& root : roots)
        built += Count(*root);
    // Every node takes at least 280 bytes of the file.
    if (built * 280 > size - 1)
        std::abort();
    roots.clear();
    return 0;
}
