#include "launcher/glsl_compiler.h"

#include <cstring>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "launcher/include_path.h"
#include "launcher/real_path.h"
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
// any other name is a file beside the one that includes it, and only inside
// the folder of the compiled source (decide_include).
struct launcher_includer : glslang::TShader::Includer {
    struct held {
        std::string name;
        std::string text;
    };
    std::string folder;
    std::string real_folder;
    size_t included_bytes = 0;
    bool read_files = false;
    // glslang asks includeSystem for a quoted name that includeLocal did not
    // deliver; the refusal then still quotes it as written.
    std::string quoted_retry;
    path_style style = platform_path_style();

    explicit launcher_includer(const char *file_name)
    {
        folder = path_folder(file_name, style);
        while (folder.size() > 1 && (folder.back() == '/' || (style == PATH_WINDOWS && folder.back() == '\\')))
            folder.pop_back();
        if (folder.empty())
            folder = ".";
        real_folder = resolve_real_path(folder);
    }

    IncludeResult *includeSystem(const char *header, const char *from, size_t depth) override
    {
        bool quoted = quoted_retry == retry_key(header, from);
        quoted_retry.clear();
        return include(header, from, depth, quoted);
    }

    IncludeResult *includeLocal(const char *header, const char *from, size_t depth) override
    {
        IncludeResult *result = include(header, from, depth, true);
        if (result == nullptr || result->headerName.empty())
            quoted_retry = retry_key(header, from);
        return result;
    }

    static std::string retry_key(const char *header, const char *from)
    {
        return std::string(header) + '\n' + (from != nullptr ? from : "");
    }

    // A failed include whose text glslang prints at the directive's line;
    // add_log turns it into "file:line: #include "NAME": why".
    IncludeResult *refusal(const char *header, bool quoted, const char *problem)
    {
        held *file = new held();
        file->text = std::string("#include ") + (quoted ? '"' : '<') + header + (quoted ? '"' : '>') + ": " + problem;
        return new IncludeResult(std::string(), file->text.data(), file->text.size(), file);
    }

    IncludeResult *include(const char *header, const char *from, size_t depth, bool quoted)
    {
        if (depth > max_include_depth)
            return nullptr;
        held *file = new held();
        const char *builtin = builtin_header(header);
        if (builtin != nullptr) {
            file->name = header;
            file->text = builtin;
        } else {
            read_files = true;
            include_facts facts = {};
            facts.name = header;
            facts.path = path_folder(from != nullptr ? from : "", style) + header;
            facts.folder = folder;
            facts.real_folder = real_folder;
            // An absolute name is refused unresolved.
            if (include_name_problem(facts.name, style) == nullptr)
                facts.real_path = resolve_real_path(facts.path);
            include_decision decision = decide_include(facts, style);
            if (decision.verdict != INCLUDE_READ) {
                delete file;
                return decision.verdict == INCLUDE_REFUSED ? refusal(header, quoted, decision.problem) : nullptr;
            }
            // Errors name the file as the include led to it; the text comes
            // from the resolved path that was checked.
            file->name = facts.path;
            if (read_text_file(facts.real_path.c_str(), &file->text) != nullptr) {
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

// glslang prints a failed include as "PLACE: '#include' : TEXT for header
// name: NAME"; the TEXT of a refusal names the include already.
std::string plain_include_refusal(const std::string &message)
{
    const char *directive = "'#include' : ";
    size_t at = message.find(std::string(directive) + "#include ");
    size_t tail = message.rfind(" for header name: ");
    if (at == std::string::npos || tail == std::string::npos || tail < at)
        return message;
    size_t text = at + strlen(directive);
    return message.substr(0, at) + message.substr(text, tail - text);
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
        errors->push_back(plain_include_refusal(message));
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

    launcher_includer includer(file_name);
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
