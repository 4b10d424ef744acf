// The painter on OpenGL's fixed-function pipeline (a compatibility context
// of Mesa's software renderer, reached through EGL without a display).
//
// Direct3D's conventions, and how they are kept:
// - Depth runs 0 to 1 in clip space: glClipControl(GL_LOWER_LEFT,
//   GL_ZERO_TO_ONE).
// - Rows are counted from the top: the picture is drawn with y mirrored in
//   clip space, so that a window row of GL is a row of the device from the
//   top (viewports, clear rectangles and read-back need no flipping). The
//   mirror reverses the winding GL sees, so a triangle clockwise on the
//   device's screen is counter-clockwise to GL: D3DCULL_CCW culls GL's back
//   faces (front faces counter-clockwise), D3DCULL_CW its front faces.
// - Pixel centres lie on whole coordinates: clip space is moved by half a
//   pixel (x by +1/W, y by +1/H of the viewport), and pre-transformed
//   vertices are mapped with the same half pixel.
// - Matrices are row vectors: a device matrix loaded as GL's column-major
//   storage is the same transform, and world x view is GL's model-view.
// - Lights are given in world space: they are set with the view as the
//   model-view, as the device lights in view space.
//
// A pass of an effect with both a vertex and a pixel shader is drawn by its
// shaders, compiled to GLSL (hlsl_compiler.h says how they are bound):
// uniforms take the effect's parameter values as the draw found them,
// matrices row after row as the effect holds them (the shader reads them as
// HLSL's mul(v, M) does); its samplers take the textures their
// sampler_state names, with their filters and addressing; vertex inputs come
// from the vertex format by semantic; the pass's and the device's render
// states apply as for any draw. The shader's clip space gets the same y
// mirror and half-pixel shift, and its depth comes in OpenGL's range. A pass
// whose shaders do not compile or link, or that has only one of them, is
// named once and drawn fixed-function.
#include "raster_painter.h"

#include "hlsl_compiler.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <tuple>

