// The shader path: an effect pass with both a vertex and a pixel shader is
// drawn by its shaders, compiled to GLSL (hlsl_compiler.h says how they are
// bound). Uniforms take the effect's parameter values as the draw found
// them, matrices row after row as the effect holds them (the shader reads
// them as HLSL's mul(v, M) does); its samplers take the textures their
// sampler_state names, with the states it names, the device's for the rest;
// vertex inputs come from the vertex format by semantic; the pass's and the
// device's render states apply as for any draw. The shader's clip space gets
// the same y mirror and half-pixel shift as fixed-function draws, and its
// depth comes in OpenGL's range. A pass whose shaders do not compile or
// link, or that has only one of them, is named once and drawn
// fixed-function.
#include "raster_gl.h"

#include <algorithm>
#include <cstdio>

namespace raster {
namespace {

// The shader or program id when its status is good; else 0, with its log in
// *log, the object deleted.
GLuint Checked(GLuint id, GLenum status, void (*get)(GLuint, GLenum, GLint*),
               void (*info)(GLuint, GLsizei, GLsizei*, GLchar*), void (*remove)(GLuint), std::string* log)
{
    GLint ok = GL_FALSE;
    get(id, status, &ok);
    if (ok)
        return id;
    char message[1024] = {};
    info(id, sizeof message, nullptr, message);
    *log = message;
    remove(id);
    return 0;
}

GLuint CompileStage(GLenum stage, const std::string& text, std::string* log)
{
    const GLuint id = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(id, 1, &source, nullptr);
    glCompileShader(id);
    return Checked(id, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, glDeleteShader, log);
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
    return Checked(id, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, glDeleteProgram, log);
}

// A vector uniform of whole numbers (integer matrices: no effect parameter
// of the game's is one).
void SetWholeUniform(GLint at, const hlsl::Uniform& u, const float* v, GLsizei count)
{
    if (u.rows > 1)
        return;
    const size_t n = static_cast<size_t>(u.cols * count);
    if (u.type == hlsl::ScalarType::Uint) {
        // A bool the shader holds as uint (glslang's form of a bool parameter).
        std::vector<GLuint> uints(n);
        for (size_t i = 0; i < n; ++i)
            uints[i] = v[i] < 0.0f ? 0u : static_cast<GLuint>(v[i]);
        static constexpr void (*kSet[4])(GLint, GLsizei, const GLuint*) = {glUniform1uiv, glUniform2uiv,
                                                                           glUniform3uiv, glUniform4uiv};
        return kSet[std::clamp(u.cols, 1, 4) - 1](at, count, uints.data());
    }
    std::vector<GLint> ints(n);
    for (size_t i = 0; i < n; ++i)
        ints[i] = u.type == hlsl::ScalarType::Bool ? (v[i] != 0.0f) : static_cast<GLint>(v[i]);
    static constexpr void (*kSet[4])(GLint, GLsizei, const GLint*) = {glUniform1iv, glUniform2iv,
                                                                      glUniform3iv, glUniform4iv};
    kSet[std::clamp(u.cols, 1, 4) - 1](at, count, ints.data());
}

// count: the elements of an array the program reads (1 for a single value).
void SetUniform(GLint at, const hlsl::Uniform& u, const float* v, GLsizei count)
{
    if (u.type != hlsl::ScalarType::Float)
        return SetWholeUniform(at, u, v, count);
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

DWORD FilterOf(hlsl::Filter f)
{
    return static_cast<DWORD>(f); // None, Point, Linear, Anisotropic as D3DTEXF_*
}

// The sampler_state's own states over the device's sampler states of the
// unit (as the pass or the program set them): what it does not name is the
// device's, as Direct3D has it.
void SamplerStates(const hlsl::Sampler& s, const Snapshot& device, const IDirect3DBaseTexture9& texture)
{
    const auto unit = static_cast<DWORD>(s.unit);
    Snapshot states;
    states.sampler[unit] = device.sampler[unit];
    auto& own = states.sampler[unit];
    if (s.addressUGiven)
        own[D3DSAMP_ADDRESSU] = 0;
    if (s.addressVGiven)
        own[D3DSAMP_ADDRESSV] = 0;
    if (s.borderColorGiven)
        own[D3DSAMP_BORDERCOLOR] = s.borderColor;
    if (s.minFilterGiven)
        own[D3DSAMP_MINFILTER] = FilterOf(s.minFilter);
    if (s.magFilterGiven)
        own[D3DSAMP_MAGFILTER] = FilterOf(s.magFilter);
    if (s.mipFilterGiven)
        own[D3DSAMP_MIPFILTER] = FilterOf(s.mipFilter);
    if (s.maxAnisotropyGiven)
        own[D3DSAMP_MAXANISOTROPY] = static_cast<DWORD>(s.maxAnisotropy);
    DeviceSampling(states, unit, texture);
    // Addressing beyond the device's (mirror once) is set as named.
    if (s.addressUGiven)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap(s.addressU));
    if (s.addressVGiven)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap(s.addressV));
}

// The size of each active uniform of a program, by name (an array's
// without its "[0]"): for an array, one past the last element it reads.
std::map<std::string, GLint> ReadSizes(GLuint program)
{
    std::map<std::string, GLint> sizes;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        std::string n(name, static_cast<size_t>(std::max(0, length)));
        if (n.ends_with("[0]"))
            n.resize(n.size() - 3);
        sizes[n] = size;
    }
    return sizes;
}

