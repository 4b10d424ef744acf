// A mesh file of one of the three layouts from arbitrary bytes: the first
// byte picks plain, p3d or animated, the rest is the file. A file the layout
// check accepts must build without reading past its end, into no more nodes
// than its bytes can describe; an animated file is then added to its own tree
// again as a later file would be, and every animated node is drawn.
#include "PAnimatedObject.h"
#include "PAnimation.h"
#include "PKernel.h"
#include "PRdfLoader.h"
#include "PResourceFile.h"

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
            EngineClock = t;
            std::vector<MeshVertex> v(static_cast<size_t>(animated->GetVertexCount()));
            std::vector<uint16_t> i(static_cast<size_t>(animated->GetIndexCount()));
            animated->WriteGeometry(v.data(), i.data(), 0, 0);
        }
    }
    EngineClock = 0.0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Kind kind = data[0] % 3 == 0 ? Kind::kPlain : data[0] % 3 == 1 ? Kind::kP3d : Kind::kAnimated;
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;
    if (!PRdfLoader::CheckMeshFile(bytes, n, kind))
        return 0;

    CreateAnimationManager();
    PRdfLoader& loader = GetRdfLoader();
    const PRdfLoader::Sections none;
    CurrentAnimationFile = "fuzz.amsh";
    std::vector<std::unique_ptr<CPGameObject>> roots;
    CPResourceFile file("", false);
    file.SetData(bytes, n);
    file.ReadInt();
    const int32_t nodes = file.ReadInt();
    if (kind == Kind::kAnimated) {
        roots.push_back(loader.ReadAnimatedNode(file, none, 0, "first"));
        // The same file as a later one: every child is found in the tree.
        CPResourceFile again("", false);
        again.SetData(bytes, n);
        char name[8 + 260];
        again.Read(name, sizeof name);
        if (!loader.AddNodeAnimation(roots.back().get(), again, none, 0, "second") || again.Overrun())
            std::abort();
        Draw(*roots.back());
    } else {
        for (int32_t i = 0; i < nodes; ++i)
            roots.push_back(kind == Kind::kP3d ? loader.ReadP3dNode(file, none, 0)
                                               : loader.ReadMeshNode(file, none, 0));
    }
    if (file.Overrun())
        std::abort();
    size_t built = 0;
    for (const auto& root : roots)
        built += Count(*root);
    // Every node takes at least 280 bytes of the file.
    if (built * 280 > n)
        std::abort();
    roots.clear();
    DestroyAnimationManager();
    return 0;
}
