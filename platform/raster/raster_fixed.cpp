// The fixed-function mapping: the device's render, stage and sampler states,
// transforms and lights on OpenGL's fixed-function pipeline, and the
// vertices of a flexible vertex format as its arrays.
#include "raster_gl.h"

#include <algorithm>
#include <cmath>

namespace raster {

// Multiplies the row vector in by m, so each output column c takes in[r] * m[r][c] summed over the
// rows. With m a translation whose last row is (5, 0, 0, 1), the point (1, 2, 3, 1) becomes (6, 2,
// 3, 1).
void Transform(const float in[4], const D3DMATRIX& m, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}

// Returns a times b with row vectors on the left, so a point sent through Transform with a and
// then with b lands where one Transform with Multiply(a, b) puts it.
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

namespace {

// Indexes the table by the device's blend value. Slot 0 and any value past the end give GL_ONE.
// For example, 5 gives GL_SRC_ALPHA and 6 gives GL_ONE_MINUS_SRC_ALPHA.
GLenum BlendFactor(DWORD d3d)
{
    static constexpr GLenum kFactors[] = {GL_ONE,
                                          GL_ZERO,
                                          GL_ONE,
                                          GL_SRC_COLOR,
                                          GL_ONE_MINUS_SRC_COLOR,
                                          GL_SRC_ALPHA,
                                          GL_ONE_MINUS_SRC_ALPHA,
                                          GL_DST_ALPHA,
                                          GL_ONE_MINUS_DST_ALPHA,
                                          GL_DST_COLOR,
                                          GL_ONE_MINUS_DST_COLOR,
                                          GL_SRC_ALPHA_SATURATE};
    return d3d < std::size(kFactors) ? kFactors[d3d] : GL_ONE;
}

GLenum BlendOp(DWORD d3d)
{
    // Only 2 to 5 pick another equation; 1, 0 and every other value add.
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

GLint Address(DWORD d3d)
{
    // Wrap mode and any unlisted address mode repeat.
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

// One combiner input: where it reads from and which part of that colour it takes.
struct Arg {
    GLenum source, operand;
};

// The low four bits pick the source, bit 0x10 complements it and bit 0x20 makes a colour input
// read alpha. On stage 0 there is no earlier stage, so the current colour is the vertex colour. An
// alpha half always reads alpha, complemented or not.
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

// GL's combiner mode and scale for a stage operation, and the third
// argument of the blending ones (its source; 0 for none).
struct Operation {
    // The defaults modulate at scale 1 with no third input; unlisted operations get these.
    GLint mode = GL_MODULATE;
    float scale = 1;
    GLenum third = 0;
};

// The select operations all replace; Combine decides which argument goes into slot 0. The blend
// operations interpolate, weighted by the alpha of their third source. The alpha half of
// DOTPRODUCT3 modulates because GL takes its dot modes only for the colour half.
Operation OperationOf(DWORD op, bool alpha, bool firstStage)
{
    switch (op) {
    case D3DTOP_DISABLE: // alpha only: the stage passes the alpha on
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
        return {GL_REPLACE};
    case D3DTOP_MODULATE2X:
        return {GL_MODULATE, 2};
    case 6: // MODULATE4X
        return {GL_MODULATE, 4};
    case D3DTOP_ADD:
    case 11: // ADDSMOOTH, taken as ADD
        return {GL_ADD};
    case 8: // ADDSIGNED
        return {GL_ADD_SIGNED};
    case 9: // ADDSIGNED2X
        return {GL_ADD_SIGNED, 2};
    case 10: // SUBTRACT
        return {GL_SUBTRACT};
    case 12: // BLENDDIFFUSEALPHA
        return {GL_INTERPOLATE, 1, GL_PRIMARY_COLOR};
    case 13: // BLENDTEXTUREALPHA
        return {GL_INTERPOLATE, 1, GL_TEXTURE};
    case 14: // BLENDFACTORALPHA
        return {GL_INTERPOLATE, 1, GL_CONSTANT};
    case 16: // BLENDCURRENTALPHA
        return {GL_INTERPOLATE, 1, firstStage ? GLenum{GL_PRIMARY_COLOR} : GLenum{GL_PREVIOUS}};
    case 24: // DOTPRODUCT3
        return {alpha ? GL_MODULATE : GL_DOT3_RGBA};
    default:
        return {};
    }
}

// One half (colour or alpha) of a stage's operation on GL's combiner.
void Combine(DWORD op, DWORD arg1, DWORD arg2, bool alpha, bool firstStage)
{
    // The source and operand names differ between the colour and alpha halves; these pick the
    // half's three slots.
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
    const Operation o = OperationOf(op, alpha, firstStage);
    // Replace reads slot 0 only, so each select or pass-through puts its one argument there.
    // DISABLE passes the current value on, which on stage 0 is the vertex colour.
    if (op == D3DTOP_DISABLE)
        set(0, ArgOf(D3DTA_CURRENT, alpha, firstStage));
    else if (op == D3DTOP_SELECTARG2)
        set(0, a2);
    else if (op == D3DTOP_SELECTARG1)
        set(0, a1);
    else
        set(0, a1), set(1, a2);
    // Interpolate yields slot0 * slot2 + slot1 * (1 - slot2) from the alpha of the third source.
    // With a texture alpha of 0.25 that is 0.25 * arg1 + 0.75 * arg2.
    if (o.third)
        set(2, {o.third, GL_SRC_ALPHA});
    glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, o.mode);
    // The scale multiplies the result, and GL clamps it. With MODULATE2X, 0.6 * 0.7 = 0.42 becomes
    // 0.84, while 0.8 * 0.9 = 0.72 gives 1.0.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, o.scale);
}

// Depth, culling, blending, alpha test, colour mask, shading and fill.
void RenderStates(const Snapshot& device, bool cullNothing)
{
    auto rs = [&](D3DRENDERSTATETYPE s) { return device.StateRender(s); };
    // Any value other than false turns the depth test on.
    if (rs(D3DRS_ZENABLE) != D3DZB_FALSE) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(Comparison(rs(D3DRS_ZFUNC)));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // Depth writes follow their own state, even when the test is off.
    glDepthMask(rs(D3DRS_ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
    // Culling (see raster_painter.cpp for the winding).
    const DWORD cull = cullNothing ? D3DCULL_NONE : rs(D3DRS_CULLMODE);
    // With counter-clockwise as GL's front, the device's CCW mode culls GL's back faces and CW
    // culls its front ones.
    if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (rs(D3DRS_ALPHABLENDENABLE)) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(rs(D3DRS_SRCBLEND)), BlendFactor(rs(D3DRS_DESTBLEND)));
        glBlendEquation(BlendOp(rs(D3DRS_BLENDOP)));
    } else {
        glDisable(GL_BLEND);
    }
    if (rs(D3DRS_ALPHATESTENABLE)) {
        glEnable(GL_ALPHA_TEST);
        // Only the low byte of the reference counts, scaled to 0..1. A reference of 128 tests
        // against 128/255, about 0.502.
        glAlphaFunc(Comparison(rs(D3DRS_ALPHAFUNC)), static_cast<float>(rs(D3DRS_ALPHAREF) & 0xFF) / 255.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    const DWORD mask = rs(D3DRS_COLORWRITEENABLE);
    // Bits 1, 2, 4 and 8 of the mask enable red, green, blue and alpha.
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);
    // A shade mode of 1 is flat; every other value shades smoothly.
    glShadeModel(rs(D3DRS_SHADEMODE) == 1 ? GL_FLAT : GL_SMOOTH);
    const DWORD fill = rs(D3DRS_FILLMODE);
    // A fill mode of 1 draws points, 2 draws lines, and anything else fills.
    glPolygonMode(GL_FRONT_AND_BACK, fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL);
}

// Fog: the vertex or table mode's curve over the distance in view space;
// pre-transformed vertices carry no distance.
void FogStates(const Snapshot& device, bool pretransformed)
{
    auto rs = [&](D3DRENDERSTATETYPE s) { return device.StateRender(s); };
    // A table mode other than none wins over the vertex mode.
    const DWORD fogMode =
        rs(D3DRS_FOGTABLEMODE) != D3DFOG_NONE ? rs(D3DRS_FOGTABLEMODE) : rs(D3DRS_FOGVERTEXMODE);
    // Fog also needs a curve other than none and vertices that are not pre-transformed.
    if (rs(D3DRS_FOGENABLE) && fogMode != D3DFOG_NONE && !pretransformed) {
        glEnable(GL_FOG);
        float c[4];
        Colour(rs(D3DRS_FOGCOLOR), c);
        glFogfv(GL_FOG_COLOR, c);
        // EXP and EXP2 map to GL's modes; every other mode is linear.
        glFogi(GL_FOG_MODE, fogMode == D3DFOG_EXP ? GL_EXP : fogMode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
        glFogf(GL_FOG_START, FloatOf(rs(D3DRS_FOGSTART)));
        glFogf(GL_FOG_END, FloatOf(rs(D3DRS_FOGEND)));
        glFogf(GL_FOG_DENSITY, FloatOf(rs(D3DRS_FOGDENSITY)));
    } else {
        glDisable(GL_FOG);
    }
}

// Enables the GL light and sets its colours, position and cone from the device light. Lighting
// calls this while the view is the model-view, so GL stores the position in eye space.
void SetLight(GLenum light, const D3DLIGHT9& l)
{
    glEnable(light);
    glLightfv(light, GL_DIFFUSE, &l.Diffuse.r);
    glLightfv(light, GL_SPECULAR, &l.Specular.r);
    glLightfv(light, GL_AMBIENT, &l.Ambient.r);
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
        // GL takes a position with w 0 as the direction towards the light, the reverse of the
        // direction the device light shines.
        const float towards[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
        glLightfv(light, GL_POSITION, towards);
        // A cutoff of 180 makes the light no spot, and constant attenuation 1 keeps a directional
        // light undimmed.
        glLightf(light, GL_SPOT_CUTOFF, 180);
        glLightf(light, GL_CONSTANT_ATTENUATION, 1);
        glLightf(light, GL_LINEAR_ATTENUATION, 0);
        glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
        return;
    }
    const float at[4] = {l.Position.x, l.Position.y, l.Position.z, 1};
    glLightfv(light, GL_POSITION, at);
    glLightf(light, GL_CONSTANT_ATTENUATION, l.Attenuation0);
    glLightf(light, GL_LINEAR_ATTENUATION, l.Attenuation1);
    glLightf(light, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
    if (l.Type == D3DLIGHT_SPOT) {
        glLightfv(light, GL_SPOT_DIRECTION, &l.Direction.x);
        // Phi is the whole outer cone in radians; half of it in degrees is GL's cutoff, limited to
        // GL's 0..90. Phi = 1.0 gives 28.6 degrees.
        glLightf(light, GL_SPOT_CUTOFF, std::clamp(l.Phi * 0.5f * 57.29578f, 0.0f, 90.0f));
        // GL accepts spot exponents only from 0 to 128.
        glLightf(light, GL_SPOT_EXPONENT, std::clamp(l.Falloff, 0.0f, 128.0f));
    } else {
        glLightf(light, GL_SPOT_CUTOFF, 180);
    }
}

// The material, and the vertex colour standing for it where the states say so.
void Material(const Snapshot& device, bool hasDiffuse)
{
    const D3DMATERIAL9& m = device.material;
    const bool specular = device.StateRender(D3DRS_SPECULARENABLE) != 0;
    const float none[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
    // With specular off, the material's specular is black, so lighting adds none.
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular ? &m.Specular.r : none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.Power, 0.0f, 128.0f));
    // The vertex colour stands in for the material only when the device asks for it and the
    // vertices carry a diffuse colour.
    const bool vertexColour = device.StateRender(D3DRS_COLORVERTEX) && hasDiffuse;
    const bool diffuse = vertexColour && device.StateRender(D3DRS_DIFFUSEMATERIALSOURCE) == D3DMCS_COLOR1;
    const bool ambientToo = vertexColour && device.StateRender(D3DRS_AMBIENTMATERIALSOURCE) == D3DMCS_COLOR1;
    if (diffuse || ambientToo) {
        // GL tracks one material property, or ambient and diffuse together, from the current
        // colour.
        glColorMaterial(GL_FRONT_AND_BACK, diffuse && ambientToo ? GL_AMBIENT_AND_DIFFUSE
                                           : diffuse             ? GL_DIFFUSE
                                                                 : GL_AMBIENT);
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glDisable(GL_COLOR_MATERIAL);
    }
}

} // namespace

// Sets the sampling states on the texture bound to GL_TEXTURE_2D of the active unit, so the caller
// binds it first.
void DeviceSampling(const Snapshot& device, DWORD unit, const IDirect3DBaseTexture9& texture)
{
    auto ss = [&](D3DSAMPLERSTATETYPE t) { return device.StateSampler(unit, t); };
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Address(ss(D3DSAMP_ADDRESSU)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Address(ss(D3DSAMP_ADDRESSV)));
    float border[4];
    Colour(ss(D3DSAMP_BORDERCOLOR), border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // Every filter at or above linear, anisotropic included, counts as linear here.
    const bool magLinear = ss(D3DSAMP_MAGFILTER) >= D3DTEXF_LINEAR;
    const bool minLinear = ss(D3DSAMP_MINFILTER) >= D3DTEXF_LINEAR;
    // A texture of one level ignores the mip filter, so GL never looks for levels it lacks.
    const DWORD mip = texture.GetLevelCount() > 1 ? ss(D3DSAMP_MIPFILTER) : DWORD{D3DTEXF_NONE};
    const GLint min = mip == D3DTEXF_NONE ? (minLinear ? GL_LINEAR : GL_NEAREST)
                      : mip == D3DTEXF_POINT
                          ? (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                          : (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    // Anisotropy applies only with an anisotropic min filter, kept to 1..16. A maximum of 0
    // becomes 1.
    const DWORD anisotropy = ss(D3DSAMP_MINFILTER) == D3DTEXF_ANISOTROPIC ? ss(D3DSAMP_MAXANISOTROPY) : 1;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY,
                    static_cast<float>(std::clamp<DWORD>(anisotropy, 1, 16)));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, FloatOf(ss(D3DSAMP_MIPMAPLODBIAS)));
}

// Sets the render and fog states always, and the eight texture stages only when stages is true.
void Painter::ApplyStates(const Snapshot& device, bool pretransformed, bool stages)
{
    RenderStates(device, cullNothing_);
    FogStates(device, pretransformed);
    if (!stages)
        return;
    // The texture stages, up to the first disabled one.
    float factor[4];
    Colour(device.StateRender(D3DRS_TEXTUREFACTOR), factor);
    bool on = true;
    for (unsigned s = 0; s < 8; ++s) {
        glActiveTexture(GL_TEXTURE0 + s);
        // Once a stage's colour operation is DISABLE, on stays false. If stage 3 is disabled,
        // stages 3 to 7 are all off even when stage 4 is set up.
        on = on && device.StateStage(s, D3DTSS_COLOROP) != D3DTOP_DISABLE;
        if (!on) {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        // A stage with no texture samples white.
        const unsigned id = TextureOf(device.textures[s]);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, id ? id : gl_->white);
        if (id)
            DeviceSampling(device, s, *device.textures[s]);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // The texture factor is every stage's constant colour, which both the TFACTOR arguments
        // and BLENDFACTORALPHA read.
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        Combine(device.StateStage(s, D3DTSS_COLOROP), device.StateStage(s, D3DTSS_COLORARG1),
                device.StateStage(s, D3DTSS_COLORARG2), false, s == 0);
        Combine(device.StateStage(s, D3DTSS_ALPHAOP), device.StateStage(s, D3DTSS_ALPHAARG1),
                device.StateStage(s, D3DTSS_ALPHAARG2), true, s == 0);
    }
    // Later texture calls expect unit 0 to be active.
    glActiveTexture(GL_TEXTURE0);
}

// Unlit draws turn off lighting and colour material, so their vertex colours pass unchanged.
void Painter::Lighting(const Snapshot& device, bool lit, bool hasDiffuse)
{
    if (!lit) {
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        return;
    }
    // Lights are given in world space: set with the view as the model-view.
    glLoadMatrixf(&device.view.m[0][0]);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    float ambient[4];
    Colour(device.StateRender(D3DRS_AMBIENT), ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, device.StateRender(D3DRS_LOCALVIEWER) ? 1 : 0);
    // The specular is kept separate and added after texturing, as the device adds it.
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    GLenum light = GL_LIGHT0;
    for (size_t i = 0; i < device.lightCount; ++i)
        SetLight(light++, device.lights[i]);
    // GL lights that the device does not set are turned off so that no earlier draw's lights
    // remain.
    for (; light < GL_LIGHT0 + 8; ++light)
        glDisable(light);
    Material(device, hasDiffuse);
}

// Unpacks each vertex of the draw into the painter's arrays: four position floats, three normal
// floats, RGBA bytes and, for each of the eight stages, the two coordinates that stage reads.
void Painter::ConvertVertices(const Snapshot& device, const d3d_standin::PaintDraw& draw,
                              const D3DFvfParts& layout)
{
    Gl& g = *gl_;
    const size_t n = draw.vertexCount;
    g.positions.resize(n * 4);
    g.colours.resize(n * 4);
    g.speculars.resize(n * 4);
    if (layout.normal >= 0)
        g.normals.resize(n * 3);
    // Which vertex texture coordinates each stage reads.
    int stageSet[8];
    for (unsigned s = 0; s < 8; ++s) {
        // The low 16 bits choose the coordinate set; the high bits are ignored.
        stageSet[s] = static_cast<int>(device.StateStage(s, D3DTSS_TEXCOORDINDEX) & 0xFFFF);
        g.texcoords[s].resize(n * 2);
    }
    // ARGB words to RGBA bytes; white without a diffuse colour, black
    // without a specular one.
    auto rgba = [](const uint8_t* c, uint8_t* out) {
        // The colour word's bytes lie in memory as blue, green, red, alpha, and they are reordered
        // to RGBA.
        out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = c[3];
    };
    static const uint8_t kWhite[4] = {255, 255, 255, 255}, kBlack[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* v = draw.vertices + i * draw.stride;
        float p[4] = {0, 0, 0, 1};
        // Pre-transformed vertices give x, y, z and rhw; all others give three floats, with w left
        // at 1.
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
            // A set past the vertex's coordinate sets reads (0, 0), and a one-float set leaves v
            // at 0.
            if (set < layout.texCount)
                std::memcpy(uv, v + layout.tex[set], std::min(2, layout.texFloats[set]) * sizeof(float));
            g.texcoords[s][i * 2] = uv[0];
            g.texcoords[s][i * 2 + 1] = uv[1];
        }
    }
}

// Points GL's client arrays at the buffers ConvertVertices filled. Those buffers must stay
// unchanged until the draw is issued.
void Painter::FixedArrays(const Snapshot& device, bool lit, bool hasNormal)
{
    Gl& g = *gl_;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(4, GL_FLOAT, 0, g.positions.data());
    if (hasNormal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, g.normals.data());
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        // Without normals GL uses a zero normal for every vertex.
        glNormal3f(0, 0, 0);
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, g.colours.data());
    // Lit draws get their specular from lighting, so the vertex specular is summed in only for
    // unlit ones.
    if (!lit && device.StateRender(D3DRS_SPECULARENABLE)) {
        glEnable(GL_COLOR_SUM);
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        // Each specular is three components with a stride of 4 bytes, so the RGB of each RGBA
        // entry is read.
        glSecondaryColorPointer(3, GL_UNSIGNED_BYTE, 4, g.speculars.data());
    } else {
        glDisable(GL_COLOR_SUM);
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    }
    // All eight coordinate arrays are on, which is why ConvertVertices fills every stage.
    for (unsigned s = 0; s < 8; ++s) {
        glClientActiveTexture(GL_TEXTURE0 + s);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, g.texcoords[s].data());
    }
    // The client unit is restored to 0 for later array calls.
    glClientActiveTexture(GL_TEXTURE0);
}

} // namespace raster
