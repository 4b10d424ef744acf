// SPIR-V of each stage to GLSL 330 through SPIRV-Cross, the names and
// conventions the back end relies on, and the cache of compiled passes.
#include "hlsl_compiler.h"
#include "hlsl_bounds.h"
#include "hlsl_source.h"

#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include <pthread.h>

namespace hlsl {
namespace {

constexpr const char* kGlobalBlock = "pd_global";
constexpr const char* kGlobalType = "pd_Global";
constexpr const char* kPositionOut = "pd_position";
constexpr const char* kInputPrefix = "pd_in_";

struct Failure {
    std::string what;
    int line = 0; // of the effect; 0 when not known
};

// "TEXCOORD1" -> ("TEXCOORD", 1); "COLOR" -> ("COLOR", 0); an index has one
// or two digits. glslang hands semantics over in upper case.
std::pair<std::string, int> SplitSemantic(const std::string& semantic)
{
    std::string name = semantic;
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    const std::string tail = name.substr(digits);
    if (tail.empty() || tail.size() > 2)
        return {name, 0};
    name.resize(digits);
    return {name, std::stoi(tail)};
}

// SV_Position is OpenGL's gl_Position already; D3D9's POSITION is a plain
// output to glslang.
bool IsPosition(const std::pair<std::string, int>& s)
{
    return s.first == "POSITION" && s.second == 0;
}

// One stage's SPIR-V on its way to GLSL.
class CrossStage {
  public:
    explicit CrossStage(const std::vector<uint32_t>& spirv)
    {
        if (spvc_context_create(&context_) != SPVC_SUCCESS)
            throw Failure{"SPIRV-Cross could not start"};
        spvc_parsed_ir ir = nullptr;
        Check(spvc_context_parse_spirv(context_, spirv.data(), spirv.size(), &ir));
        Check(spvc_context_create_compiler(context_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                           &compiler_));
        spvc_compiler_options options = nullptr;
        Check(spvc_compiler_create_compiler_options(compiler_, &options));
        Check(spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330));
        Check(spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION,
                                             SPVC_FALSE));
        Check(spvc_compiler_options_set_bool(
            options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE));
        Check(spvc_compiler_install_compiler_options(compiler_, options));
        Check(spvc_compiler_create_shader_resources(compiler_, &resources_));
    }
    ~CrossStage() { spvc_context_destroy(context_); }
    CrossStage(const CrossStage&) = delete;
    CrossStage& operator=(const CrossStage&) = delete;

    std::vector<spvc_reflected_resource> List(spvc_resource_type type)
    {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        Check(spvc_resources_get_resource_list_for_type(resources_, type, &list, &count));
        return {list, list + count};
    }

    std::string Semantic(SpvId id)
    {
        const char* s = spvc_compiler_get_decoration_string(compiler_, id, SpvDecorationHlslSemanticGOOGLE);
        return s ? s : "";
    }
    unsigned Decoration(SpvId id, SpvDecoration d) { return spvc_compiler_get_decoration(compiler_, id, d); }
    void Decorate(SpvId id, SpvDecoration d, unsigned value)
    {
        spvc_compiler_set_decoration(compiler_, id, d, value);
    }
    void Rename(SpvId id, const std::string& name) { spvc_compiler_set_name(compiler_, id, name.c_str()); }
    spvc_type Type(spvc_type_id id) { return spvc_compiler_get_type_handle(compiler_, id); }
    std::string MemberName(spvc_type_id id, unsigned i)
    {
        const char* s = spvc_compiler_get_member_name(compiler_, id, i);
        return s ? s : "";
    }

    std::string Glsl()
    {
        const char* text = nullptr;
        Check(spvc_compiler_compile(compiler_, &text));
        return text;
    }

  private:
    void Check(spvc_result r)
    {
        if (r != SPVC_SUCCESS) {
            const char* e = spvc_context_get_last_error_string(context_);
            throw Failure{std::string("SPIRV-Cross: ") + (e ? e : "failed")};
        }
    }

    spvc_context context_ = nullptr;
    spvc_compiler compiler_ = nullptr;
    spvc_resources resources_ = nullptr;
};

std::string VaryingName(const std::pair<std::string, int>& semantic)
{
    return kVaryingPrefix + semantic.first + std::to_string(semantic.second);
}