namespace raster {

namespace {

// The one context of the process, made at first use and kept.
struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;
};

Context& TheContext()
{
    static Context c = [] {
        Context made;
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!platformDisplay) {
            made.error = "EGL has no platform displays";
            return made;
        }
        made.display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (made.display == EGL_NO_DISPLAY || !eglInitialize(made.display, &major, &minor)) {
            made.error = "no surfaceless EGL display (is Mesa's libegl-mesa0 installed?)";
            return made;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            made.error = "EGL without OpenGL";
            return made;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
        made.context = eglCreateContext(made.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (made.context == EGL_NO_CONTEXT) {
            made.error = "no OpenGL 4.5 compatibility context";
            return made;
        }
        return made;
    }();
    return c;
}

// D3DCMP_* to GL's comparisons (NEVER..ALWAYS in the same order).
GLenum Comparison(DWORD d3d)
{
    return d3d >= 1 && d3d <= 8 ? GL_NEVER + (d3d - 1) : GL_ALWAYS;
}

GLenum BlendFactor(DWORD d3d)
{
    switch (d3d) {
    case 1:
        return GL_ZERO;
    case 2:
        return GL_ONE;
    case 3:
        return GL_SRC_COLOR;
    case 4:
        return GL_ONE_MINUS_SRC_COLOR;
    case 5:
        return GL_SRC_ALPHA;
    case 6:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
        return GL_DST_ALPHA;
    case 8:
        return GL_ONE_MINUS_DST_ALPHA;
    case 9:
        return GL_DST_COLOR;
    case 10:
        return GL_ONE_MINUS_DST_COLOR;
    case 11:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum BlendOp(DWORD d3d)
{
    switch (d3d) {
    case 2:
        return GL_FUNC_SUBTRACT;
    case 3:
        return GL_FUNC_REVERSE_SUBTRACT;
    case 4:
        return GL_MIN;
    case 5:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum Address(DWORD d3d)
{
    switch (d3d) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

void Colour(D3DCOLOR c, float out[4])
{
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

float FloatOf(DWORD bits)
{
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Row vector times matrix.
void Transform(const float in[4], const D3DMATRIX& m, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

D3DMATRIX IdentityMatrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

// Clip space as the device has it, to GL's: y mirrored (rows from the top)
// and the half-pixel shift of a viewport of w x h.
D3DMATRIX DeviceToGl(float w, float h)
{
    D3DMATRIX f = IdentityMatrix();
    f._22 = -1;
    f._41 = 1.0f / w;
    f._42 = 1.0f / h;
    return f;
}

// Screen positions of pre-transformed vertices to GL's clip space, for the
// viewport at (x, y) of w x h (pixel centres on whole coordinates).
D3DMATRIX ScreenToGl(float x, float y, float w, float h)
{
    D3DMATRIX m = IdentityMatrix();
    m._11 = 2.0f / w;
    m._22 = 2.0f / h;
    m._41 = 2.0f * (0.5f - x) / w - 1.0f;
    m._42 = 2.0f * (0.5f - y) / h - 1.0f;
    return m;
}

// Texels of a level in the device's layout as RGBA bytes; false for a
// format kept compressed (or unknown).
bool ToRgba(D3DFORMAT format, const uint8_t* in, UINT w, UINT h, std::vector<uint8_t>* out)
{
    const size_t n = size_t{w} * h;
    out->resize(n * 4);
    uint8_t* o = out->data();
    auto put = [&](size_t i, unsigned r, unsigned g, unsigned b, unsigned a) {
        o[i * 4] = static_cast<uint8_t>(r), o[i * 4 + 1] = static_cast<uint8_t>(g);
        o[i * 4 + 2] = static_cast<uint8_t>(b), o[i * 4 + 3] = static_cast<uint8_t>(a);
    };
    auto u16 = [&](size_t i) { return static_cast<unsigned>(in[i * 2] | in[i * 2 + 1] << 8); };
    auto scale = [](unsigned v, unsigned bits) { return v * 255u / ((1u << bits) - 1u); };
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        for (size_t i = 0; i < n; ++i)
            put(i, in[i * 4 + 2], in[i * 4 + 1], in[i * 4], format == D3DFMT_A8R8G8B8 ? in[i * 4 + 3] : 255);
        return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        for (size_t i = 0; i < n; ++i)
            put(i, in[i * 4], in[i * 4 + 1], in[i * 4 + 2], format == D3DFMT_A8B8G8R8 ? in[i * 4 + 3] : 255);
        return true;
    case D3DFMT_R8G8B8:
        for (size_t i = 0; i < n; ++i)
            put(i, in[i * 3 + 2], in[i * 3 + 1], in[i * 3], 255);
        return true;
    case D3DFMT_R5G6B5:
        for (size_t i = 0; i < n; ++i) {
            const unsigned v = u16(i);
            put(i, scale(v >> 11, 5), scale((v >> 5) & 63, 6), scale(v & 31, 5), 255);
        }
        return true;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
        for (size_t i = 0; i < n; ++i) {
            const unsigned v = u16(i);
            put(i, scale((v >> 10) & 31, 5), scale((v >> 5) & 31, 5), scale(v & 31, 5),
                format == D3DFMT_X1R5G5B5 || (v >> 15) ? 255 : 0);
        }
        return true;
    case D3DFMT_A4R4G4B4:
        for (size_t i = 0; i < n; ++i) {
            const unsigned v = u16(i);
            put(i, scale((v >> 8) & 15, 4), scale((v >> 4) & 15, 4), scale(v & 15, 4), scale(v >> 12, 4));
        }
        return true;
    case D3DFMT_A8:
        for (size_t i = 0; i < n; ++i)
            put(i, 0, 0, 0, in[i]);
        return true;
    case D3DFMT_L8:
        for (size_t i = 0; i < n; ++i)
            put(i, in[i], in[i], in[i], 255);
        return true;
    case D3DFMT_A8L8:
        for (size_t i = 0; i < n; ++i)
            put(i, in[i * 2], in[i * 2], in[i * 2], in[i * 2 + 1]);
        return true;
    default:
        return false;
    }
}

GLenum CompressedFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1:
        return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default:
        return 0;
    }
}

// Where each part of a vertex of a flexible vertex format lies (-1: absent).
struct Layout {
    bool rhw = false;
    int positionSize = 3; // floats
    int normal = -1, diffuse = -1, specular = -1;
    int texCount = 0;
    int tex[8] = {};
    int texSize[8] = {};
};

Layout LayoutOf(DWORD fvf)
{
    Layout l;
    int at = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZRHW:
        l.rhw = true;
        l.positionSize = 4;
        at = 16;
        break;
    case D3DFVF_XYZW:
        l.positionSize = 4;
        at = 16;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        at = 12 + 4 * static_cast<int>(((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2);
        break;
    default:
        at = 12;
    }
    if (fvf & D3DFVF_NORMAL)
        l.normal = at, at += 12;
    if (fvf & D3DFVF_PSIZE)
        at += 4;
    if (fvf & D3DFVF_DIFFUSE)
        l.diffuse = at, at += 4;
    if (fvf & D3DFVF_SPECULAR)
        l.specular = at, at += 4;
    l.texCount = std::min(8, static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT));
    for (int t = 0; t < l.texCount; ++t) {
        static constexpr int kSizes[4] = {2, 3, 4, 1};
        l.texSize[t] = kSizes[(fvf >> (16 + 2 * t)) & 3];
        l.tex[t] = at;
        at += 4 * l.texSize[t];
    }
    return l;
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type, UINT primitives, GLsizei* count)
{
    switch (type) {
    case D3DPT_POINTLIST:
        *count = static_cast<GLsizei>(primitives);
        return GL_POINTS;
    case D3DPT_LINELIST:
        *count = static_cast<GLsizei>(primitives * 2);
        return GL_LINES;
    case D3DPT_LINESTRIP:
        *count = static_cast<GLsizei>(primitives + 1);
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        *count = static_cast<GLsizei>(primitives + 2);
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        *count = static_cast<GLsizei>(primitives + 2);
        return GL_TRIANGLE_FAN;
    default:
        *count = static_cast<GLsizei>(primitives * 3);
        return GL_TRIANGLES;
    }
}

} // namespace

struct Painter::Gl {
    GLuint fbo = 0, colour = 0, depth = 0;
    GLuint white = 0; // the texture of a stage with none bound
    GLuint copyFbo = 0;
    GLuint captured = 0; // where shaded draws' clip-space corners are captured
    // Captured and not yet read back: each draw's place in the buffer (in
    // floats), read back once a frame.
    struct Capture {
        size_t draw, offset, vertices;
    };
    std::vector<Capture> pending;
    size_t capturedFloats = 0, capacity = 0;
    struct Texture {
        GLuint id = 0;
        uint64_t changes = ~0ull;
        const void* source = nullptr;
        int width = 0, height = 0;
    };
    std::unordered_map<const IDirect3DBaseTexture9*, Texture> textures;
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
        std::vector<int> samplerTextures;   // the texture parameter of each sampler (-1: none)
        bool linked = false;                // tried
        GLuint id = 0;                      // 0 when it could not be linked
        std::vector<GLint> uniformAt, samplerAt;
        GLint halfPixelAt = -1, mirrorAt = -1;
    };
    std::vector<Shader> shaders;
    // By effect, technique and pass: the index of its shader, -1 for none.
    std::map<std::tuple<uint64_t, UINT, UINT>, int32_t> shaderOf;
};

std::unique_ptr<Painter> Painter::Make(int width, int height, std::string* error)
{
    static std::mutex once;
    std::lock_guard<std::mutex> lock(once);
    Context& c = TheContext();
    if (c.context == EGL_NO_CONTEXT) {
        *error = c.error;
        return nullptr;
    }
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        *error = "back buffer size out of range";
        return nullptr;
    }
    if (!eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context)) {
        *error = "the OpenGL context cannot be made current";
        return nullptr;
    }
    auto gl = std::make_unique<Gl>();
    glGenFramebuffers(1, &gl->fbo);
    glGenRenderbuffers(1, &gl->colour);
    glGenRenderbuffers(1, &gl->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, gl->fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl->colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gl->depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        *error = "the back buffer cannot be made";
        return nullptr;
    }
    glGenFramebuffers(1, &gl->copyFbo);
    glGenBuffers(1, &gl->captured);
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &gl->white);
    glBindTexture(GL_TEXTURE_2D, gl->white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The device's reset state: black, depth 1.
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return std::unique_ptr<Painter>(new Painter(width, height, std::move(gl)));
}

Painter::Painter(int width, int height, std::unique_ptr<Gl> gl)
    : width_(width), height_(height), gl_(std::move(gl))
{
}

Painter::~Painter()
{
    for (auto& [texture, t] : gl_->textures)
        glDeleteTextures(1, &t.id);
    for (const Gl::Shader& shader : gl_->shaders)
        if (shader.id)
            glDeleteProgram(shader.id);
    glDeleteTextures(1, &gl_->white);
    glDeleteFramebuffers(1, &gl_->copyFbo);
    glDeleteBuffers(1, &gl_->captured);
    glDeleteFramebuffers(1, &gl_->fbo);
    glDeleteRenderbuffers(1, &gl_->colour);
    glDeleteRenderbuffers(1, &gl_->depth);
}

Picture Painter::BackBuffer() const
{
    Picture p;
    p.width = width_;
    p.height = height_;
    p.rgba.resize(static_cast<size_t>(width_) * height_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->fbo);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    return p;
}

namespace {

// The value of a pass state as written: a number, true or false, or the
// name of one of the values the state takes.
bool StateValue(const d3d_standin::PassState& state,
                std::initializer_list<std::pair<const char*, DWORD>> names, DWORD* out)
{
    const std::string& v = state.value;
    if (v == "true" || v == "false") {
        *out = v == "true";
        return true;
    }
    if (!v.empty() && v[0] >= '0' && v[0] <= '9') {
        char* end = nullptr;
        *out = static_cast<DWORD>(std::strtoul(v.c_str(), &end, 0));
        return end && *end == 0;
    }
    for (const auto& [name, value] : names)
        if (v == name) {
            *out = value;
            return true;
        }
    return false;
}

// What a pass's states set, over the device's state while the pass lasts.
void ApplyPassStates(const std::vector<d3d_standin::PassState>& states, Snapshot* s)
{
    static const std::initializer_list<std::pair<const char*, DWORD>> kBlend = {
        {"zero", 1},        {"one", 2},       {"srccolor", 3},     {"invsrccolor", 4}, {"srcalpha", 5},
        {"invsrcalpha", 6}, {"destalpha", 7}, {"invdestalpha", 8}, {"destcolor", 9},   {"invdestcolor", 10}};
    static const std::initializer_list<std::pair<const char*, DWORD>> kCompare = {
        {"never", 1},   {"less", 2},     {"equal", 3},        {"lessequal", 4},
        {"greater", 5}, {"notequal", 6}, {"greaterequal", 7}, {"always", 8}};
    static const std::initializer_list<std::pair<const char*, DWORD>> kCull = {
        {"none", 1}, {"cw", 2}, {"ccw", 3}};
    static const std::initializer_list<std::pair<const char*, DWORD>> kOp = {{"disable", 1},
                                                                             {"selectarg1", 2},
                                                                             {"selectarg2", 3},
                                                                             {"modulate", 4},
                                                                             {"modulate2x", 5},
                                                                             {"modulate4x", 6},
                                                                             {"add", 7},
                                                                             {"addsigned", 8},
                                                                             {"subtract", 10},
                                                                             {"blenddiffusealpha", 12},
                                                                             {"blendtexturealpha", 13},
                                                                             {"blendfactoralpha", 14},
                                                                             {"blendcurrentalpha", 16}};
    static const std::initializer_list<std::pair<const char*, DWORD>> kArg = {
        {"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4}};
    static const std::initializer_list<std::pair<const char*, DWORD>> kBlendOp = {
        {"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
    static const std::initializer_list<std::pair<const char*, DWORD>> kNone = {};
    static const struct {
        const char* name;
        D3DRENDERSTATETYPE state;
        const std::initializer_list<std::pair<const char*, DWORD>>* values;
    } kRender[] = {{"alphablendenable", D3DRS_ALPHABLENDENABLE, &kNone},
                   {"srcblend", D3DRS_SRCBLEND, &kBlend},
                   {"destblend", D3DRS_DESTBLEND, &kBlend},
                   {"blendop", D3DRS_BLENDOP, &kBlendOp},
                   {"zenable", D3DRS_ZENABLE, &kNone},
                   {"zwriteenable", D3DRS_ZWRITEENABLE, &kNone},
                   {"zfunc", D3DRS_ZFUNC, &kCompare},
                   {"cullmode", D3DRS_CULLMODE, &kCull},
                   {"lighting", D3DRS_LIGHTING, &kNone},
                   {"alphatestenable", D3DRS_ALPHATESTENABLE, &kNone},
                   {"alpharef", D3DRS_ALPHAREF, &kNone},
                   {"alphafunc", D3DRS_ALPHAFUNC, &kCompare},
                   {"fogenable", D3DRS_FOGENABLE, &kNone},
                   {"texturefactor", D3DRS_TEXTUREFACTOR, &kNone}};
    static const struct {
        const char* name;
        D3DTEXTURESTAGESTATETYPE state;
        const std::initializer_list<std::pair<const char*, DWORD>>* values;
    } kStage[] = {{"colorop", D3DTSS_COLOROP, &kOp},      {"colorarg1", D3DTSS_COLORARG1, &kArg},
                  {"colorarg2", D3DTSS_COLORARG2, &kArg}, {"alphaop", D3DTSS_ALPHAOP, &kOp},
                  {"alphaarg1", D3DTSS_ALPHAARG1, &kArg}, {"alphaarg2", D3DTSS_ALPHAARG2, &kArg}};
    // A decal's addressing: what shows outside its texture's square.
    static const std::initializer_list<std::pair<const char*, DWORD>> kAddress = {
        {"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}};
    static const struct {
        const char* name;
        D3DSAMPLERSTATETYPE state;
        const std::initializer_list<std::pair<const char*, DWORD>>* values;
    } kSampler[] = {{"addressu", D3DSAMP_ADDRESSU, &kAddress},
                    {"addressv", D3DSAMP_ADDRESSV, &kAddress},
                    {"bordercolor", D3DSAMP_BORDERCOLOR, &kNone}};
    for (const d3d_standin::PassState& state : states) {
        DWORD value = 0;
        for (const auto& r : kRender)
            if (state.name == r.name && StateValue(state, *r.values, &value))
                s->render[r.state] = value;
        for (const auto& t : kStage)
            if (state.name == t.name && state.index < s->stage.size() && StateValue(state, *t.values, &value))
                s->stage[state.index][t.state] = value;
        for (const auto& t : kSampler)
            if (state.name == t.name && state.index < s->sampler.size() &&
                StateValue(state, *t.values, &value))
                s->sampler[state.index][t.state] = value;
    }
}

} // namespace

void Snapshot::Take(const IDirect3DDevice9& device, const ID3DXEffect* effect)
{
    for (size_t i = 0; i < render.size(); ++i)
        render[i] = device.StateRender(static_cast<D3DRENDERSTATETYPE>(i));
    for (DWORD s = 0; s < 8; ++s) {
        for (size_t t = 0; t < stage[s].size(); ++t)
            stage[s][t] = device.StateStage(s, static_cast<D3DTEXTURESTAGESTATETYPE>(t));
        for (size_t t = 0; t < sampler[s].size(); ++t)
            sampler[s][t] = device.StateSampler(s, static_cast<D3DSAMPLERSTATETYPE>(t));
        const IDirect3DBaseTexture9* texture = effect ? effect->PassTexture(s) : nullptr;
        textures[s] = texture ? texture : device.StateTexture(s);
    }
    world = device.StateTransform(D3DTS_WORLD);
    view = device.StateTransform(D3DTS_VIEW);
    projection = device.StateTransform(D3DTS_PROJECTION);
    viewport = device.StateViewport();
    material = device.StateMaterial();
    lights.clear();
    for (size_t i = 0; i < device.StateLightSlots() && lights.size() < 8; ++i)
        if (const D3DLIGHT9* l = device.StateLight(i))
            lights.push_back(*l);
    if (effect)
        ApplyPassStates(effect->PassStates(), this);
}

void Painter::Present(const IDirect3DDevice9&)
{
    held_.push_back(std::move(taking_));
    taking_ = Frame{};
    if (held_.size() > 2)
        held_.erase(held_.begin());
    ++presents_;
}

void Painter::Clear(const IDirect3DDevice9& device, DWORD count, const D3DRECT* rects, DWORD flags,
                    D3DCOLOR colour, float z)
{
    Command c;
    c.kind = Command::Kind::Clear;
    c.state = static_cast<uint32_t>(taking_.snapshots.size());
    taking_.snapshots.emplace_back().Take(device, effect_);
    c.bytes = taking_.bytes.size();
    const auto* b = reinterpret_cast<const uint8_t*>(rects);
    if (count && rects)
        taking_.bytes.insert(taking_.bytes.end(), b, b + sizeof(D3DRECT) * count);
    c.rects = rects ? count : 0;
    c.flags = flags;
    c.colour = colour;
    c.z = z;
    taking_.commands.push_back(c);
}

void Painter::Draw(const IDirect3DDevice9& device, const d3d_standin::PaintDraw& draw)
{
    if (draw.stride == 0 || draw.vertexCount == 0)
        return;
    Command c;
    c.kind = Command::Kind::Draw;
    c.state = static_cast<uint32_t>(taking_.snapshots.size());
    Snapshot& state = taking_.snapshots.emplace_back();
    state.Take(device, effect_);
    c.draw = draw;
    c.shader = effect_ ? ShaderOf(*effect_) : -1;
    if (c.shader >= 0) {
        c.uniforms = taking_.bytes.size();
        KeepUniforms(*effect_, c.shader, &state);
    }
    c.bytes = taking_.bytes.size();
    const size_t vertexBytes = size_t{draw.vertexCount} * draw.stride;
    taking_.bytes.insert(taking_.bytes.end(), draw.vertices, draw.vertices + vertexBytes);
    if (draw.indices) {
        GLsizei count = 0;
        PrimitiveMode(draw.type, draw.primitives, &count);
        taking_.bytes.insert(taking_.bytes.end(), draw.indices,
                             draw.indices + size_t(count) * draw.indexWidth);
    }
    taking_.commands.push_back(c);
}

void Painter::Copy(const IDirect3DDevice9&, IDirect3DSurface9* source, const RECT* sourceRect,
                   IDirect3DSurface9* dest, const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    Command c;
    c.kind = Command::Kind::Copy;
    c.source = source;
    c.dest = dest;
    c.wholeSource = !sourceRect;
    c.wholeDest = !destRect;
    if (sourceRect)
        c.sourceRect = *sourceRect;
    if (destRect)
        c.destRect = *destRect;
    c.filter = filter;
    taking_.commands.push_back(c);
}

void Painter::Paint(bool keep)
{
    std::vector<Frame> frames;
    if (keep)
        frames = held_;
    else
        frames.swap(held_);
    for (Frame& f : frames) {
        presentedDraws_.clear();
        for (const Command& c : f.commands) {
            const uint8_t* bytes = f.bytes.data() + c.bytes;
            switch (c.kind) {
            case Command::Kind::Clear:
                DoClear(f.snapshots[c.state], c.rects,
                        c.rects ? reinterpret_cast<const D3DRECT*>(bytes) : nullptr, c.flags, c.colour, c.z);
                break;
            case Command::Kind::Draw: {
                d3d_standin::PaintDraw d = c.draw;
                d.vertices = bytes;
                if (d.indices)
                    d.indices = bytes + size_t{d.vertexCount} * d.stride;
                DoDraw(f.snapshots[c.state], d, c.shader, f.bytes.data() + c.uniforms);
                break;
            }
            case Command::Kind::Copy:
                DoCopy(c.source, c.wholeSource ? nullptr : &c.sourceRect, c.dest,
                       c.wholeDest ? nullptr : &c.destRect, c.filter);
                break;
            }
        }
        ReadCaptures();
        presented_ = BackBuffer();
    }
}

void Painter::Pass(const ID3DXEffect* effect)
{
    effect_ = effect;
}

void Painter::DoClear(const Snapshot& device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour,
                      float z)
{
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    float c[4];
    Colour(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(z);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET)
        bits |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL)
        bits |= GL_STENCIL_BUFFER_BIT;
    glEnable(GL_SCISSOR_TEST);
    // Without rectangles the viewport is cleared; rectangles are clipped to it.
    const D3DVIEWPORT9& vp = device.viewport;
    const LONG vx1 = static_cast<LONG>(vp.X), vy1 = static_cast<LONG>(vp.Y);
    const LONG vx2 = vx1 + static_cast<LONG>(vp.Width), vy2 = vy1 + static_cast<LONG>(vp.Height);
    auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max(x1, vx1), y1 = std::max(y1, vy1), x2 = std::min(x2, vx2), y2 = std::min(y2, vy2);
        if (x1 >= x2 || y1 >= y2)
            return;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(bits);
    };
    if (count == 0)
        clearRect(vx1, vy1, vx2, vy2);
    for (DWORD i = 0; i < count; ++i)
        clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    glDisable(GL_SCISSOR_TEST);
}

unsigned Painter::TextureOf(const IDirect3DBaseTexture9* texture)
{
    if (!texture || texture->Released() || texture->GetType() != D3DRTYPE_TEXTURE)
        return 0;
    Gl::Texture& t = gl_->textures[texture];
    const IDirect3DBaseTexture9::Source* source = texture->SourceImage();
    // A render target holds what was copied into it here.
    if (t.id != 0 && ((texture->GetUsage() & D3DUSAGE_RENDERTARGET) ||
                      (t.changes == texture->Changes() && t.source == source)))
        return t.id;
    if (t.id == 0)
        glGenTextures(1, &t.id);
    t.changes = texture->Changes();
    t.source = source;
    glBindTexture(GL_TEXTURE_2D, t.id);
    UINT w = 0, h = 0;
    const uint8_t* bytes = texture->LevelBytes(0, 0, &w, &h);
    D3DFORMAT format = texture->Format();
    if (!bytes && source && !source->bytes.empty()) {
        bytes = source->bytes.data();
        w = source->width;
        h = source->height;
        format = source->format;
    }
    std::vector<uint8_t> rgba;
    if (!bytes) {
        // Never written: a render target before its first copy, or a
        // texture made blank. Black, as video memory left alone.
        D3DSURFACE_DESC desc{};
        auto* plain = const_cast<IDirect3DTexture9*>(static_cast<const IDirect3DTexture9*>(texture));
        if (FAILED(plain->GetLevelDesc(0, &desc)))
            desc.Width = desc.Height = 1;
        w = desc.Width, h = desc.Height;
        rgba.assign(size_t{w} * h * 4, 0);
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
    } else if (const GLenum compressed = CompressedFormat(format)) {
        const UINT unit = format == D3DFMT_DXT1 ? 8 : 16;
        const size_t size = size_t{std::max(1u, (w + 3) / 4)} * std::max(1u, (h + 3) / 4) * unit;
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, compressed, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                               0, static_cast<GLsizei>(size), bytes);
    } else {
        if (!ToRgba(format, bytes, w, h, &rgba))
            rgba.assign(size_t{w} * h * 4, 255);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
    }
    t.width = static_cast<int>(w);
    t.height = static_cast<int>(h);
    glGenerateMipmap(GL_TEXTURE_2D);
    return t.id;
}

void Painter::DoCopy(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                     const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    // The back buffer into a render target's level 0 (the copies the game
    // makes); other copies keep their destination as it was.
    if (source->Texture() || !dest->Texture() || dest->Level() != 0)
        return;
    const unsigned id = TextureOf(dest->Texture());
    if (id == 0)
        return;
    Gl::Texture& t = gl_->textures[dest->Texture()];
    const RECT whole{0, 0, width_, height_};
    const RECT wholeDest{0, 0, t.width, t.height};
    const RECT s = sourceRect ? *sourceRect : whole;
    const RECT d = destRect ? *destRect : wholeDest;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_->copyFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->fbo);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    glBindTexture(GL_TEXTURE_2D, id);
    glGenerateMipmap(GL_TEXTURE_2D);
}

namespace {

struct Arg {
    GLenum source, operand;
};

Arg ArgOf(DWORD ta, bool alpha, bool firstStage)
{
    Arg a{GL_PREVIOUS, alpha ? GLenum{GL_SRC_ALPHA} : GLenum{GL_SRC_COLOR}};
    switch (ta & 0xF) {
    case D3DTA_DIFFUSE:
        a.source = GL_PRIMARY_COLOR;
        break;
    case D3DTA_CURRENT:
        a.source = firstStage ? GL_PRIMARY_COLOR : GL_PREVIOUS;
        break;
    case D3DTA_TEXTURE:
        a.source = GL_TEXTURE;
        break;
    case D3DTA_TFACTOR:
        a.source = GL_CONSTANT;
        break;
    default: // the specular colour is added after the stages (GL's separate specular)
        a.source = GL_PRIMARY_COLOR;
    }
    const bool complement = (ta & 0x10) != 0, replicate = (ta & 0x20) != 0;
    if (alpha || replicate)
        a.operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        a.operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    return a;
}

// One half (colour or alpha) of a stage's operation on GL's combiner.
void Combine(DWORD op, DWORD arg1, DWORD arg2, bool alpha, bool firstStage)
{
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum scale = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
    const GLenum src[3] = {alpha ? GLenum{GL_SRC0_ALPHA} : GLenum{GL_SRC0_RGB},
                           alpha ? GLenum{GL_SRC1_ALPHA} : GLenum{GL_SRC1_RGB},
                           alpha ? GLenum{GL_SRC2_ALPHA} : GLenum{GL_SRC2_RGB}};
    const GLenum operand[3] = {alpha ? GLenum{GL_OPERAND0_ALPHA} : GLenum{GL_OPERAND0_RGB},
                               alpha ? GLenum{GL_OPERAND1_ALPHA} : GLenum{GL_OPERAND1_RGB},
                               alpha ? GLenum{GL_OPERAND2_ALPHA} : GLenum{GL_OPERAND2_RGB}};
    auto set = [&](int i, Arg a) {
        glTexEnvi(GL_TEXTURE_ENV, src[i], static_cast<GLint>(a.source));
        glTexEnvi(GL_TEXTURE_ENV, operand[i], static_cast<GLint>(a.operand));
    };
    const Arg a1 = ArgOf(arg1, alpha, firstStage), a2 = ArgOf(arg2, alpha, firstStage);
    GLint mode = GL_MODULATE;
    float factor = 1;
    switch (op) {
    case D3DTOP_DISABLE: // alpha only: the stage passes the alpha on
        mode = GL_REPLACE;
        set(0, ArgOf(D3DTA_CURRENT, alpha, firstStage));
        break;
    case D3DTOP_SELECTARG1:
        mode = GL_REPLACE;
        set(0, a1);
        break;
    case D3DTOP_SELECTARG2:
        mode = GL_REPLACE;
        set(0, a2);
        break;
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case 6: // MODULATE4X
        set(0, a1), set(1, a2);
        factor = op == D3DTOP_MODULATE ? 1.0f : op == D3DTOP_MODULATE2X ? 2.0f : 4.0f;
        break;
    case D3DTOP_ADD:
    case 11: // ADDSMOOTH, taken as ADD
        mode = GL_ADD;
        set(0, a1), set(1, a2);
        break;
    case 8: // ADDSIGNED
    case 9: // ADDSIGNED2X
        mode = GL_ADD_SIGNED;
        set(0, a1), set(1, a2);
        factor = op == 8 ? 1.0f : 2.0f;
        break;
    case 10: // SUBTRACT
        mode = GL_SUBTRACT;
        set(0, a1), set(1, a2);
        break;
    case 12: // BLENDDIFFUSEALPHA
    case 13: // BLENDTEXTUREALPHA
    case 14: // BLENDFACTORALPHA
    case 16: // BLENDCURRENTALPHA
        mode = GL_INTERPOLATE;
        set(0, a1), set(1, a2);
        set(2, {op == 12   ? GLenum{GL_PRIMARY_COLOR}
                : op == 13 ? GLenum{GL_TEXTURE}
                : op == 14 ? GLenum{GL_CONSTANT}
                           : (firstStage ? GLenum{GL_PRIMARY_COLOR} : GLenum{GL_PREVIOUS}),
                GL_SRC_ALPHA});
        break;
    case 24: // DOTPRODUCT3
        mode = alpha ? GL_MODULATE : GL_DOT3_RGBA;
        set(0, a1), set(1, a2);
        break;
    default:
        set(0, a1), set(1, a2);
    }
    glTexEnvi(GL_TEXTURE_ENV, combine, mode);
    glTexEnvf(GL_TEXTURE_ENV, scale, factor);
}

} // namespace

void Painter::ApplyStates(const Snapshot& device, bool pretransformed)
{
    auto rs = [&](D3DRENDERSTATETYPE s) { return device.StateRender(s); };
    // Depth.
    if (rs(D3DRS_ZENABLE) != D3DZB_FALSE) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(Comparison(rs(D3DRS_ZFUNC)));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs(D3DRS_ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
    // Culling (see the top of the file for the winding).
    const DWORD cull = cullNothing_ ? D3DCULL_NONE : rs(D3DRS_CULLMODE);
    if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // Blending.
    if (rs(D3DRS_ALPHABLENDENABLE)) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(rs(D3DRS_SRCBLEND)), BlendFactor(rs(D3DRS_DESTBLEND)));
        glBlendEquation(BlendOp(rs(D3DRS_BLENDOP)));
    } else {
        glDisable(GL_BLEND);
    }
    // Alpha test.
    if (rs(D3DRS_ALPHATESTENABLE)) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(Comparison(rs(D3DRS_ALPHAFUNC)), static_cast<float>(rs(D3DRS_ALPHAREF) & 0xFF) / 255.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    const DWORD mask = rs(D3DRS_COLORWRITEENABLE);
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);
    glShadeModel(rs(D3DRS_SHADEMODE) == 1 ? GL_FLAT : GL_SMOOTH);
    const DWORD fill = rs(D3DRS_FILLMODE);
    glPolygonMode(GL_FRONT_AND_BACK, fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL);
    // Fog: the vertex or table mode's curve over the distance in view space;
    // pre-transformed vertices carry no distance.
    const DWORD fogMode =
        rs(D3DRS_FOGTABLEMODE) != D3DFOG_NONE ? rs(D3DRS_FOGTABLEMODE) : rs(D3DRS_FOGVERTEXMODE);
    if (rs(D3DRS_FOGENABLE) && fogMode != D3DFOG_NONE && !pretransformed) {
        glEnable(GL_FOG);
        float c[4];
        Colour(rs(D3DRS_FOGCOLOR), c);
        glFogfv(GL_FOG_COLOR, c);
        glFogi(GL_FOG_MODE, fogMode == D3DFOG_EXP ? GL_EXP : fogMode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
        glFogf(GL_FOG_START, FloatOf(rs(D3DRS_FOGSTART)));
        glFogf(GL_FOG_END, FloatOf(rs(D3DRS_FOGEND)));
        glFogf(GL_FOG_DENSITY, FloatOf(rs(D3DRS_FOGDENSITY)));
    } else {
        glDisable(GL_FOG);
    }
    // The texture stages, up to the first disabled one.
    float factor[4];
    Colour(rs(D3DRS_TEXTUREFACTOR), factor);
    bool on = true;
    for (unsigned s = 0; s < 8; ++s) {
        glActiveTexture(GL_TEXTURE0 + s);
        on = on && device.StateStage(s, D3DTSS_COLOROP) != D3DTOP_DISABLE;
        if (!on) {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        // A stage with no texture samples white.
        const unsigned id = TextureOf(device.textures[s]);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, id ? id : gl_->white);
        if (id) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                            static_cast<GLint>(Address(device.StateSampler(s, D3DSAMP_ADDRESSU))));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                            static_cast<GLint>(Address(device.StateSampler(s, D3DSAMP_ADDRESSV))));
            float border[4];
            Colour(device.StateSampler(s, D3DSAMP_BORDERCOLOR), border);
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
            const bool magLinear = device.StateSampler(s, D3DSAMP_MAGFILTER) >= D3DTEXF_LINEAR;
            const bool minLinear = device.StateSampler(s, D3DSAMP_MINFILTER) >= D3DTEXF_LINEAR;
            const DWORD mip = device.StateSampler(s, D3DSAMP_MIPFILTER);
            const GLint min = mip == D3DTEXF_NONE ? (minLinear ? GL_LINEAR : GL_NEAREST)
                              : mip == D3DTEXF_POINT
                                  ? (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                  : (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        Combine(device.StateStage(s, D3DTSS_COLOROP), device.StateStage(s, D3DTSS_COLORARG1),
                device.StateStage(s, D3DTSS_COLORARG2), false, s == 0);
        Combine(device.StateStage(s, D3DTSS_ALPHAOP), device.StateStage(s, D3DTSS_ALPHAARG1),
                device.StateStage(s, D3DTSS_ALPHAARG2), true, s == 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void Painter::DoDraw(const Snapshot& device, const d3d_standin::PaintDraw& draw, int32_t shader,
                     const uint8_t* uniforms)
{
    ++draws_;
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    const Layout layout = LayoutOf(draw.fvf);
    Gl& g = *gl_;
    const size_t n = draw.vertexCount;
    g.positions.resize(n * 4);
    g.colours.resize(n * 4);
    g.speculars.resize(n * 4);
    if (layout.normal >= 0)
        g.normals.resize(n * 3);
    // Which vertex texture coordinates each stage reads.
    int stageSet[8];
    for (unsigned s = 0; s < 8; ++s)
        stageSet[s] = static_cast<int>(device.StateStage(s, D3DTSS_TEXCOORDINDEX) & 0xFFFF);
    for (auto& t : g.texcoords)
        t.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* v = draw.vertices + i * draw.stride;
        float p[4] = {0, 0, 0, 1};
        std::memcpy(p, v, (layout.rhw ? 4 : 3) * sizeof(float));
        if (layout.rhw) {
            // The position is on the screen; 1/rhw becomes w so that the
            // texture and colour are spread as the device spreads them.
            const float w = p[3] != 0 && std::isfinite(p[3]) ? 1.0f / p[3] : 1.0f;
            p[0] *= w, p[1] *= w, p[2] *= w, p[3] = w;
        }
        std::memcpy(&g.positions[i * 4], p, sizeof p);
        if (layout.normal >= 0)
            std::memcpy(&g.normals[i * 3], v + layout.normal, 12);
        // ARGB words to RGBA bytes; white without a diffuse colour, black
        // without a specular one.
        auto rgba = [](const uint8_t* c, uint8_t* out) {
            out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = c[3];
        };
        static const uint8_t kWhite[4] = {255, 255, 255, 255};
        static const uint8_t kBlack[4] = {0, 0, 0, 0};
        if (layout.diffuse >= 0)
            rgba(v + layout.diffuse, &g.colours[i * 4]);
        else
            std::memcpy(&g.colours[i * 4], kWhite, 4);
        if (layout.specular >= 0)
            rgba(v + layout.specular, &g.speculars[i * 4]);
        else
            std::memcpy(&g.speculars[i * 4], kBlack, 4);
        for (unsigned s = 0; s < 8; ++s) {
            float uv[2] = {0, 0};
            const int set = stageSet[s];
            if (set < layout.texCount)
                std::memcpy(uv, v + layout.tex[set], std::min(2, layout.texSize[set]) * sizeof(float));
            g.texcoords[s][i * 2] = uv[0];
            g.texcoords[s][i * 2 + 1] = uv[1];
        }
    }
    GLsizei count = 0;
    const GLenum mode = PrimitiveMode(draw.type, draw.primitives, &count);
    g.indices.resize(static_cast<size_t>(count));
    for (GLsizei i = 0; i < count; ++i) {
        int64_t at = i;
        if (draw.indices) {
            const uint32_t raw = draw.indexWidth == 4 ? [&] {
                uint32_t v;
                std::memcpy(&v, draw.indices + size_t(i) * 4, 4);
                return v;
            }()
                                                      : [&] {
                                                            uint16_t v;
                                                            std::memcpy(&v, draw.indices + size_t(i) * 2, 2);
                                                            return uint32_t{v};
                                                        }();
            at = int64_t{raw} - draw.indexBase;
        }
        // The device checked the indices against the range it read.
        g.indices[static_cast<size_t>(i)] = static_cast<uint32_t>(std::clamp<int64_t>(at, 0, int64_t(n) - 1));
    }

    // Where it lands.
    const D3DVIEWPORT9& vp = device.viewport;
    const float vw = static_cast<float>(std::max<DWORD>(1, vp.Width));
    const float vh = static_cast<float>(std::max<DWORD>(1, vp.Height));
    glViewport(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLsizei>(vw),
               static_cast<GLsizei>(vh));
    D3DMATRIX projection, modelView;
    if (layout.rhw) {
        glDepthRange(0, 1);
        projection = ScreenToGl(static_cast<float>(vp.X), static_cast<float>(vp.Y), vw, vh);
        modelView = IdentityMatrix();
    } else {
        glDepthRange(vp.MinZ, vp.MaxZ);
        projection = Multiply(device.projection, DeviceToGl(vw, vh));
        modelView = Multiply(device.world, device.view);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&projection.m[0][0]);
    glMatrixMode(GL_MODELVIEW);

    // Lighting, in view space.
    const bool lit = !layout.rhw && device.StateRender(D3DRS_LIGHTING);
    if (lit) {
        glLoadMatrixf(&device.view.m[0][0]);
        glEnable(GL_LIGHTING);
        glEnable(GL_NORMALIZE);
        float ambient[4];
        Colour(device.StateRender(D3DRS_AMBIENT), ambient);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, device.StateRender(D3DRS_LOCALVIEWER) ? 1 : 0);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        GLenum light = GL_LIGHT0;
        for (const D3DLIGHT9& lightRecord : device.lights) {
            const D3DLIGHT9* l = &lightRecord;
            glEnable(light);
            glLightfv(light, GL_DIFFUSE, &l->Diffuse.r);
            glLightfv(light, GL_SPECULAR, &l->Specular.r);
            glLightfv(light, GL_AMBIENT, &l->Ambient.r);
            if (l->Type == D3DLIGHT_DIRECTIONAL) {
                const float towards[4] = {-l->Direction.x, -l->Direction.y, -l->Direction.z, 0};
                glLightfv(light, GL_POSITION, towards);
                glLightf(light, GL_SPOT_CUTOFF, 180);
                glLightf(light, GL_CONSTANT_ATTENUATION, 1);
                glLightf(light, GL_LINEAR_ATTENUATION, 0);
                glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
            } else {
                const float at[4] = {l->Position.x, l->Position.y, l->Position.z, 1};
                glLightfv(light, GL_POSITION, at);
                glLightf(light, GL_CONSTANT_ATTENUATION, l->Attenuation0);
                glLightf(light, GL_LINEAR_ATTENUATION, l->Attenuation1);
                glLightf(light, GL_QUADRATIC_ATTENUATION, l->Attenuation2);
                if (l->Type == D3DLIGHT_SPOT) {
                    glLightfv(light, GL_SPOT_DIRECTION, &l->Direction.x);
                    glLightf(light, GL_SPOT_CUTOFF, std::clamp(l->Phi * 0.5f * 57.29578f, 0.0f, 90.0f));
                    glLightf(light, GL_SPOT_EXPONENT, std::clamp(l->Falloff, 0.0f, 128.0f));
                } else {
                    glLightf(light, GL_SPOT_CUTOFF, 180);
                }
            }
            ++light;
        }
        for (; light < GL_LIGHT0 + 8; ++light)
            glDisable(light);
        const D3DMATERIAL9& m = device.material;
        const bool specular = device.StateRender(D3DRS_SPECULARENABLE) != 0;
        const float none[4] = {0, 0, 0, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular ? &m.Specular.r : none);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.Power, 0.0f, 128.0f));
        // The vertex colour stands for the material's where the states say so.
        const bool vertexColour = device.StateRender(D3DRS_COLORVERTEX) && layout.diffuse >= 0;
        const bool diffuse = vertexColour && device.StateRender(D3DRS_DIFFUSEMATERIALSOURCE) == D3DMCS_COLOR1;
        const bool ambientToo =
            vertexColour && device.StateRender(D3DRS_AMBIENTMATERIALSOURCE) == D3DMCS_COLOR1;
        if (diffuse || ambientToo) {
            glColorMaterial(GL_FRONT_AND_BACK, diffuse && ambientToo ? GL_AMBIENT_AND_DIFFUSE
                                               : diffuse             ? GL_DIFFUSE
                                                                     : GL_AMBIENT);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            glDisable(GL_COLOR_MATERIAL);
        }
    } else {
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
    }
    glLoadMatrixf(&modelView.m[0][0]);

    ApplyStates(device, layout.rhw);

    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(4, GL_FLOAT, 0, g.positions.data());
    if (layout.normal >= 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, g.normals.data());
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        glNormal3f(0, 0, 0);
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, g.colours.data());
    if (!lit && device.StateRender(D3DRS_SPECULARENABLE)) {
        glEnable(GL_COLOR_SUM);
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        glSecondaryColorPointer(3, GL_UNSIGNED_BYTE, 4, g.speculars.data());
    } else {
        glDisable(GL_COLOR_SUM);
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    }
    for (unsigned s = 0; s < 8; ++s) {
        glClientActiveTexture(GL_TEXTURE0 + s);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, g.texcoords[s].data());
    }
    glClientActiveTexture(GL_TEXTURE0);
    KeptDraw k;
    const bool shaded = shader >= 0 && DrawShaded(shader, uniforms, device, draw, vw, vh);
    if (!shaded)
        glDrawElements(mode, count, GL_UNSIGNED_INT, g.indices.data());

    // Kept for the object-id pass: triangles only, their corners in GL's
    // clip space.
    k.buffer = draw.buffer;
    k.firstVertex = draw.firstVertex;
    k.vertexCount = draw.vertexCount;
    k.uv.assign(g.texcoords[0].begin(), g.texcoords[0].end());
    // A shaded draw's corners are where its vertex shader put them.
    if (!shaded) {
        k.clip.resize(n * 4);
        const D3DMATRIX whole = Multiply(modelView, projection);
        for (size_t i = 0; i < n; ++i)
            Transform(&g.positions[i * 4], whole, &k.clip[i * 4]);
    }
    if (mode == GL_TRIANGLES) {
        k.triangles = g.indices;
    } else if (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) {
        for (GLsizei i = 2; i < count; ++i) {
            const uint32_t a = mode == GL_TRIANGLE_FAN ? g.indices[0] : g.indices[size_t(i) - 2];
            const uint32_t b = g.indices[size_t(i) - 1], c = g.indices[size_t(i)];
            // Every other triangle of a strip turns the other way.
            if (mode == GL_TRIANGLE_STRIP && (i & 1))
                k.triangles.insert(k.triangles.end(), {b, a, c});
            else
                k.triangles.insert(k.triangles.end(), {a, b, c});
        }
    }
    k.viewport[0] = static_cast<int>(vp.X), k.viewport[1] = static_cast<int>(vp.Y);
    k.viewport[2] = static_cast<int>(vw), k.viewport[3] = static_cast<int>(vh);
    k.minZ = layout.rhw ? 0 : vp.MinZ;
    k.maxZ = layout.rhw ? 1 : vp.MaxZ;
    k.depthTest = device.StateRender(D3DRS_ZENABLE) != D3DZB_FALSE;
    k.depthWrite = device.StateRender(D3DRS_ZWRITEENABLE) != 0;
    k.depthFunc = device.StateRender(D3DRS_ZFUNC);
    k.cull = device.StateRender(D3DRS_CULLMODE);
    k.blended = device.StateRender(D3DRS_ALPHABLENDENABLE) != 0;
    k.alphaTest = device.StateRender(D3DRS_ALPHATESTENABLE) != 0;
    k.alphaRef = device.StateRender(D3DRS_ALPHAREF);
    k.alphaFunc = device.StateRender(D3DRS_ALPHAFUNC);
    if (k.alphaTest)
        k.alphaTexture = TextureOf(device.textures[0]);
    presentedDraws_.push_back(std::move(k));
}

void Painter::ShaderFailed(const std::string& why)
{
    if (std::find(shaderFailures_.begin(), shaderFailures_.end(), why) != shaderFailures_.end())
        return;
    shaderFailures_.push_back(why);
    std::fprintf(stderr, "painter: %s; the pass is drawn without its shaders\n", why.c_str());
}

int32_t Painter::ShaderOf(const ID3DXEffect& effect)
{
    UINT technique = 0, pass = 0;
    if (!effect.CurrentPass(&technique, &pass))
        return -1;
    const auto key = std::make_tuple(effect.Serial(), technique, pass);
    if (const auto found = gl_->shaderOf.find(key); found != gl_->shaderOf.end())
        return found->second;
    int32_t index = -1;
    std::string vs, ps;
    effect.PassShaders(pass, &vs, &ps);
    // Effects are named by their number in the run.
    const std::string name = "#" + std::to_string(effect.Serial());
    if (vs.empty() != ps.empty()) {
        ShaderFailed("effect '" + name + "', technique " + std::to_string(technique) + ", pass " +
                     std::to_string(pass) + ": a pass with only a " + (vs.empty() ? "pixel" : "vertex") +
                     " shader");
    } else if (!vs.empty()) {
        Gl::Shader shader;
        shader.program = hlsl::CompilePass(name, effect.SourceText(), vs, ps);
        if (!shader.program->ok) {
            ShaderFailed(shader.program->error);
        } else {
            for (const hlsl::Uniform& u : shader.program->uniforms) {
                shader.uniformParameters.push_back(effect.ParameterIndex(u.effectName));
                shader.uniformFloats.push_back(
                    static_cast<size_t>(u.rows * u.cols * std::max(1, u.elements)));
            }
            for (const hlsl::Sampler& sampler : shader.program->samplers)
                shader.samplerTextures.push_back(effect.ParameterIndex(sampler.textureParameter));
            index = static_cast<int32_t>(gl_->shaders.size());
            gl_->shaders.push_back(std::move(shader));
        }
    }
    gl_->shaderOf.emplace(key, index);
    return index;
}

void Painter::KeepUniforms(const ID3DXEffect& effect, int32_t shader, Snapshot* state)
{
    const Gl::Shader& s = gl_->shaders[static_cast<size_t>(shader)];
    for (size_t u = 0; u < s.uniformParameters.size(); ++u) {
        const std::vector<float>* values = effect.ParameterValues(s.uniformParameters[u]);
        const size_t n = s.uniformFloats[u];
        const size_t have = values ? std::min(n, values->size()) : 0;
        const auto* from = reinterpret_cast<const uint8_t*>(have ? values->data() : nullptr);
        if (have)
            taking_.bytes.insert(taking_.bytes.end(), from, from + have * sizeof(float));
        taking_.bytes.insert(taking_.bytes.end(), (n - have) * sizeof(float), 0);
    }
    // The samplers' textures, each in the unit of its sampler.
    state->textures.fill(nullptr);
    for (size_t k = 0; k < s.samplerTextures.size(); ++k) {
        const int unit = s.program->samplers[k].unit;
        if (unit >= 0 && static_cast<size_t>(unit) < state->textures.size())
            state->textures[static_cast<size_t>(unit)] = effect.ParameterTexture(s.samplerTextures[k]);
    }
}

namespace {

GLuint CompileStage(GLenum stage, const std::string& text, std::string* log)
{
    const GLuint id = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(id, 1, &source, nullptr);
    glCompileShader(id);
    GLint ok = GL_FALSE;
    glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char message[1024] = {};
        glGetShaderInfoLog(id, sizeof message, nullptr, message);
        *log = message;
        glDeleteShader(id);
        return 0;
    }
    return id;
}

// The program of both stages; 0 with *log when OpenGL refuses it.
GLuint LinkProgram(const hlsl::Program& p, std::string* log)
{
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, p.vertexGlsl, log);
    if (!vs)
        return 0;
    const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, p.fragmentGlsl, log);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    // The corners the vertex shader places can be captured for the
    // object-id pass.
    const char* position[] = {"gl_Position"};
    glTransformFeedbackVaryings(id, 1, position, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(id);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char message[1024] = {};
        glGetProgramInfoLog(id, sizeof message, nullptr, message);
        *log = message;
        glDeleteProgram(id);
        return 0;
    }
    return id;
}

