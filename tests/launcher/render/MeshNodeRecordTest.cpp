// What a mesh file's reader takes from a node: a child count checked against
// the smallest node of its layout (as many bytes as the smallest child takes
// are enough, one fewer refuses the file at the count), and a p3d node's
// placement field by field.
#include "PMeshFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mesh_node_record {

using Bytes = std::vector<uint8_t>;

void PutInt(Bytes& b, int32_t v)
{
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);
}

TEST(MeshNodeRecord, TheSmallestChildOfEachLayoutAtTheBoundary)
{
    // All-zero bytes read as a node without geometry, shapes, frames or
    // children: the smallest node of its layout.
    const struct {
        const char* what;
        MeshKind kind;
        size_t smallest;
    } layouts[] = {
        {"plain", MeshKind::kPlain, 4 + 260 + 4 + 4 + 4 + 4},
        {"p3d", MeshKind::kP3d, 4 + 260 + 28 + 52 + 4 + 4 + 4 + 4},
        {"animated", MeshKind::kAnimated, 260 + 28 + 2 * 52 + 8 + 4 + 4},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        // The head, a root of one child, then the child: the root's child
        // count is its last field.
        Bytes file;
        PutInt(file, 1);
        PutInt(file, 1);
        file.resize(file.size() + l.smallest - 4, 0);
        PutInt(file, 1);
        const size_t countEnd = file.size();
        for (const size_t child : {l.smallest, l.smallest - 1}) {
            Bytes bytes = file;
            bytes.resize(countEnd + child, 0);
            ByteCursor in(bytes.data(), bytes.size());
            MeshFileRecord record;
            const bool whole = child == l.smallest;
            ASSERT_EQ(ReadMeshFile(in, l.kind, record), whole) << child;
            if (whole) {
                ASSERT_EQ(record.nodes.size(), 1u);
                EXPECT_EQ(record.nodes[0].children.size(), 1u);
                EXPECT_EQ(record.nodes[0].children[0].offset, countEnd);
            } else {
                EXPECT_EQ(in.Stop(), ByteStop::kTruncated);
                EXPECT_EQ(in.Position(), countEnd);
            }
        }
    }
}

TEST(MeshNodeRecord, AP3dPlacementKeepsEachOfItsFields)
{
    Bytes file;
    PutInt(file, 1);
    PutInt(file, 1);
    PutInt(file, 0);
    file.resize(file.size() + 260, 0);
    for (float f : {1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f, 0.9f}) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        PutInt(file, bits);
    }
    file.resize(file.size() + 52 + 4 * 4, 0); // the body shape and empty counts
    ByteCursor in(file.data(), file.size());
    MeshFileRecord record;
    ASSERT_TRUE(ReadMeshFile(in, MeshKind::kP3d, record));
    ASSERT_EQ(record.nodes.size(), 1u);
    const MeshNodeRecord& n = record.nodes[0];
    EXPECT_EQ(n.position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(n.rotation.x, 0.1f);
    EXPECT_EQ(n.rotation.y, 0.2f);
    EXPECT_EQ(n.rotation.z, 0.3f);
    EXPECT_EQ(n.rotation.w, 0.9f);
}

} // namespace mesh_node_record
