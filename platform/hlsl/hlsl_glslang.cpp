// HLSL to SPIR-V through glslang's HLSL front end.
#include "hlsl_source.h"

#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <mutex>

namespace hlsl {
namespace {

// One mutex shared by every call, made on first use; it makes compiles from several threads run
// one at a time.
std::mutex& CompilerLock()
{
    static std::mutex lock;
    return lock;
}

// glslang's process-wide tables are made once and kept to the end of the run.
void InitialiseOnce()
{
    // A function-local static runs glslang::InitializeProcess on the first call only; later calls
    // just read the flag.
    static const bool done = glslang::InitializeProcess();
    (void)done;
}

} // namespace

// On success fills spirv and returns true; on any failure writes the reason to log and returns
// false.
bool HlslToSpirv(const std::string& effectName, const std::string& text, const std::string& entry,
                 Stage stage, std::vector<uint32_t>* spirv, std::string* log)
{
    // The lock is held through initialisation, parse, link and SPIR-V generation.
    const std::lock_guard<std::mutex> hold(CompilerLock());
    InitialiseOnce();
    // Any stage other than Vertex is compiled as a fragment shader.
    const EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {static_cast<int>(text.size())};
    const char* names[] = {effectName.c_str()};
    // One string, named by effectName, so the info log's messages name the effect.
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    // Gives inputs and outputs without an explicit location one, so the SPIR-V passes the Vulkan
    // rules.
    shader.setAutoMapLocations(true);
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                                   EShMsgHlslDX9Compatible);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        *log = shader.getInfoLog();
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        *log = program.getInfoLog();
        return false;
    }
    // glslang only warns when the entry point is missing.
    if (program.getIntermediate(language)->getNumEntryPoints() < 1) {
        *log = "no function '" + entry + "'";
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false; // HLSL needs the legalisation passes
    spv::SpvBuildLogger logger;
    // Cleared first so an empty vector afterwards can only mean GlslangToSpv produced nothing.
    spirv->clear();
    glslang::GlslangToSpv(*program.getIntermediate(language), *spirv, &logger, &options);
    if (spirv->empty()) {
        *log = logger.getAllMessages();
        return false;
    }
    return true;
}

} // namespace hlsl
