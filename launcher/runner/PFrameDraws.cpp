/*
 * Reads recorded device calls to recover a draw's shape, its vertex layout and its primitives as
 * vertex-index lists, and compares bounding boxes. ShapeOf and VertexLayout turn a call record
 * into a primitive type, a primitive count, a stride and a vertex count. ReadPrimitives uses these
 * with the recorder's captured indices to build triangles or lines that stay inside the captured
 * vertices. The FVF offset helpers locate the diffuse colour and texture coordinates within a
 * vertex.
 */
#include "PFrameDraws.h"

#include <cmath>
#include <iterator>

namespace frame_draws {

using d3d_standin::Call;
using d3d_standin::CallRecord;
using d3d_standin::DrawIndexedPrimitiveArgs;
using d3d_standin::DrawPrimitiveArgs;
using d3d_standin::DrawPrimitiveUPArgs;

namespace {

// The vertex count a draw of n primitives of the type reads (0 for a type
// the device does not know).
uint32_t IndexCount(uint32_t type, uint32_t primitives)
{
    return d3d_standin::PrimitiveVertices(static_cast<D3DPRIMITIVETYPE>(type), primitives);
}

} // namespace

uint32_t OffsetOf(DWORD fvf, DWORD field)
{
    // The optional fields in their FVF order, each with its size in bytes.
    const std::pair<DWORD, uint32_t> fields[] = {
        {D3DFVF_NORMAL, 12}, {D3DFVF_PSIZE, 4}, {D3DFVF_DIFFUSE, 4}, {D3DFVF_SPECULAR, 4}};
    uint32_t offset = D3DFvfPositionSize(fvf);
    for (const auto& [f, size] : fields) {
        // Stops at the asked field, so only the fields before it are counted; for example, with a
        // normal present, the diffuse colour sits 12 bytes past the position.
        if (f == field)
            break;
        if (fvf & f)
            offset += size;
    }
    return offset;
}

int DiffuseOffset(DWORD fvf)
{
    return fvf & D3DFVF_DIFFUSE ? static_cast<int>(OffsetOf(fvf, D3DFVF_DIFFUSE)) : -1;
}

int TextureOffset(DWORD fvf)
{
    // Field 0 matches no entry, so the offset runs past every present field, which is where the
    // texture coordinates begin.
    return fvf & D3DFVF_TEXCOUNT_MASK ? static_cast<int>(OffsetOf(fvf, 0)) : -1;
}

Shape ShapeOf(const CallRecord& r)
{
    switch (r.call) {
    case Call::DrawIndexedPrimitive: {
        const auto draw = DrawIndexedPrimitiveArgs::Of(r);
        return {draw.type, draw.primitiveCount};
    }
    case Call::DrawPrimitive: {
        const auto draw = DrawPrimitiveArgs::Of(r);
        return {draw.type, draw.primitiveCount};
    }
    case Call::DrawPrimitiveUP: {
        const auto draw = DrawPrimitiveUPArgs::Of(r);
        return {draw.type, draw.primitiveCount};
    }
    default:
        // A call that is not a draw gives an empty shape.
        return {};
    }
}

Layout VertexLayout(const CallRecord& r)
{
    uint32_t stride = 0, n = 0;
    if (r.call == Call::DrawIndexedPrimitive) {
        n = DrawIndexedPrimitiveArgs::Of(r).vertexCount;
    } else if (r.call == Call::DrawPrimitive) {
        const auto draw = DrawPrimitiveArgs::Of(r);
        n = IndexCount(draw.type, draw.primitiveCount);
    } else if (r.call == Call::DrawPrimitiveUP) {
        // An up-pointer draw names its stride and no count, so the count comes from the data size
        // below.
        stride = DrawPrimitiveUPArgs::Of(r).stride;
    }
    if (n != 0)
        stride = r.data_size / n;
    if (stride == 0)
        return {};
    // As many as the draw names where its bytes are that many whole
    // vertices (no second division).
    return {stride, uint64_t{stride} * n == r.data_size ? n : r.data_size / stride};
}

Primitives ReadPrimitives(const d3d_standin::Recorder& record, const CallRecord& r, uint32_t vertexCount)
{
    Primitives out;
    const auto [type, primitives] = ShapeOf(r);
    std::vector<uint32_t> order;
    if (r.call == Call::DrawIndexedPrimitive) {
        const uint32_t n = IndexCount(type, primitives);
        const auto indices = d3d_standin::IndexCopy::Of(r);
        if (n == 0 || indices.size == 0)
            return out;
        // 16- or 32-bit indices, n of them: other sizes are no indices the
        // device reads.
        const uint32_t width = indices.size / n;
        if ((width != 2 && width != 4) || uint64_t{width} * n != indices.size)
            return out;
        const uint8_t* bytes = record.Data(indices.offset);
        // Indices count from the buffer's start, the captured vertices from
        // the lowest index the draw reaches.
        const uint32_t firstCaptured = DrawIndexedPrimitiveArgs::Of(r).minIndex;
        order.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            order.push_back(d3d_standin::IndexAt(bytes, width, i) - firstCaptured);
    } else {
        const uint32_t n = IndexCount(type, primitives);
        for (uint32_t i = 0; i < n; ++i)
            order.push_back(i);
    }
    out.type = type;
    // A primitive with any vertex outside the captured vertices is dropped whole; the others are
    // kept.
    auto add = [&](std::initializer_list<uint32_t> vs) {
        for (uint32_t v : vs)
            if (v >= vertexCount)
                return;
        out.vertices.insert(out.vertices.end(), vs);
    };
    const size_t n = order.size();
    switch (type) {
    case D3DPT_LINELIST:
        for (size_t i = 0; i + 1 < n; i += 2)
            add({order[i], order[i + 1]});
        break;
    case D3DPT_LINESTRIP:
        for (size_t i = 0; i + 1 < n; ++i)
            add({order[i], order[i + 1]});
        break;
    case D3DPT_TRIANGLELIST:
        for (size_t i = 0; i + 2 < n; i += 3)
            add({order[i], order[i + 1], order[i + 2]});
        break;
    case D3DPT_TRIANGLESTRIP:
        for (size_t i = 0; i + 2 < n; ++i)
            add({order[i], order[i + 1], order[i + 2]});
        break;
    case D3DPT_TRIANGLEFAN:
        // Every triangle shares the first vertex: an order of 0 to 4 gives (0,1,2), (0,2,3) and
        // (0,3,4).
        for (size_t i = 1; i + 1 < n; ++i)
            add({order[0], order[i], order[i + 1]});
        break;
    default:
        break;
    }
    return out;
}

bool ClearsWholeTarget(const CallRecord& r)
{
    const auto clear = d3d_standin::ClearArgs::Of(r);
    // Only a successful clear of the whole target counts; a clear limited to rectangles, or one of
    // depth alone, does not.
    return r.call == Call::Clear && SUCCEEDED(r.result) && clear.rectCount == 0 &&
           (clear.flags & D3DCLEAR_TARGET) != 0;
}

bool SameBox(const Box& drawn, const Box& expected)
{
    if (drawn.Empty() || expected.Empty())
        return false;
    const D3DXVECTOR3 size = expected.hi - expected.lo;
    // The tolerance grows with the expected box's diagonal: a diagonal of 100 gives 0.05 + 0.05 =
    // 0.1 for each corner axis.
    const float tolerance = 0.05f + 0.0005f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
    const D3DXVECTOR3 a = drawn.lo - expected.lo, b = drawn.hi - expected.hi;
    return std::fabs(a.x) <= tolerance && std::fabs(a.y) <= tolerance && std::fabs(a.z) <= tolerance &&
           std::fabs(b.x) <= tolerance && std::fabs(b.y) <= tolerance && std::fabs(b.z) <= tolerance;
}

} // namespace frame_draws

const char* DrawKindName(DrawKind kind)
{
    static constexpr const char* kNames[] = {
        "sky",  "ground and road", "scenery", "cars", "car shadows", "particles and sprites", "lines", "fade",
        "blur", "interface",       "other"};
    static_assert(std::size(kNames) == kDrawKinds, "every draw kind has a name");
    const auto k = static_cast<size_t>(kind);
    // A kind outside the table gives "?" instead of reading past it.
    return k < kDrawKinds ? kNames[k] : "?";
}