// Names both stages' varyings by semantic, lists the uniforms and samplers
// and, for the vertex stage, its inputs.
void Reflect(CrossStage& stage, Stage which, Program* p, bool* writesPosition)
{
    const bool vertex = which == Stage::Vertex;
    for (const auto& r : stage.List(SPVC_RESOURCE_TYPE_STAGE_INPUT)) {
        const auto semantic = SplitSemantic(stage.Semantic(r.id));
        if (semantic.first.empty())
            throw Failure{std::string("the input '") + r.name + "' has no semantic"};
        if (!vertex) {
            stage.Rename(r.id, VaryingName(semantic));
            continue;
        }
        VertexInput in;
        in.semantic = semantic.first;
        in.index = semantic.second;
        in.glslName = kInputPrefix + semantic.first + std::to_string(semantic.second);
        in.location = static_cast<int>(stage.Decoration(r.id, SpvDecorationLocation));
        in.components = static_cast<int>(spvc_type_get_vector_size(stage.Type(r.type_id)));
        stage.Rename(r.id, in.glslName);
        p->inputs.push_back(in);
    }
    if (!vertex) {
        // COLORn is output n, whatever location the compiler chose (it
        // counts out parameters of other functions too).
        for (const auto& r : stage.List(SPVC_RESOURCE_TYPE_STAGE_OUTPUT)) {
            const auto semantic = SplitSemantic(stage.Semantic(r.id));
            if (semantic.first == "COLOR" || semantic.first == "SV_TARGET")
                stage.Decorate(r.id, SpvDecorationLocation, static_cast<unsigned>(semantic.second));
        }
    }
    if (vertex) {
        for (const auto& r : stage.List(SPVC_RESOURCE_TYPE_STAGE_OUTPUT)) {
            const auto semantic = SplitSemantic(stage.Semantic(r.id));
            if (semantic.first.empty())
                throw Failure{std::string("the output '") + r.name + "' has no semantic"};
            if (IsPosition(semantic)) {
                stage.Rename(r.id, kPositionOut);
                *writesPosition = true;
            } else {
                stage.Rename(r.id, VaryingName(semantic));
            }
        }
    }
    for (const auto& r : stage.List(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER)) {
        stage.Rename(r.id, kGlobalBlock);
        stage.Rename(r.base_type_id, kGlobalType);
        const spvc_type block = stage.Type(r.base_type_id);
        const unsigned members = spvc_type_get_num_member_types(block);
        for (unsigned i = 0; i < members; ++i) {
            const spvc_type t = stage.Type(spvc_type_get_member_type(block, i));
            Uniform u;
            u.effectName = stage.MemberName(r.base_type_id, i);
            u.glslName = u.effectName;
            switch (spvc_type_get_basetype(t)) {
            case SPVC_BASETYPE_FP32:
                break;
            case SPVC_BASETYPE_INT32:
                u.type = ScalarType::Int;
                break;
            case SPVC_BASETYPE_UINT32:
                u.type = ScalarType::Uint;
                break;
            case SPVC_BASETYPE_BOOLEAN:
                u.type = ScalarType::Bool;
                break;
            default:
                continue; // a struct or other kind the effect cannot set by value
            }
            // HLSL's R x C matrix is R SPIR-V columns of C components.
            u.rows = static_cast<int>(spvc_type_get_columns(t));
            u.cols = static_cast<int>(spvc_type_get_vector_size(t));
            if (spvc_type_get_num_array_dimensions(t) > 0)
                u.elements = static_cast<int>(spvc_type_get_array_dimension(t, 0));
            const bool known = std::any_of(p->uniforms.begin(), p->uniforms.end(),
                                           [&](const Uniform& v) { return v.effectName == u.effectName; });
            if (!known)
                p->uniforms.push_back(u);
        }
    }
    for (const auto& r : stage.List(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE)) {
        const std::string name = r.name;
        const bool known = std::any_of(p->samplers.begin(), p->samplers.end(),
                                       [&](const Sampler& s) { return s.effectName == name; });
        if (!known) {
            Sampler s;
            s.effectName = name;
            p->samplers.push_back(s);
        }
    }
}