void SetUniform(GLint at, const hlsl::Uniform& u, const float* v)
{
    const GLsizei count = std::max(1, u.elements);
    if (u.type == hlsl::ScalarType::Uint) {
        // A bool the shader holds as uint (glslang's form of a bool parameter).
        std::vector<GLuint> uints(static_cast<size_t>(u.rows * u.cols * count));
        for (size_t i = 0; i < uints.size(); ++i)
            uints[i] = v[i] < 0.0f ? 0u : static_cast<GLuint>(v[i]);
        if (u.rows > 1)
            return;
        switch (u.cols) {
        case 1:
            return glUniform1uiv(at, count, uints.data());
        case 2:
            return glUniform2uiv(at, count, uints.data());
        case 3:
            return glUniform3uiv(at, count, uints.data());
        default:
            return glUniform4uiv(at, count, uints.data());
        }
    }
    if (u.type != hlsl::ScalarType::Float) {
        std::vector<GLint> ints(static_cast<size_t>(u.rows * u.cols * count));
        for (size_t i = 0; i < ints.size(); ++i)
            ints[i] = u.type == hlsl::ScalarType::Bool ? (v[i] != 0.0f) : static_cast<GLint>(v[i]);
        if (u.rows > 1)
            return; // integer matrices: no effect parameter of the game's is one
        switch (u.cols) {
        case 1:
            return glUniform1iv(at, count, ints.data());
        case 2:
            return glUniform2iv(at, count, ints.data());
        case 3:
            return glUniform3iv(at, count, ints.data());
        default:
            return glUniform4iv(at, count, ints.data());
        }
    }
    // HLSL's R x C matrix is GLSL's matRxC (R columns): its values row after
    // row are GLSL's column after column, so they go up untransposed.
    switch (u.rows * 10 + u.cols) {
    case 11:
    case 21:
    case 31:
    case 41:
        return glUniform1fv(at, count * u.rows, v);
    case 12:
        return glUniform2fv(at, count, v);
    case 13:
        return glUniform3fv(at, count, v);
    case 14:
        return glUniform4fv(at, count, v);
    case 22:
        return glUniformMatrix2fv(at, count, GL_FALSE, v);
    case 23:
        return glUniformMatrix2x3fv(at, count, GL_FALSE, v);
    case 24:
        return glUniformMatrix2x4fv(at, count, GL_FALSE, v);
    case 32:
        return glUniformMatrix3x2fv(at, count, GL_FALSE, v);
    case 33:
        return glUniformMatrix3fv(at, count, GL_FALSE, v);
    case 34:
        return glUniformMatrix3x4fv(at, count, GL_FALSE, v);
    case 42:
        return glUniformMatrix4x2fv(at, count, GL_FALSE, v);
    case 43:
        return glUniformMatrix4x3fv(at, count, GL_FALSE, v);
    default:
        return glUniformMatrix4fv(at, count, GL_FALSE, v);
    }
}

