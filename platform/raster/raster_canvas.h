#pragma once
// What a program asks of a painter once the frames are drawn: paint them,
// look at the last one and count the pixels of its objects. A program that
// draws pictures only now and then holds a painter through this alone and
// opens it with OpenPainter (raster_open.h), so it links none of OpenGL, EGL
// or the shader compiler.
#include "d3d9.h"
#include "raster_picture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace raster {

// A draw kept for the object-id pass: its triangles' corners in clip space
// (as the device's transforms placed them, or the pass's vertex shader: a
// shaded draw's are captured by the first object-id pass that draws it),
// the state that decides which pixels it covers and where its vertices
// came from.
struct KeptDraw {
    const void* buffer = nullptr; // null for vertices from memory
    uint32_t firstVertex = 0;     // of the buffer, for vertex 0
    uint32_t vertexCount = 0;
    std::vector<float> clip;         // 4 floats per vertex
    std::vector<float> uv;           // 2 per vertex (stage 0's), for the alpha test
    std::vector<uint32_t> triangles; // 3 vertices each
    int viewport[4] = {0, 0, 0, 0};
    float minZ = 0, maxZ = 1;
    bool depthTest = false, depthWrite = false;
    DWORD depthFunc = 0;
    DWORD cull = 0;
    bool blended = false;
    bool alphaTest = false;
    DWORD alphaRef = 0, alphaFunc = 0;
    unsigned alphaTexture = 0; // the GL texture the alpha test reads, 0 for none
};

// The id of a kept draw's vertex for the object-id pass.
using IdOf = std::function<uint32_t(const KeptDraw&, uint32_t vertex)>;

class Canvas : public d3d_standin::Painter {
  public:
    // Carries out the frames it holds (the last two presented), oldest
    // first; with keep they stay held to be painted again.
    virtual void Paint(bool keep) = 0;
    // Carries out the newest frame it holds for the object-id pass alone:
    // its draws are kept as Paint keeps them, but nothing is drawn and the
    // picture stays the last painted one. The held frames go as Paint's do.
    virtual void PaintForCount() = 0;
    // The back buffer as the last painted Present showed it (empty before one).
    virtual const Picture& Presented() const = 0;
    // The visible pixels of each id 1..ids-1 in the last presented frame.
    virtual std::vector<uint64_t> CountIds(const IdOf& idOf, size_t ids) = 0;
};

} // namespace raster