// The effect's parameters come out of SPIRV-Cross as one struct uniform
// holding those the stage reads; each becomes a uniform of its own, so that
// two stages that read different parameters still link.
std::string FlattenGlobals(std::string glsl)
{
    const std::string head = std::string("struct ") + kGlobalType + "\n{\n";
    const size_t begin = glsl.find(head);
    if (begin == std::string::npos)
        return glsl;
    const size_t end = glsl.find("};\n", begin);
    if (end == std::string::npos)
        throw Failure{"SPIRV-Cross gave an unclosed parameter block"};
    std::string members;
    size_t line = begin + head.size();
    while (line < end) {
        size_t next = glsl.find('\n', line);
        std::string text = glsl.substr(line, next - line);
        const size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos)
            members += "uniform " + text.substr(first) + "\n";
        line = next + 1;
    }
    glsl.replace(begin, end + 3 - begin, members);
    const std::string instance = std::string("uniform ") + kGlobalType + " " + kGlobalBlock + ";\n";
    const size_t at = glsl.find(instance);
    if (at == std::string::npos)
        throw Failure{"SPIRV-Cross gave the parameter block another name"};
    glsl.erase(at, instance.size());
    const std::string prefix = std::string(kGlobalBlock) + ".";
    for (size_t p = glsl.find(prefix); p != std::string::npos; p = glsl.find(prefix, p))
        glsl.erase(p, prefix.size());
    return glsl;
}

// The vertex shader ends by placing its POSITION where OpenGL reads it, with
// the half-pixel offset and D3D's depth range turned into OpenGL's.
std::string FinishVertexGlsl(std::string glsl)
{
    const std::string declared = std::string("out vec4 ") + kPositionOut + ";";
    const size_t at = glsl.find(declared);
    if (at == std::string::npos)
        throw Failure{"the vertex shader's POSITION is not a float4"};
    glsl.erase(at, 4); // now a plain global
    const size_t end = glsl.rfind('}');
    if (end == std::string::npos)
        throw Failure{"SPIRV-Cross gave no main function"};
    glsl.insert(end, std::string("    gl_Position = ") + kPositionOut +
                         ";\n    gl_Position.xy += " + kHalfPixelUniform + " * gl_Position.w;\n" +
                         "    gl_Position.y *= 1.0 - 2.0 * " + kMirrorUniform + ";\n" +
                         "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n");
    const size_t version_end = glsl.find('\n');
    glsl.insert(version_end + 1, std::string("uniform vec2 ") + kHalfPixelUniform + ";\nuniform float " +
                                     kMirrorUniform + ";\n");
    return glsl;
}

// The most instructions one run of a shader of the compile target executes
// on the device (the least Direct3D 9 guarantees of each model).
uint32_t ExecutedInstructions(std::string_view target)
{
    const char major = target.size() >= 6 ? target[3] : '3';
    const std::string_view minor = target.size() >= 6 ? target.substr(5) : "0";
    if (target.starts_with("ps_"))
        return major == '1' ? 28u : major == '2' ? (minor == "0" ? 96u : 512u) : 65535u;
    return major == '1' ? 128u : 65535u;
}

constexpr const char* kIterations = "pd_iterations";

std::string_view Trimmed(std::string_view line)
{
    const size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// Every loop of the GLSL (SPIRV-Cross writes each header on a line of its
// own, "{" on the next) counts its iterations, all loops together, and
// leaves once there were more than `bound` in this run of the shader.
std::string BoundLoops(const std::string& glsl, uint32_t bound)
{
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < glsl.size();) {
        const size_t end = std::min(glsl.find('\n', at), glsl.size());
        lines.push_back(std::string_view(glsl).substr(at, end - at));
        at = end + 1;
    }
    std::string out;
    bool declared = false, loops = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = Trimmed(lines[i]);
        if (!declared && !t.empty() && t[0] != '#') {
            out += std::string("int ") + kIterations + " = 0;\n";
            declared = true;
        }
        out.append(lines[i]).append("\n");
        const bool header = t.starts_with("for (") || t.starts_with("while (") || t == "do";
        if (!header)
            continue;
        if (i + 1 >= lines.size() || Trimmed(lines[i + 1]) != "{")
            throw Failure{"SPIRV-Cross wrote a loop without its block on the next line"};
        const std::string indent(lines[i].size() - t.size() + 4, ' ');
        out.append(lines[++i]).append("\n");
        out +=
            indent + "if (++" + kIterations + " > " + std::to_string(bound) + ")\n" + indent + "    break;\n";
        loops = true;
    }
    return loops ? out : glsl;
}

