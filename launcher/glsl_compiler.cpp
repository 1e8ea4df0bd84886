#include "launcher/glsl_compiler.h"

#include <cstring>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "launcher/shader_sources.h"
#include "launcher/text_file.h"

extern const char launcher_glsl_text[];
extern const char shadertoy_glsl_text[];

namespace {

bool process_initialized;

// Sources that give no #version are GLSL 4.50, like every shader of ours.
constexpr int default_version = 450;

const char *builtin_header(const char *name)
{
    if (strcmp(name, "launcher.glsl") == 0)
        return launcher_glsl_text;
    if (strcmp(name, "shadertoy.glsl") == 0)
        return shadertoy_glsl_text;
    return nullptr;
}

// glslang sets no limit of its own: a header that includes itself, or a
// fan of headers that include the next one twice, would grow the text
// without end. Past these limits an include fails like a missing file.
constexpr size_t max_include_depth = 32;
constexpr size_t max_included_bytes = max_text_file_bytes;

// The built-in headers first, for #include "..." and #include <...> alike;
// any other name is a file beside the one that includes it.
struct launcher_includer : glslang::TShader::Includer {
    struct held {
        std::string name;
        std::string text;
    };
    size_t included_bytes = 0;
    bool read_files = false;

    IncludeResult *includeSystem(const char *header, const char *from, size_t depth) override
    {
        return includeLocal(header, from, depth);
    }

    IncludeResult *includeLocal(const char *header, const char *from, size_t depth) override
    {
        if (depth > max_include_depth)
            return nullptr;
        held *file = new held();
        const char *builtin = builtin_header(header);
        if (builtin != nullptr) {
            file->name = header;
            file->text = builtin;
        } else {
            std::string includer = from != nullptr ? from : "";
            size_t slash = includer.find_last_of('/');
            file->name = (slash == std::string::npos ? std::string() : includer.substr(0, slash + 1)) + header;
            read_files = true;
            if (read_text_file(file->name.c_str(), &file->text) != nullptr) {
                delete file;
                return nullptr;
            }
        }
        if (file->text.size() > max_included_bytes - included_bytes) {
            delete file;
            return nullptr;
        }
        included_bytes += file->text.size();
        return new IncludeResult(file->name, file->text.data(), file->text.size(), file);
    }

    void releaseInclude(IncludeResult *result) override
    {
        if (result == nullptr)
            return;
        delete static_cast<held *>(result->userData);
        delete result;
    }
};

EShLanguage language_of(VkShaderStageFlagBits stage)
{
    return stage == VK_SHADER_STAGE_VERTEX_BIT ? EShLangVertex : EShLangFragment;
}

// glslang's log as "file:line: message" lines: "ERROR: " goes, the closing
// count goes, warnings stay out, and a message without a place gets the file.
void add_log(std::vector<std::string> *errors, const char *log, const char *file_name)
{
    for (const std::string &line : compiler_message_lines(log)) {
        if (line.compare(0, 7, "ERROR: ") != 0)
            continue;
        std::string message = line.substr(7);
        while (!message.empty() && message.back() == ' ')
            message.pop_back();
        if (message.find("compilation errors.") != std::string::npos ||
            message.find("compilation terminated") != std::string::npos)
            continue;
        if (message.compare(0, strlen(file_name), file_name) != 0 && message.find(".glsl:") == std::string::npos)
            message = std::string(file_name) + ": " + message;
        errors->push_back(message);
    }
}

}  // namespace

bool glsl_compiler_available()
{
    return true;
}

glsl_compile_result compile_glsl(const std::string &text, const char *file_name, VkShaderStageFlagBits stage)
{
    glsl_compile_result out = {};
    if (!process_initialized)
        process_initialized = glslang::InitializeProcess();
    if (!process_initialized) {
        out.errors.push_back(std::string(file_name) + ": the GLSL compiler could not be started");
        return out;
    }

    EShLanguage language = language_of(stage);
    glslang::TShader shader(language);
    const char *strings[1] = {text.c_str()};
    const int lengths[1] = {static_cast<int>(text.size())};
    const char *names[1] = {file_name};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setPreamble("#extension GL_GOOGLE_include_directive : enable\n");
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Every error of a file, not only the first.
    EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgCascadingErrors);

    launcher_includer includer;
    if (!shader.parse(GetDefaultResources(), default_version, false, messages, includer)) {
        add_log(&out.errors, shader.getInfoLog(), file_name);
    } else {
        glslang::TProgram program;
        program.addShader(&shader);
        if (!program.link(messages)) {
            add_log(&out.errors, program.getInfoLog(), file_name);
        } else {
            glslang::SpvOptions options;
            glslang::GlslangToSpv(*program.getIntermediate(language), out.spirv, &options);
            out.ok = !out.spirv.empty();
        }
    }
    out.read_files = includer.read_files;
    if (!out.ok && out.errors.empty())
        out.errors.push_back(std::string(file_name) + ": does not compile");
    return out;
}

void release_glsl_compiler()
{
    if (process_initialized)
        glslang::FinalizeProcess();
    process_initialized = false;
}
