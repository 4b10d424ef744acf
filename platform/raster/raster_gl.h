#pragma once
// What the painter's parts share: OpenGL, the painter's GL objects and the
// small conversions from the device's values to GL's. Internal to the
// painter (raster_painter.cpp says how Direct3D's conventions are kept).
#include "raster_painter.h"

#include "hlsl_compiler.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace raster {

struct Painter::Gl {
    GLuint fbo = 0, colour = 0, depth = 0;
    GLuint white = 0; // the texture of a stage with none bound
    GLuint copyFbo = 0;
    GLuint captured = 0; // where shaded draws' clip-space corners are captured
    // The object-id pass's target, made at its first use.
    GLuint idFbo = 0, idColour = 0, idDepth = 0;
    // Captured and not yet read back: each draw's place in the buffer (in
    // floats), read back together.
    struct Capture {
        size_t draw, offset, vertices;
    };
    std::vector<Capture> pending;
    // The shaded draws of the last painted frame whose corners are not yet
    // captured: they are captured only for an object-id pass, from the
    // frame's bytes and states (the painter keeps that frame until the next
    // is painted).
    struct Uncaptured {
        size_t draw; // among the presented draws
        size_t shader;
        const uint8_t* uniforms;
        const Snapshot* device;
        d3d_standin::PaintDraw vertices;
        float viewportWidth, viewportHeight;
    };
    std::vector<Uncaptured> uncaptured;
    size_t capturedFloats = 0, capacity = 0;
    std::vector<float> captures; // read back, kept for the next frame's
    // The object-id pass's colours of a draw and its picture, kept likewise.
    std::vector<uint8_t> idColours, idPixels;
    struct Texture {
        GLuint id = 0;
        uint64_t changes = ~0ull;
        const void* source = nullptr;
        int width = 0, height = 0;
    };
    // By the texture's serial.
    std::unordered_map<uint64_t, Texture> textures;
    // Converted vertices of the draw under way.
    std::vector<float> positions, normals;
    std::vector<uint8_t> colours, speculars;
    std::vector<float> texcoords[8];
    std::vector<uint32_t> indices;
    // An effect pass with shaders: its program and where its inputs come from.
    struct Shader {
        std::shared_ptr<const hlsl::Program> program;
        std::vector<int> uniformParameters; // the effect's parameter of each uniform (-1: none)
        std::vector<size_t> uniformFloats;  // values each uniform takes
        std::vector<int> uniformElements;   // of an array, the elements the program reads
        std::vector<int> samplerTextures;   // the texture parameter of each sampler (-1: none)
        std::string effect, pass;           // what a link failure is named by
        int passLine = 0;
        bool linked = false; // tried
        GLuint id = 0;       // 0 when it could not be linked
        std::vector<GLint> uniformAt, samplerAt;
        GLint halfPixelAt = -1, mirrorAt = -1;
    };
    std::vector<Shader> shaders;
    // By effect, technique and pass: the index of its shader, -1 for none.
    std::map<std::tuple<uint64_t, UINT, UINT>, int32_t> shaderOf;

    // The program in use and the clip-space depth range (-1 to 1 for a
    // program's draws, 0 to 1 for the fixed-function ones), changed only
    // where a draw needs them otherwise. Painters share the one context:
    // each paint and object-id pass begins from the fixed-function state
    // and ends in it.
    GLuint program = 0;
    bool minusOneDepth = false;
    void UseProgram(GLuint id)
    {
        if (id != program)
            glUseProgram(id);
        program = id;
    }
    void ClipDepth(bool minusOne)
    {
        if (minusOne != minusOneDepth)
            glClipControl(GL_LOWER_LEFT, minusOne ? GL_NEGATIVE_ONE_TO_ONE : GL_ZERO_TO_ONE);
        minusOneDepth = minusOne;
    }
    void FixedFunction()
    {
        UseProgram(0);
        ClipDepth(false);
    }
};

// D3DCMP_* to GL's comparisons (NEVER..ALWAYS in the same order).
inline GLenum Comparison(DWORD d3d)
{
    return d3d >= 1 && d3d <= 8 ? GL_NEVER + (d3d - 1) : GL_ALWAYS;
}

inline void Colour(D3DCOLOR c, float out[4])
{
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

inline float FloatOf(DWORD bits)
{
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// GL's mode for a primitive type, with the vertices (or indices) count
// primitives of it read.
inline GLenum PrimitiveMode(D3DPRIMITIVETYPE type, UINT primitives, GLsizei* count)
{
    *count = static_cast<GLsizei>(d3d_standin::PrimitiveVertices(type, primitives));
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Matrices, row vectors as the device has them.
void Transform(const float in[4], const D3DMATRIX& m, float out[4]);
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX IdentityMatrix();

// The bound texture's sampling as the device's sampler states of the unit
// say: filters, addressing, border colour, anisotropy, level of detail. A
// texture of one level is sampled without a mip filter, as the device does.
void DeviceSampling(const Snapshot& device, DWORD unit, const IDirect3DBaseTexture9& texture);
// The object-id pass's fixed state for one kept draw (depth, culling,
// viewport, alpha test).
void KeptDrawStates(const KeptDraw& k);

} // namespace raster