// A "(<line>): what" error as a failure at its line.
Failure AtLine(const std::string& error)
{
    const size_t end = error.find("): ");
    if (!error.starts_with("(") || end == std::string::npos)
        return {error};
    return {error.substr(end + 3), std::atoi(error.c_str() + 1)};
}

// The line of the compiler's first error in the effect, which it names as
// "ERROR: <name>:<line>: ..."; 0 when it names none.
int LogLine(const std::string& log, const std::string& name)
{
    const std::string head = "ERROR: " + name + ":";
    const size_t at = log.find(head);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + head.size());
}

// The function of the effect that holds the line, if any.
const d3d_standin::ShaderFunction* FunctionAt(const d3d_standin::ShaderSource& source, int line)
{
    for (const d3d_standin::ShaderFunction& f : source.functions)
        if (line >= f.firstLine && line <= f.lastLine)
            return &f;
    return nullptr;
}

struct StageCall {
    Stage stage;
    const d3d_standin::ShaderEntry* entry;
};

std::string StageName(const StageCall& s)
{
    return std::string(s.stage == Stage::Vertex ? "vertex shader '" : "pixel shader '") + s.entry->function +
           "'";
}

// One stage compiled into the program. The compiler reads the whole text
// for either stage: an error inside the other stage's function is that
// stage's, one in another function names that function, and one in a
// function that binds compile arguments is at the compile's line.
void CompileStage(const std::string& name, const d3d_standin::ShaderSource& source, const StageCall& call,
                  const StageCall& other, Program* p, std::string* where)
{
    *where = StageName(call);
    std::vector<uint32_t> spirv;
    std::string log;
    if (!HlslToSpirv(name, source.text, call.entry->start, call.stage, &spirv, &log)) {
        int line = LogLine(log, name);
        const d3d_standin::ShaderFunction* in = FunctionAt(source, line);
        if (in && !other.entry->function.empty() && in->name == other.entry->function &&
            in->name != call.entry->function)
            *where = StageName(other);
        else if (in && in->name != call.entry->function)
            *where = "function '" + in->name + "', compiled with the " + StageName(call);
        if (line > source.lines)
            line = call.entry->line;
        throw Failure{log, line};
    }
    CrossStage cross(spirv);
    bool writes_position = false;
    Reflect(cross, call.stage, p, &writes_position);
    const uint32_t bound = ExecutedInstructions(call.entry->target);
    if (call.stage == Stage::Vertex) {
        if (!writes_position)
            throw Failure{"the vertex shader writes no POSITION", call.entry->line};
        p->vertexGlsl = BoundLoops(FinishVertexGlsl(FlattenGlobals(cross.Glsl())), bound);
    } else {
        p->fragmentGlsl = BoundLoops(FlattenGlobals(cross.Glsl()), bound);
    }
}

// Samplers take their states from the effect and their units in the order
// the effect declares them.
void OrderSamplers(const d3d_standin::ShaderSource& source, Program* p)
{
    std::vector<Sampler> ordered;
    for (const d3d_standin::ShaderSampler& declared : source.samplers)
        for (const Sampler& used : p->samplers)
            if (used.effectName == declared.effectName) {
                Sampler s;
                static_cast<d3d_standin::ShaderSampler&>(s) = declared;
                s.glslName = used.effectName;
                s.unit = static_cast<int>(ordered.size());
                ordered.push_back(s);
            }
    if (ordered.size() != p->samplers.size())
        throw Failure{"a sampler the shaders use is not declared by the effect"};
    p->samplers = std::move(ordered);
}

