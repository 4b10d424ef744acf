// After its nodes a mesh file holds nothing but the named-matrix block: bytes
// past it (a file of zero bytes reads as no nodes and then such bytes) refuse
// the file at the first of them.
#include "PMeshFile.h"
#include "PRdfLoader.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mesh_file_tail {

using gamedata::MeshLayout;
using Bytes = std::vector<uint8_t>;

void PutInt(Bytes& b, int32_t v)
{
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);
}

// A named-matrix block of the names, each with 12 floats of 1.
Bytes MatrixBlock(const std::vector<std::string>& names)
{
    Bytes b;
    PutInt(b, static_cast<int32_t>(names.size()));
    for (const std::string& name : names) {
        PutInt(b, static_cast<int32_t>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        for (int i = 0; i < 12; ++i)
            PutInt(b, 0x3F800000);
    }
    return b;
}

Bytes Joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

gamedata::MeshNode Node(MeshLayout layout)
{
    gamedata::MeshNode n;
    n.name = "n";
    if (layout == MeshLayout::kAnimated) {
        n.animation.frames = {gamedata::BoxGeometry(0, 0, 0, 1, 1, 1)};
    } else {
        n.vertices.resize(3);
        n.indices = {0, 1, 2};
    }
    return n;
}

// The smallest animated node: name, placement, two shapes, the frame count
// and time, the shape and child counts.
constexpr size_t kEmptyAnimatedNode = 260 + 28 + 52 + 52 + 8 + 4 + 4;

TEST(MeshFileTail, OnlyTheNamedMatrixBlockMayFollowTheNodes)
{
    constexpr const char* kTail = "bytes after the last node and its named-matrix block";
    for (const MeshLayout layout : {MeshLayout::kPlain, MeshLayout::kP3d, MeshLayout::kAnimated}) {
        const auto kind = layout == MeshLayout::kPlain ? PRdfLoader::MeshKind::kPlain
                          : layout == MeshLayout::kP3d ? PRdfLoader::MeshKind::kP3d
                                                       : PRdfLoader::MeshKind::kAnimated;
        const Bytes whole = gamedata::MakeMeshFile(layout, {Node(layout)});
        const Bytes two = gamedata::MakeMeshFile(layout, {Node(layout), Node(layout)});
        const Bytes withBlock = Joined(whole, MatrixBlock({"a"}));
        // Where the nodes of a file of zero bytes end: none in a plain or p3d
        // file, the first in an animated one.
        const size_t zeroNodesEnd = 8 + (layout == MeshLayout::kAnimated ? kEmptyAnimatedNode : 0);
        const struct {
            const char* what;
            Bytes bytes;
            const char* fault; // null: whole
            size_t at = 0;
        } cases[] = {
            {"the nodes alone", whole, nullptr},
            {"two nodes", two, nullptr},
            {"an empty named-matrix block", Joined(whole, MatrixBlock({})), nullptr},
            {"a named-matrix block of two", Joined(whole, MatrixBlock({"a", "bone"})), nullptr},
            // A name longer than the 48 bytes of its matrix, ending the file.
            {"a long name", Joined(whole, MatrixBlock({std::string(60, 'n')})), nullptr},
            {"a byte after the nodes", Joined(whole, {7}), nullptr, whole.size()},
            {"a byte after the named-matrix block", Joined(withBlock, {0}), kTail,
             whole.size() + 4 + 4 + 1 + 48},
            {"a named-matrix block cut short", Bytes(withBlock.begin(), withBlock.end() - 1), nullptr,
             whole.size() + 4 + 4 + 1},
            // Too few bytes for the second node: refused at the count in a
            // plain or p3d file, after the first node in an animated one.
            {"the two nodes' count with one node", Bytes(two.begin(), two.begin() + whole.size()), nullptr,
             layout == MeshLayout::kAnimated ? whole.size() : 8},
            {"zero bytes after the head", Bytes(zeroNodesEnd + 4), nullptr},
            {"zero bytes the whole file's size", Bytes(whole.size()), kTail, zeroNodesEnd + 4},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(layout == MeshLayout::kPlain ? "plain: "
                                     : layout == MeshLayout::kP3d ? "p3d: "
                                                                  : "animated: ") +
                         c.what);
            ByteCursor in(c.bytes.data(), c.bytes.size());
            MeshFileRecord file;
            const bool refused = c.fault || c.at;
            EXPECT_EQ(ReadMeshFile(in, kind, file), !refused);
            if (!refused)
                continue;
            EXPECT_EQ(in.Position(), c.at);
            EXPECT_STREQ(in.Reason() ? in.Reason() : "", c.fault ? c.fault : "");
        }
    }
}

} // namespace mesh_file_tail
