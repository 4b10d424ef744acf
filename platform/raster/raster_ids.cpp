// The object-id pass: the draws of the last painted frame kept with their
// corners in clip space, drawn again with an id colour per vertex and the
// visible pixels of each id counted.
#include "raster_gl.h"

namespace raster {

void Painter::KeepDraw(const Snapshot& device, const d3d_standin::PaintDraw& draw, unsigned mode,
                       const D3DMATRIX* whole, bool rhw, const int viewport[4])
{
    Gl& g = *gl_;
    KeptDraw& k = NextKeptDraw();
    k.buffer = draw.buffer;
    k.firstVertex = draw.firstVertex;
    k.vertexCount = draw.vertexCount;
    k.uv.assign(g.texcoords[0].begin(), g.texcoords[0].end());
    // A shaded draw's corners are where its vertex shader put them,
    // captured when the object-id pass needs them.
    k.clip.clear();
    if (whole) {
        k.clip.resize(size_t{draw.vertexCount} * 4);
        for (size_t i = 0; i < draw.vertexCount; ++i)
            Transform(&g.positions[i * 4], *whole, &k.clip[i * 4]);
    }
    const size_t count = g.indices.size();
    k.triangles.clear();
    if (mode == GL_TRIANGLES) {
        k.triangles.assign(g.indices.begin(), g.indices.end());
    } else if (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) {
        k.triangles.reserve(count > 2 ? (count - 2) * 3 : 0);
        for (size_t i = 2; i < count; ++i) {
            const uint32_t a = mode == GL_TRIANGLE_FAN ? g.indices[0] : g.indices[i - 2];
            const uint32_t b = g.indices[i - 1], c = g.indices[i];
            // Every other triangle of a strip turns the other way.
            if (mode == GL_TRIANGLE_STRIP && (i & 1))
                k.triangles.insert(k.triangles.end(), {b, a, c});
            else
                k.triangles.insert(k.triangles.end(), {a, b, c});
        }
    }
    std::copy(viewport, viewport + 4, k.viewport);
    k.minZ = rhw ? 0 : device.viewport.MinZ;
    k.maxZ = rhw ? 1 : device.viewport.MaxZ;
    k.depthTest = device.StateRender(D3DRS_ZENABLE) != D3DZB_FALSE;
    k.depthWrite = device.StateRender(D3DRS_ZWRITEENABLE) != 0;
    k.depthFunc = device.StateRender(D3DRS_ZFUNC);
    k.cull = device.StateRender(D3DRS_CULLMODE);
    k.blended = device.StateRender(D3DRS_ALPHABLENDENABLE) != 0;
    k.alphaTest = device.StateRender(D3DRS_ALPHATESTENABLE) != 0;
    k.alphaRef = device.StateRender(D3DRS_ALPHAREF);
    k.alphaFunc = device.StateRender(D3DRS_ALPHAFUNC);
    k.alphaTexture = k.alphaTest ? TextureOf(device.textures[0]) : 0;
}

// The next kept draw of the frame: one of an earlier frame's, its vectors'
// room kept, or a new one.
KeptDraw& Painter::NextKeptDraw()
{
    if (presentedCount_ == presentedDraws_.size())
        presentedDraws_.emplace_back();
    return presentedDraws_[presentedCount_++];
}

namespace {

// The id pass's state for all its draws: flat id colours, nothing lit,
// fogged, blended or textured past stage 0.
void IdPassStates()
{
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
}

// The alpha test of a kept draw: its stage-0 texture's alpha, the colour
// the id's.
void IdAlphaTest(const KeptDraw& k)
{
    if (!k.alphaTest || !k.alphaTexture) {
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        return;
    }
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
}

// The pixels of each id (1 up to the size of counts) in the id picture's
// RGBA bytes. Ids lie in runs along the rows: a run is counted at its end.
void CountRuns(const std::vector<uint8_t>& pixels, std::vector<uint64_t>* counts)
{
    uint32_t run = 0;
    uint64_t length = 0;
    auto end = [&] {
        if (run != 0 && run < counts->size())
            (*counts)[run] += length;
    };
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint32_t id = pixels[i] | uint32_t{pixels[i + 1]} << 8 | uint32_t{pixels[i + 2]} << 16;
        if (id == run) {
            ++length;
            continue;
        }
        end();
        run = id;
        length = 1;
    }
    end();
}

} // namespace

void KeptDrawStates(const KeptDraw& k)
{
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
    IdAlphaTest(k);
}

std::vector<uint64_t> Painter::CountIds(const IdOf& idOf, size_t ids)
{
    std::vector<uint64_t> counts(ids, 0);
    gl_->FixedFunction();
    CaptureShadedCorners(idOf);
    gl_->FixedFunction();
    BindIdTarget();
    glViewport(0, 0, width_, height_);
    IdPassStates();
    std::vector<uint8_t>& idColours = gl_->idColours;
    // Until the first draw of an object, every pixel holds id 0.
    bool objectDrawn = false;
    for (const KeptDraw& k : PresentedDraws()) {
        if (k.triangles.empty() || k.clip.empty())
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
        // A see-through draw of no object hides nothing; nor does one that
        // leaves the depth as it was before any object is drawn: it paints
        // id 0 over id 0.
        if (!any && (k.blended || (!objectDrawn && !(k.depthTest && k.depthWrite))))
            continue;
        objectDrawn = objectDrawn || any;
        KeptDrawStates(k);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, k.clip.data());
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, idColours.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(k.triangles.size()), GL_UNSIGNED_INT,
                       k.triangles.data());
    }
    std::vector<uint8_t>& pixels = gl_->idPixels;
    pixels.resize(static_cast<size_t>(width_) * height_ * 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    CountRuns(pixels, &counts);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    return counts;
}

} // namespace raster