std::shared_ptr<Program> CompileHere(std::string_view effectName, const d3d_standin::ShaderSource& source,
                                     const d3d_standin::ShaderEntry& vertex,
                                     const d3d_standin::ShaderEntry& pixel)
{
    auto p = std::make_shared<Program>();
    const std::string name(effectName);
    std::string where;
    try {
        if (vertex.function.empty() && pixel.function.empty())
            throw Failure{"the pass names no shader function"};
        if (!source.error.empty())
            throw AtLine(source.error);
        const BoundsCheck bounds = CheckExpandedShader(source.text);
        if (!bounds.ok)
            throw AtLine(bounds.error);
        const StageCall vs{Stage::Vertex, &vertex}, ps{Stage::Pixel, &pixel};
        for (const auto& [call, other] : {std::pair{vs, ps}, std::pair{ps, vs}})
            if (!call.entry->function.empty())
                CompileStage(name, source, call, other, p.get(), &where);
        OrderSamplers(source, p.get());
        p->ok = true;
    } catch (const Failure& f) {
        *p = Program{};
        p->reason = (where.empty() ? "" : where + ": ") + f.what;
        while (!p->reason.empty() && (p->reason.back() == '\n' || p->reason.back() == ' '))
            p->reason.pop_back();
        p->errorLine = f.line;
        p->error = "effect '" + name + "'" + (f.line > 0 ? " line " + std::to_string(f.line) : "") + ": " +
                   p->reason;
    }
    return p;
}

// The compile's own stack. The parser and the passes over the tree descend
// once per level of an expression: with the bounds of hlsl_bounds.h a shader
// needs a few megabytes at most (more with the address sanitizer's frames),
// far below this. Only the pages touched are ever used.
constexpr size_t kCompileStack = size_t{256} << 20;

struct CompileCall {
    std::string_view effectName;
    const d3d_standin::ShaderSource& source;
    const d3d_standin::ShaderEntry &vertex, &pixel;
    std::shared_ptr<Program> program;
};

void* CompileOnThread(void* call)
{
    auto* c = static_cast<CompileCall*>(call);
    c->program = CompileHere(c->effectName, c->source, c->vertex, c->pixel);
    return nullptr;
}

} // namespace

std::shared_ptr<Program> CompileUncached(std::string_view effectName, const d3d_standin::ShaderSource& source,
                                         const d3d_standin::ShaderEntry& vertex,
                                         const d3d_standin::ShaderEntry& pixel)
{
    CompileCall call{effectName, source, vertex, pixel, nullptr};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setstacksize(&attributes, kCompileStack) == 0 &&
                  pthread_create(&thread, &attributes, CompileOnThread, &call) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started || pthread_join(thread, nullptr) != 0 || !call.program) {
        auto p = std::make_shared<Program>();
        p->reason = "no thread to compile it on";
        p->error = "effect '" + std::string(effectName) + "': " + p->reason;
        return p;
    }
    return call.program;
}

namespace {

struct Cache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const Program>, std::less<>> programs;
    size_t compiled = 0;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

} // namespace

std::shared_ptr<const Program> CompilePass(std::string_view effectName,
                                           const d3d_standin::ShaderSource& source,
                                           const d3d_standin::ShaderEntry& vertex,
                                           const d3d_standin::ShaderEntry& pixel)
{
    std::string key;
    for (std::string_view part :
         {effectName, std::string_view(vertex.function), std::string_view(vertex.start),
          std::string_view(vertex.target), std::string_view(pixel.function), std::string_view(pixel.start),
          std::string_view(pixel.target), std::string_view(source.error)}) {
        key += std::to_string(part.size()) + ":";
        key += part;
    }
    key += source.text;
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    const auto found = cache.programs.find(key);
    if (found != cache.programs.end())
        return found->second;
    std::shared_ptr<const Program> p = CompileUncached(effectName, source, vertex, pixel);
    ++cache.compiled;
    cache.programs.emplace(std::move(key), p);
    return p;
}

namespace {

// The function as the effect's first pass that compiles it for the stage
// does; bare when none does.
d3d_standin::ShaderEntry EntryOf(const d3d_standin::ShaderSource& source, std::string_view function,
                                 std::string_view prefix)
{
    for (const d3d_standin::ShaderEntry& e : source.entries)
        if (e.function == function && e.target.starts_with(prefix))
            return e;
    return {std::string(function), "", std::string(function), 0};
}

} // namespace

std::shared_ptr<const Program> CompilePass(std::string_view effectName, std::string_view effectText,
                                           std::string_view vertexFunction, std::string_view pixelFunction)
{
    const d3d_standin::ShaderSource source = d3d_standin::ShaderSourceOf(effectText);
    return CompilePass(effectName, source, EntryOf(source, vertexFunction, "vs_"),
                       EntryOf(source, pixelFunction, "ps_"));
}

size_t CompiledPrograms()
{
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    return cache.compiled;
}

} // namespace hlsl
