#pragma once
// Pixels for the Direct3D 9 stand-in: a painter that carries out the
// device's draws, clears, copies and presents on OpenGL's fixed-function
// pipeline, or with an effect pass's shaders compiled to GLSL where the pass
// has them, rendered by Mesa's software renderer in a context without a
// display (EGL, surfaceless). Direct3D's conventions hold: depth 0 to 1,
// pixel centres on whole coordinates, row-vector matrices, clockwise front
// faces, the viewport's rows counted from the top.
//
// A painter is attached to a device for the frames whose pictures are
// wanted; the device stays the record keeper either way.
#include "d3d9.h"
#include "d3dx9.h"
#include "raster_canvas.h"
#include "raster_picture.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace raster {

// The device state a draw or clear was made with, as a painter reads it.
struct Snapshot {
    std::array<DWORD, 256> render{};
    std::array<std::array<DWORD, 33>, 8> stage{};
    std::array<std::array<DWORD, 14>, 8> sampler{};
    D3DMATRIX world{}, view{}, projection{};
    D3DVIEWPORT9 viewport{};
    D3DMATERIAL9 material{};
    std::array<D3DLIGHT9, 8> lights{}; // the enabled ones, lightCount of them
    size_t lightCount = 0;
    // Each stage's texture: the effect pass's where it binds one.
    std::array<const IDirect3DBaseTexture9*, 8> textures{};

    void Take(const IDirect3DDevice9& device, const ID3DXEffect* effect);
    DWORD StateRender(D3DRENDERSTATETYPE s) const { return s < render.size() ? render[s] : 0; }
    DWORD StateStage(DWORD s, D3DTEXTURESTAGESTATETYPE t) const { return s < 8 && t < 33 ? stage[s][t] : 0; }
    DWORD StateSampler(DWORD s, D3DSAMPLERSTATETYPE t) const { return s < 8 && t < 14 ? sampler[s][t] : 0; }
};