GLint Wrap(hlsl::Address a)
{
    switch (a) {
    case hlsl::Address::Mirror:
        return GL_MIRRORED_REPEAT;
    case hlsl::Address::Clamp:
        return GL_CLAMP_TO_EDGE;
    case hlsl::Address::Border:
        return GL_CLAMP_TO_BORDER;
    case hlsl::Address::MirrorOnce:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// The sampler_state's own states; the addressing it does not name is the
// device's for the unit, as the pass (or the program) set it.
void SamplerStates(const hlsl::Sampler& s, const Snapshot& device)
{
    const auto unit = static_cast<DWORD>(s.unit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                    s.addressUGiven
                        ? Wrap(s.addressU)
                        : static_cast<GLint>(Address(device.StateSampler(unit, D3DSAMP_ADDRESSU))));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                    s.addressVGiven
                        ? Wrap(s.addressV)
                        : static_cast<GLint>(Address(device.StateSampler(unit, D3DSAMP_ADDRESSV))));
    float border[4];
    Colour(s.borderColorGiven ? s.borderColor : device.StateSampler(unit, D3DSAMP_BORDERCOLOR), border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    const bool minLinear = s.minFilter >= hlsl::Filter::Linear;
    const GLint min = s.mipFilter == hlsl::Filter::None ? (minLinear ? GL_LINEAR : GL_NEAREST)
                      : s.mipFilter == hlsl::Filter::Point
                          ? (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                          : (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    s.magFilter >= hlsl::Filter::Linear ? GL_LINEAR : GL_NEAREST);
}

} // namespace

bool Painter::DrawShaded(int32_t shader, const uint8_t* uniforms, const Snapshot& device,
                         const d3d_standin::PaintDraw& draw, float viewportWidth, float viewportHeight)
{
    Gl::Shader& s = gl_->shaders[static_cast<size_t>(shader)];
    const hlsl::Program& p = *s.program;
    if (!s.linked) {
        s.linked = true;
        std::string log;
        s.id = LinkProgram(p, &log);
        if (!s.id) {
            ShaderFailed(p.vertexGlsl.empty() ? log : "OpenGL refuses the shaders: " + log);
            return false;
        }
        for (const hlsl::Uniform& u : p.uniforms)
            s.uniformAt.push_back(glGetUniformLocation(s.id, u.glslName.c_str()));
        for (const hlsl::Sampler& sampler : p.samplers)
            s.samplerAt.push_back(glGetUniformLocation(s.id, sampler.glslName.c_str()));
        s.halfPixelAt = glGetUniformLocation(s.id, hlsl::kHalfPixelUniform);
        s.mirrorAt = glGetUniformLocation(s.id, hlsl::kMirrorUniform);
    }
    if (!s.id)
        return false;
    glUseProgram(s.id);
    const auto* values = reinterpret_cast<const float*>(uniforms);
    for (size_t u = 0; u < p.uniforms.size(); ++u) {
        if (s.uniformAt[u] >= 0)
            SetUniform(s.uniformAt[u], p.uniforms[u], values);
        values += s.uniformFloats[u];
    }
    // The same mirror and half-pixel shift as the fixed-function draws.
    glUniform2f(s.halfPixelAt, 1.0f / viewportWidth, -1.0f / viewportHeight);
    glUniform1f(s.mirrorAt, 1.0f);
    for (size_t k = 0; k < p.samplers.size(); ++k) {
        const hlsl::Sampler& sampler = p.samplers[k];
        if (sampler.unit < 0 || sampler.unit >= 8)
            continue;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(sampler.unit));
        const unsigned id = TextureOf(device.textures[static_cast<size_t>(sampler.unit)]);
        glBindTexture(GL_TEXTURE_2D, id ? id : gl_->white);
        if (id)
            SamplerStates(sampler, device);
        glUniform1i(s.samplerAt[k], sampler.unit);
    }
    glActiveTexture(GL_TEXTURE0);

    // Vertex inputs straight from the vertices, by semantic.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    for (unsigned t = 0; t < 8; ++t) {
        glClientActiveTexture(GL_TEXTURE0 + t);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    const Layout layout = LayoutOf(draw.fvf);
    const auto stride = static_cast<GLsizei>(draw.stride);
    for (const hlsl::VertexInput& in : p.inputs) {
        const auto at = static_cast<GLuint>(in.location);
        int offset = -1, size = 0;
        bool colour = false;
        if ((in.semantic == "POSITION" || in.semantic == "POSITIONT") && in.index == 0) {
            offset = 0, size = layout.positionSize;
        } else if (in.semantic == "NORMAL" && in.index == 0 && layout.normal >= 0) {
            offset = layout.normal, size = 3;
        } else if (in.semantic == "COLOR" && (in.index == 0 || in.index == 1)) {
            colour = true;
            offset = in.index == 0 ? layout.diffuse : layout.specular;
        } else if (in.semantic == "TEXCOORD" && in.index < layout.texCount) {
            offset = layout.tex[in.index], size = layout.texSize[in.index];
        }
        if (offset < 0) {
            // Absent from the vertices: a colour reads white, the rest 0.
            glDisableVertexAttribArray(at);
            if (colour)
                glVertexAttrib4f(at, 1, 1, 1, 1);
            else
                glVertexAttrib4f(at, 0, 0, 0, 1);
            continue;
        }
        glEnableVertexAttribArray(at);
        if (colour)
            glVertexAttribPointer(at, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, draw.vertices + offset);
        else
            glVertexAttribPointer(at, size, GL_FLOAT, GL_FALSE, stride, draw.vertices + offset);
    }
    // The shader hands over OpenGL's depth range.
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    GLsizei count = 0;
    const GLenum mode = PrimitiveMode(draw.type, draw.primitives, &count);
    glDrawElements(mode, count, GL_UNSIGNED_INT, gl_->indices.data());
    // Each vertex once more as a point, nothing drawn, its clip-space place
    // captured for the object-id pass (read back with the frame's others).
    const size_t floats = size_t{draw.vertexCount} * 4;
    Gl& g = *gl_;
    if (g.capturedFloats + floats > g.capacity) {
        ReadCaptures();
        g.capacity = std::max({g.capacity * 2, floats, size_t{1} << 16});
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, g.captured);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLsizeiptr>(g.capacity * sizeof(float)),
                     nullptr, GL_STREAM_READ);
    }
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, g.captured,
                      static_cast<GLintptr>(g.capturedFloats * sizeof(float)),
                      static_cast<GLsizeiptr>(floats * sizeof(float)));
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(draw.vertexCount));
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    g.pending.push_back({presentedDraws_.size(), g.capturedFloats, draw.vertexCount});
    g.capturedFloats += floats;
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    for (const hlsl::VertexInput& in : p.inputs)
        glDisableVertexAttribArray(static_cast<GLuint>(in.location));
    glUseProgram(0);
    ++shadedDraws_;
    return true;
}