// Every fixed-function array off: the shader reads its inputs by location.
void FixedArraysOff()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    for (unsigned t = 0; t < 8; ++t) {
        glClientActiveTexture(GL_TEXTURE0 + t);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
}

// Vertex inputs straight from the vertices, by semantic.
void VertexInputs(const hlsl::Program& p, const d3d_standin::PaintDraw& draw)
{
    const D3DFvfParts layout = D3DFvfLayout(draw.fvf);
    const auto stride = static_cast<GLsizei>(draw.stride);
    for (const hlsl::VertexInput& in : p.inputs) {
        const auto at = static_cast<GLuint>(in.location);
        int offset = -1, size = 0;
        bool colour = false;
        if ((in.semantic == "POSITION" || in.semantic == "POSITIONT") && in.index == 0) {
            offset = 0, size = layout.rhw ? 4 : 3;
        } else if (in.semantic == "NORMAL" && in.index == 0 && layout.normal >= 0) {
            offset = layout.normal, size = 3;
        } else if (in.semantic == "COLOR" && (in.index == 0 || in.index == 1)) {
            colour = true;
            offset = in.index == 0 ? layout.diffuse : layout.specular;
        } else if (in.semantic == "TEXCOORD" && in.index < layout.texCount) {
            offset = layout.tex[in.index], size = layout.texFloats[in.index];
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
}

} // namespace

void Painter::ShaderFailed(const std::string& effect, const std::string& reason, int line)
{
    d3d_standin::ShaderFailure f{effect, reason, line, "effect '" + effect + "'"};
    if (line > 0)
        f.text += " line " + std::to_string(line);
    f.text += ": " + reason;
    const bool named = std::any_of(shaderFailures_.begin(), shaderFailures_.end(),
                                   [&](const d3d_standin::ShaderFailure& g) { return g.text == f.text; });
    if (named)
        return;
    std::fprintf(stderr, "painter: %s; the pass is drawn without its shaders\n", f.text.c_str());
    shaderFailures_.push_back(std::move(f));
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
    d3d_standin::ShaderEntry vs, ps;
    effect.PassShaders(pass, &vs, &ps);
    // Effects are named by their file, or by their number in the run.
    const std::string name =
        effect.SourceName().empty() ? "#" + std::to_string(effect.Serial()) : effect.SourceName();
    const std::string where = "technique " + std::to_string(technique) + ", pass " + std::to_string(pass);
    const int line = effect.PassLine(pass);
    if (vs.function.empty() != ps.function.empty()) {
        ShaderFailed(name,
                     where + ": a pass with only a " + (vs.function.empty() ? "pixel" : "vertex") + " shader",
                     line);
    } else if (!vs.function.empty()) {
        Gl::Shader shader;
        shader.program = hlsl::CompilePass(name, effect.Shaders(), vs, ps);
        shader.effect = name;
        shader.pass = where;
        shader.passLine = line;
        const hlsl::Sampler* beyond = nullptr;
        for (const hlsl::Sampler& sampler : shader.program->samplers)
            if (sampler.unit < 0 || sampler.unit >= 8)
                beyond = &sampler;
        if (!shader.program->ok) {
            ShaderFailed(name, shader.program->reason, shader.program->errorLine);
        } else if (beyond) {
            ShaderFailed(name,
                         where + ": sampler '" + beyond->effectName + "' is in unit " +
                             std::to_string(beyond->unit) + ", past the device's 8",
                         line);
        } else {
            for (const hlsl::Uniform& u : shader.program->uniforms)
                shader.uniformParameters.push_back(effect.ParameterIndex(u.effectName));
            for (const hlsl::Sampler& sampler : shader.program->samplers)
                shader.samplerTextures.push_back(effect.ParameterIndex(sampler.textureParameter));
            index = static_cast<int32_t>(gl_->shaders.size());
            gl_->shaders.push_back(std::move(shader));
            if (!LinkShader(static_cast<size_t>(index))) {
                gl_->shaders.pop_back();
                index = -1;
            }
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

// The program linked at its first use, with where its uniforms lie; false
// when OpenGL refuses it (named once).
bool Painter::LinkShader(size_t shader)
{
    Gl::Shader& s = gl_->shaders[shader];
    if (!s.linked) {
        s.linked = true;
        const hlsl::Program& p = *s.program;
        std::string log;
        s.id = LinkProgram(p, &log);
        if (!s.id) {
            while (!log.empty() && (log.back() == '\n' || log.back() == ' '))
                log.pop_back();
            ShaderFailed(s.effect, s.pass + ": OpenGL refuses the shaders: " + log, s.passLine);
            return false;
        }
        const std::map<std::string, GLint> read = ReadSizes(s.id);
        for (const hlsl::Uniform& u : p.uniforms) {
            s.uniformAt.push_back(glGetUniformLocation(s.id, u.glslName.c_str()));
            // Of an array, only the elements up to the last the program
            // reads are kept and set.
            const auto found = read.find(u.glslName);
            const int elements = u.elements == 0       ? 0
                                 : found == read.end() ? 0
                                                       : std::min(u.elements, std::max(1, found->second));
            s.uniformElements.push_back(elements);
            s.uniformFloats.push_back(
                static_cast<size_t>(u.rows * u.cols * (u.elements == 0 ? 1 : elements)));
        }
        for (const hlsl::Sampler& sampler : p.samplers)
            s.samplerAt.push_back(glGetUniformLocation(s.id, sampler.glslName.c_str()));
        s.halfPixelAt = glGetUniformLocation(s.id, hlsl::kHalfPixelUniform);
        s.mirrorAt = glGetUniformLocation(s.id, hlsl::kMirrorUniform);
    }
    return s.id != 0;
}

void Painter::BindShaderInputs(size_t shader, const uint8_t* uniforms, const Snapshot& device,
                               float viewportWidth, float viewportHeight)
{
    const Gl::Shader& s = gl_->shaders[shader];
    const hlsl::Program& p = *s.program;
    gl_->UseProgram(s.id);
    const auto* values = reinterpret_cast<const float*>(uniforms);
    for (size_t u = 0; u < p.uniforms.size(); ++u) {
        if (s.uniformAt[u] >= 0)
            SetUniform(s.uniformAt[u], p.uniforms[u], values, std::max(1, s.uniformElements[u]));
        values += s.uniformFloats[u];
    }
    // The same mirror and half-pixel shift as the fixed-function draws.
    glUniform2f(s.halfPixelAt, 1.0f / viewportWidth, -1.0f / viewportHeight);
    glUniform1f(s.mirrorAt, 1.0f);
    for (size_t k = 0; k < p.samplers.size(); ++k) {
        const hlsl::Sampler& sampler = p.samplers[k];
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(sampler.unit));
        const IDirect3DBaseTexture9* texture = device.textures[static_cast<size_t>(sampler.unit)];
        const unsigned id = TextureOf(texture);
        glBindTexture(GL_TEXTURE_2D, id ? id : gl_->white);
        if (id)
            SamplerStates(sampler, device, *texture);
        glUniform1i(s.samplerAt[k], sampler.unit);
    }
    glActiveTexture(GL_TEXTURE0);
}

void Painter::DrawShaded(size_t shader, const uint8_t* uniforms, const Snapshot& device,
                         const d3d_standin::PaintDraw& draw, const Placement& at)
{
    ShaderInputs(shader, uniforms, device, draw, static_cast<float>(at.viewport[2]),
                 static_cast<float>(at.viewport[3]));
    glDrawElements(at.mode, at.count, GL_UNSIGNED_INT, gl_->indices.data());
    ShaderInputsOff(shader);
    ++shadedDraws_;
}

void Painter::KeepShaded(size_t shader, const uint8_t* uniforms, const Snapshot& device,
                         const d3d_standin::PaintDraw& draw, float viewportWidth, float viewportHeight)
{
    gl_->uncaptured.push_back(
        {presentedCount_, shader, uniforms, &device, draw, viewportWidth, viewportHeight});
}

// The program of a linked shader bound with its uniforms, samplers and
// vertex inputs, in place of the fixed-function arrays.
void Painter::ShaderInputs(size_t shader, const uint8_t* uniforms, const Snapshot& device,
                           const d3d_standin::PaintDraw& draw, float viewportWidth, float viewportHeight)
{
    BindShaderInputs(shader, uniforms, device, viewportWidth, viewportHeight);
    FixedArraysOff();
    VertexInputs(*gl_->shaders[shader].program, draw);
    // The shader hands over OpenGL's depth range.
    gl_->ClipDepth(true);
}

// The program's vertex inputs off; it stays in use until a draw needs
// another or none.
void Painter::ShaderInputsOff(size_t shader)
{
    for (const hlsl::VertexInput& in : gl_->shaders[shader].program->inputs)
        glDisableVertexAttribArray(static_cast<GLuint>(in.location));
}

// The corners of the last painted frame's shaded draws that the object-id
// pass draws: those with triangles that hide what lies behind them or carry
// an id. Each is captured once.
void Painter::CaptureShadedCorners(const IdOf& idOf)
{
    auto wanted = [&](const KeptDraw& k) {
        if (k.triangles.empty())
            return false;
        if (!k.blended)
            return true;
        for (uint32_t v = 0; v < k.vertexCount; ++v)
            if (idOf(k, v) != 0)
                return true;
        return false;
    };
    // Those passed over stay for a count with other ids.
    std::vector<Gl::Uncaptured>& all = gl_->uncaptured;
    size_t left = 0;
    for (const Gl::Uncaptured& u : all) {
        if (!wanted(presentedDraws_[u.draw])) {
            all[left++] = u;
            continue;
        }
        ShaderInputs(u.shader, u.uniforms, *u.device, u.vertices, u.viewportWidth, u.viewportHeight);
        CaptureCorners(u.draw, u.vertices.vertexCount);
        ShaderInputsOff(u.shader);
    }
    all.resize(left);
    ReadCaptures();
}

void Painter::CaptureCorners(size_t draw, size_t vertices)
{
    const size_t floats = vertices * 4;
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
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(vertices));
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    g.pending.push_back({draw, g.capturedFloats, vertices});
    g.capturedFloats += floats;
}

void Painter::ReadCaptures()
{
    Gl& g = *gl_;
    if (!g.pending.empty()) {
        std::vector<float>& all = g.captures;
        all.resize(g.capturedFloats);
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

} // namespace raster