class Painter final : public Canvas {
  public:
    // A painter with a back buffer of width x height; null with *error when
    // no context can be made (no Mesa on the machine).
    static std::unique_ptr<Painter> Make(int width, int height, std::string* error);
    ~Painter() override;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void Clear(const IDirect3DDevice9& device, DWORD count, const D3DRECT* rects, DWORD flags,
               D3DCOLOR colour, float z) override;
    void Draw(const IDirect3DDevice9& device, const d3d_standin::PaintDraw& draw) override;
    void Copy(const IDirect3DDevice9& device, IDirect3DSurface9* source, const RECT* sourceRect,
              IDirect3DSurface9* dest, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    void Present(const IDirect3DDevice9& device) override;
    void Pass(const ID3DXEffect* effect) override;

    // Frames are taken down as the device makes them and kept (the last
    // two presented) until Paint carries them out, oldest first, or newer
    // ones push them out: a frame is drawn only when it is wanted, with the
    // frame before it where that can show (its copies of the back buffer, or
    // its picture where the next does not clear all of it).
    // With keep, the frames stay held and can be painted again (with other
    // checks set).
    void Paint(bool keep = false) override;
    void PaintForCount() override;
    size_t HeldFrames() const { return held_.size(); }
    // Bytes the held frames keep of their draws (vertices, indices, values).
    size_t HeldBytes() const
    {
        size_t n = 0;
        for (const Frame& f : held_)
            n += f.bytes.size();
        return n;
    }
    // A check of the picture: with it set, nothing is culled (a closed
    // surface wound as the device expects looks the same either way, its
    // back faces hidden by depth).
    void CullNothing(bool on) { cullNothing_ = on; }

    // The back buffer as the last painted Present showed it (empty before one).
    const Picture& Presented() const override { return presented_; }
    // The back buffer now.
    Picture BackBuffer() const;
    // Draws carried out and presents since it was made.
    uint64_t Draws() const { return draws_; }
    uint64_t Presents() const { return presents_; }
    // GL textures held for the device's textures (let go when theirs goes).
    size_t Textures() const;
    // Draws carried out by an effect pass's compiled shaders.
    uint64_t ShadedDraws() const { return shadedDraws_; }
    // Each effect pass whose shaders could not be run, named once with why;
    // such a pass is drawn fixed-function.
    const std::vector<d3d_standin::ShaderFailure>& ShaderFailures() const override { return shaderFailures_; }

    // The draws of the last painted frame, for the object-id pass.
    std::span<const KeptDraw> PresentedDraws() const { return {presentedDraws_.data(), presentedCount_}; }
    // The object-id pass over the last presented frame's draws: each is
    // drawn again with the id idOf gives its triangle (0: not an object, it
    // only hides what lies behind it; a blended draw with id 0 hides
    // nothing), depth, culling, viewport and alpha test as they were; the
    // visible pixels of each id 1..ids-1 are counted.
    std::vector<uint64_t> CountIds(const IdOf& idOf, size_t ids) override;

  private:
    struct Gl;
    // One call taken down: its state is snapshots[state], its bytes lie in
    // the frame's bytes from `bytes`.
    struct Command {
        enum class Kind : uint8_t { Clear, Draw, Copy } kind = Kind::Draw;
        uint32_t state = 0;
        size_t bytes = 0;
        d3d_standin::PaintDraw draw;
        DWORD flags = 0, rects = 0;
        D3DCOLOR colour = 0;
        float z = 0;
        // The effect pass whose shaders draw it (-1: fixed-function), and
        // where the values of its uniforms lie in the frame's bytes.
        int32_t shader = -1;
        size_t uniforms = 0;
        IDirect3DSurface9 *source = nullptr, *dest = nullptr;
        RECT sourceRect{}, destRect{};
        bool wholeSource = true, wholeDest = true;
        D3DTEXTUREFILTERTYPE filter = 0;
    };
    struct Frame {
        std::vector<Command> commands;
        std::vector<Snapshot> snapshots;
        std::vector<uint8_t> bytes;
    };
    Painter(int width, int height, std::unique_ptr<Gl> gl);
    // raster_context.cpp
    void BindIdTarget();
    void ReadBack(Picture* picture) const;
    // raster_painter.cpp
    // Paint, or with picture false PaintForCount.
    void Carry(bool keep, bool picture);
    void Recycle(Frame&& frame);
    bool ShowsThrough(const Frame& frame, const Frame& next) const;
    // raster_texture.cpp
    unsigned TextureOf(const IDirect3DBaseTexture9* texture);
    void ForgetDropped(const IDirect3DDevice9& device);
    void DoCopy(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
    // raster_fixed.cpp
    // The render states, and the texture stages where the draw has them.
    void ApplyStates(const Snapshot& device, bool pretransformed, bool stages);
    void Lighting(const Snapshot& device, bool lit, bool hasDiffuse);
    void ConvertVertices(const Snapshot& device, const d3d_standin::PaintDraw& draw,
                         const D3DFvfParts& layout);
    void FixedArrays(const Snapshot& device, bool lit, bool hasNormal);
    // raster_painter.cpp
    void DoClear(const Snapshot& device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour,
                 float z);
    void DoDraw(const Snapshot& device, const d3d_standin::PaintDraw& draw, int32_t shader,
                const uint8_t* uniforms);
    void Indices(const d3d_standin::PaintDraw& draw, int count);
    // Where a draw lands: its primitives as GL's, its viewport and its
    // transforms to GL's clip space.
    struct Placement {
        unsigned mode{};
        int count{};
        int viewport[4]{};
        D3DMATRIX projection{}, modelView{};
    };
    // The draw on the back buffer, its vertices and indices converted: by
    // the effect pass's shaders (shader >= 0, linked) or fixed-function.
    void DrawPicture(const Snapshot& device, const d3d_standin::PaintDraw& draw, const D3DFvfParts& layout,
                     int32_t shader, const uint8_t* uniforms, const Placement& at);
    // raster_shader.cpp
    int32_t ShaderOf(const ID3DXEffect& effect);
    void KeepUniforms(const ID3DXEffect& effect, int32_t shader, Snapshot* state);
    // The draw by its pass's linked shaders.
    void DrawShaded(size_t shader, const uint8_t* uniforms, const Snapshot& device,
                    const d3d_standin::PaintDraw& draw, const Placement& at);
    bool LinkShader(size_t shader);
    void BindShaderInputs(size_t shader, const uint8_t* uniforms, const Snapshot& device, float viewportWidth,
                          float viewportHeight);
    void ShaderInputs(size_t shader, const uint8_t* uniforms, const Snapshot& device,
                      const d3d_standin::PaintDraw& draw, float viewportWidth, float viewportHeight);
    void ShaderInputsOff(size_t shader);
    // A shaded draw of the frame under way, whose corners the object-id pass
    // captures when it needs them.
    void KeepShaded(size_t shader, const uint8_t* uniforms, const Snapshot& device,
                    const d3d_standin::PaintDraw& draw, float viewportWidth, float viewportHeight);
    void CaptureShadedCorners(const IdOf& idOf);
    void CaptureCorners(size_t draw, size_t vertices);
    void ReadCaptures();
    void ShaderFailed(const std::string& effect, const std::string& reason, int line);
    // raster_ids.cpp
    void KeepDraw(const Snapshot& device, const d3d_standin::PaintDraw& draw, unsigned mode,
                  const D3DMATRIX* whole, bool rhw, const int viewport[4]);
    KeptDraw& NextKeptDraw();

    int width_, height_;
    std::unique_ptr<Gl> gl_;
    const ID3DXEffect* effect_ = nullptr;
    Frame taking_;
    bool cullNothing_ = false;
    bool picture_ = true;      // false while a frame is carried out for a count alone
    std::vector<Frame> held_;  // oldest first
    std::vector<Frame> spare_; // painted, their buffers kept for new frames
    Frame lastPainted_;        // kept for the object-id pass of its draws
    // The last painted frame's draws are the first presentedCount_; the
    // others are kept with their room for the next frame's.
    std::vector<KeptDraw> presentedDraws_;
    size_t presentedCount_ = 0;
    Picture presented_;
    uint64_t draws_ = 0, presents_ = 0, shadedDraws_ = 0;
    std::vector<d3d_standin::ShaderFailure> shaderFailures_;
};

} // namespace raster