void Painter::ReadCaptures()
{
    Gl& g = *gl_;
    if (!g.pending.empty()) {
        std::vector<float> all(g.capturedFloats);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, g.captured);
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0,
                           static_cast<GLsizeiptr>(all.size() * sizeof(float)), all.data());
        for (const Gl::Capture& c : g.pending) {
            std::vector<float>& clip = presentedDraws_[c.draw].clip;
            clip.assign(all.begin() + static_cast<ptrdiff_t>(c.offset),
                        all.begin() + static_cast<ptrdiff_t>(c.offset + c.vertices * 4));
            // Depth back in the range the object-id pass draws with.
            for (size_t i = 0; i < c.vertices; ++i)
                clip[i * 4 + 2] = (clip[i * 4 + 2] + clip[i * 4 + 3]) * 0.5f;
        }
    }
    g.pending.clear();
    g.capturedFloats = 0;
}

std::vector<uint64_t> Painter::CountIds(const std::function<uint32_t(const KeptDraw&, uint32_t vertex)>& idOf,
                                        size_t ids)
{
    std::vector<uint64_t> counts(ids, 0);
    GLuint fbo = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, width_, height_);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_SUM);
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (unsigned s = 1; s < 8; ++s) {
        glActiveTexture(GL_TEXTURE0 + s);
        glDisable(GL_TEXTURE_2D);
        glClientActiveTexture(GL_TEXTURE0 + s);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    std::vector<uint8_t> idColours;
    for (const KeptDraw& k : presentedDraws_) {
        if (k.triangles.empty())
            continue;
        idColours.resize(size_t{k.vertexCount} * 4);
        bool any = false;
        for (uint32_t v = 0; v < k.vertexCount; ++v) {
            const uint32_t id = idOf(k, v);
            any = any || id != 0;
            idColours[size_t{v} * 4] = static_cast<uint8_t>(id);
            idColours[size_t{v} * 4 + 1] = static_cast<uint8_t>(id >> 8);
            idColours[size_t{v} * 4 + 2] = static_cast<uint8_t>(id >> 16);
            idColours[size_t{v} * 4 + 3] = 255;
        }
        // A see-through draw of no object hides nothing.
        if (k.blended && !any)
            continue;
        glViewport(k.viewport[0], k.viewport[1], k.viewport[2], k.viewport[3]);
        glDepthRange(k.minZ, k.maxZ);
        if (k.depthTest) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(Comparison(k.depthFunc));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(k.depthWrite ? GL_TRUE : GL_FALSE);
        if (k.cull == D3DCULL_CW || k.cull == D3DCULL_CCW) {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(k.cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        if (k.alphaTest && k.alphaTexture) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(Comparison(k.alphaFunc), static_cast<float>(k.alphaRef & 0xFF) / 255.0f);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, k.alphaTexture);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PRIMARY_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
            glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1);
            glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, k.uv.data());
        } else {
            glDisable(GL_ALPHA_TEST);
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, k.clip.data());
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, idColours.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(k.triangles.size()), GL_UNSIGNED_INT,
                       k.triangles.data());
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t id = pixels[i] | uint32_t{pixels[i + 1]} << 8 | uint32_t{pixels[i + 2]} << 16;
        if (id != 0 && id < ids)
            ++counts[id];
    }
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    return counts;
}

} // namespace raster
