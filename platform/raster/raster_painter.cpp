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
// The painter's parts: raster_context.cpp (the EGL context, the back
// buffer, pictures), raster_texture.cpp (texture upload), raster_fixed.cpp
// (the fixed-function mapping), raster_shader.cpp (effect passes drawn by
// their shaders), raster_ids.cpp (the object-id pass); here the frames are
// taken down and carried out.
#include "raster_gl.h"

#include <algorithm>

namespace raster {

void Snapshot::Take(const IDirect3DDevice9& device, const ID3DXEffect* effect)
{
    render = device.StateRenders();
    stage = device.StateStages();
    std::copy_n(device.StateSamplers().begin(), sampler.size(), sampler.begin());
    if (effect)
        effect->PassTextures(textures);
    else
        textures.fill(nullptr);
    for (DWORD s = 0; s < textures.size(); ++s)
        if (!textures[s])
            textures[s] = device.StateTexture(s);
    world = device.StateTransform(D3DTS_WORLD);
    view = device.StateTransform(D3DTS_VIEW);
    projection = device.StateTransform(D3DTS_PROJECTION);
    viewport = device.StateViewport();
    material = device.StateMaterial();
    lightCount = 0;
    for (size_t i = 0; i < device.StateLightSlots() && lightCount < lights.size(); ++i)
        if (const D3DLIGHT9* l = device.StateLight(i))
            lights[lightCount++] = *l;
}

void Painter::Present(const IDirect3DDevice9& device)
{
    ForgetDropped(device);
    held_.push_back(std::move(taking_));
    if (held_.size() > 2) {
        Recycle(std::move(held_.front()));
        held_.erase(held_.begin());
    }
    // A frame's buffers are used again, their room kept: a run drawing
    // every frame holds steady memory.
    taking_ = Frame{};
    if (!spare_.empty()) {
        taking_ = std::move(spare_.back());
        spare_.pop_back();
    }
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
    if (draw.indices)
        taking_.bytes.insert(taking_.bytes.end(), draw.indices,
                             draw.indices +
                                 size_t{d3d_standin::PrimitiveVertices(draw.type, draw.primitives)} *
                                     draw.indexWidth);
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
    Carry(keep, true);
}

void Painter::PaintForCount()
{
    Carry(false, false);
}

void Painter::Carry(bool keep, bool picture)
{
    std::vector<Frame> frames;
    if (keep)
        frames = held_;
    else
        frames.swap(held_);
    size_t painted = frames.size();
    gl_->FixedFunction();
    picture_ = picture;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        // A count reads the newest frame's draws alone.
        if (i + 1 < frames.size() && (!picture || !ShowsThrough(f, frames[i + 1])))
            continue;
        painted = i;
        presentedCount_ = 0;
        gl_->uncaptured.clear();
        for (const Command& c : f.commands) {
            const uint8_t* bytes = f.bytes.data() + c.bytes;
            if (!picture && c.kind != Command::Kind::Draw)
                continue;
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
        if (picture)
            ReadBack(&presented_);
    }
    gl_->FixedFunction();
    // The last painted frame stays until the next is painted: its shaded
    // draws are captured from it when their ids are counted.
    if (painted < frames.size()) {
        Recycle(std::move(lastPainted_));
        lastPainted_ = std::move(frames[painted]);
    }
    if (!keep)
        for (size_t i = 0; i < frames.size(); ++i)
            if (i != painted)
                Recycle(std::move(frames[i]));
}

// A frame is drawn for the one after it when it copies the back buffer into
// a texture, or when the next does not begin by clearing the whole back
// buffer and its depth: otherwise nothing of it can show.
bool Painter::ShowsThrough(const Frame& frame, const Frame& next) const
{
    const bool copies = std::any_of(frame.commands.begin(), frame.commands.end(),
                                    [](const Command& c) { return c.kind == Command::Kind::Copy; });
    if (copies || next.commands.empty())
        return true;
    const Command& first = next.commands.front();
    if (first.kind != Command::Kind::Clear || first.rects != 0 ||
        (first.flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) != (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER))
        return true;
    const D3DVIEWPORT9& vp = next.snapshots[first.state].viewport;
    return vp.X != 0 || vp.Y != 0 || vp.Width < static_cast<DWORD>(width_) ||
           vp.Height < static_cast<DWORD>(height_);
}

void Painter::Recycle(Frame&& frame)
{
    if (spare_.size() >= 2)
        return;
    frame.commands.clear();
    frame.snapshots.clear();
    frame.bytes.clear();
    spare_.push_back(std::move(frame));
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

namespace {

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

} // namespace

// The vertices each primitive reads, in order, as indices into the draw's
// vertices (the device checked them against the range it read).
void Painter::Indices(const d3d_standin::PaintDraw& draw, int count)
{
    Gl& g = *gl_;
    g.indices.resize(static_cast<size_t>(count));
    const int64_t last = int64_t{draw.vertexCount} - 1;
    for (GLsizei i = 0; i < count; ++i) {
        const auto n = static_cast<UINT>(i);
        const int64_t at =
            draw.indices ? int64_t{d3d_standin::IndexAt(draw.indices, draw.indexWidth, n)} - draw.indexBase
                         : i;
        g.indices[n] = static_cast<uint32_t>(std::clamp<int64_t>(at, 0, last));
    }
}

void Painter::DoDraw(const Snapshot& device, const d3d_standin::PaintDraw& draw, int32_t shader,
                     const uint8_t* uniforms)
{
    const D3DFvfParts layout = D3DFvfLayout(draw.fvf);
    if (layout.size == 0 || layout.size > draw.stride)
        return;
    ConvertVertices(device, draw, layout);
    Placement at;
    at.mode = PrimitiveMode(draw.type, draw.primitives, &at.count);
    Indices(draw, at.count);
    // Where it lands.
    const D3DVIEWPORT9& vp = device.viewport;
    const float vw = static_cast<float>(std::max<DWORD>(1, vp.Width));
    const float vh = static_cast<float>(std::max<DWORD>(1, vp.Height));
    at.viewport[0] = static_cast<int>(vp.X);
    at.viewport[1] = static_cast<int>(vp.Y);
    at.viewport[2] = static_cast<int>(vw);
    at.viewport[3] = static_cast<int>(vh);
    if (layout.rhw) {
        at.projection = ScreenToGl(static_cast<float>(vp.X), static_cast<float>(vp.Y), vw, vh);
        at.modelView = IdentityMatrix();
    } else {
        at.projection = Multiply(device.projection, DeviceToGl(vw, vh));
        at.modelView = Multiply(device.world, device.view);
    }
    // A pass whose shaders run draws with them; its draws need none of the
    // fixed-function lights, texture stages and arrays.
    const bool shaded = shader >= 0 && LinkShader(static_cast<size_t>(shader));
    if (picture_)
        DrawPicture(device, draw, layout, shaded ? shader : -1, uniforms, at);
    if (shaded)
        KeepShaded(static_cast<size_t>(shader), uniforms, device, draw, vw, vh);
    // Kept for the object-id pass: triangles only, their corners in GL's
    // clip space.
    const D3DMATRIX whole = Multiply(at.modelView, at.projection);
    KeepDraw(device, draw, at.mode, shaded ? nullptr : &whole, layout.rhw, at.viewport);
}

void Painter::DrawPicture(const Snapshot& device, const d3d_standin::PaintDraw& draw,
                          const D3DFvfParts& layout, int32_t shader, const uint8_t* uniforms,
                          const Placement& at)
{
    ++draws_;
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    glViewport(at.viewport[0], at.viewport[1], at.viewport[2], at.viewport[3]);
    glDepthRange(layout.rhw ? 0 : device.viewport.MinZ, layout.rhw ? 1 : device.viewport.MaxZ);
    ApplyStates(device, layout.rhw, shader < 0);
    if (shader >= 0) {
        DrawShaded(static_cast<size_t>(shader), uniforms, device, draw, at);
        return;
    }
    gl_->FixedFunction();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&at.projection.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    const bool lit = !layout.rhw && device.StateRender(D3DRS_LIGHTING);
    Lighting(device, lit, layout.diffuse >= 0);
    glLoadMatrixf(&at.modelView.m[0][0]);
    FixedArrays(device, lit, layout.normal >= 0);
    glDrawElements(at.mode, at.count, GL_UNSIGNED_INT, gl_->indices.data());
}

} // namespace raster
