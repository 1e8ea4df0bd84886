#include "launcher/glsl_compiler.h"

#include <algorithm>
#include <cstring>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "launcher/include_path.h"
#include "launcher/real_path.h"
#include "launcher/shader_sources.h"
#include "launcher/shadertoy_scan.h"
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
// The reload watches this many included files of one source at most.
constexpr size_t max_watched_includes = 64;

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
    std::vector<std::pair<std::string, uint64_t>> included;
    // glslang asks includeSystem for a quoted name that includeLocal did not
    // deliver; the refusal then still quotes it as written.
    std::string quoted_retry;
    // A file that is read once per compile however often it is included
    // (common.glsl, which the launcher puts in front and a source may
    // include as well); "" for none.
    std::string once_path;
    bool once_read = false;
    // Preprocessing a Shadertoy-style source: the built-in headers read as
    // empty, since the wrap puts the header in front of the result anyway
    // and its include guards would not carry over to that compile.
    bool builtins_empty = false;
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
            file->text = builtins_empty ? "\n" : builtin;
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
            // One that is missing still counts: making it is a change too.
            // Once a name: glslang asks again for one it did not find, and a
            // header may be included twice.
            bool listed = std::any_of(included.begin(), included.end(),
                                      [&](const auto &file) { return file.first == facts.path; });
            if (decision.verdict != INCLUDE_REFUSED && !listed && included.size() < max_watched_includes)
                included.emplace_back(facts.path, 0);
            if (decision.verdict != INCLUDE_READ) {
                delete file;
                return decision.verdict == INCLUDE_REFUSED ? refusal(header, quoted, decision.problem) : nullptr;
            }
            // Errors name the file as the include led to it; the text comes
            // from the resolved path that was checked.
            file->name = facts.path;
            if (!once_path.empty() && facts.real_path == once_path) {
                if (once_read) {
                    // glslang reads the last byte of an included text.
                    file->text = "\n";
                    return new IncludeResult(file->name, file->text.data(), file->text.size(), file);
                }
                once_read = true;
            }
            if (read_text_file(facts.real_path.c_str(), &file->text) != nullptr) {
                delete file;
                return nullptr;
            }
            if (!included.empty() && included.back().first == facts.path)
                included.back().second = text_fingerprint(file->text);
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

const char include_preamble[] = "#extension GL_GOOGLE_include_directive : enable\n";

EShMessages compile_messages()
{
    // Every error of a file, not only the first.
    return static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgCascadingErrors);
}

void set_environment(glslang::TShader *shader, EShLanguage language)
{
    shader->setPreamble(include_preamble);
    shader->setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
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
    set_environment(&shader, language);
    EShMessages messages = compile_messages();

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
    out.included = std::move(includer.included);
    if (!out.ok && out.errors.empty())
        out.errors.push_back(std::string(file_name) + ": does not compile");
    return out;
}

namespace {

const char common_name[] = "common.glsl";

struct preprocessed_source {
    bool ok;
    std::string text;
    std::vector<std::string> errors;
    bool read_files;
    std::vector<std::pair<std::string, uint64_t>> included;
};

// The source through glslang's preprocessor alone (macros expanded,
// comments and inactive branches gone, includes read), with common.glsl in
// front when asked. Lines stay where they were, by blank lines and #line.
preprocessed_source preprocess(const std::string &text, const glsl_source_request &request)
{
    preprocessed_source out = {};
    std::string input = text;
    if (request.common)
        input = std::string("#include \"") + common_name + "\"\n#line 1\n" + text;
    EShLanguage language = language_of(request.stage);
    glslang::TShader shader(language);
    const char *strings[1] = {input.c_str()};
    const int lengths[1] = {static_cast<int>(input.size())};
    const char *names[1] = {request.file_name};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    set_environment(&shader, language);
    launcher_includer includer(request.file_name);
    includer.builtins_empty = true;
    if (request.common)
        includer.once_path = resolve_real_path(includer.folder + "/" + common_name);
    out.ok = shader.preprocess(GetDefaultResources(), default_version, ENoProfile, false, false, compile_messages(),
                               &out.text, includer);
    if (!out.ok)
        add_log(&out.errors, shader.getInfoLog(), request.file_name);
    // The preamble comes out as a line of its own before the source's first.
    if (out.text.compare(0, strlen(include_preamble), include_preamble) == 0)
        out.text.erase(0, strlen(include_preamble));
    out.read_files = includer.read_files;
    out.included = std::move(includer.included);
    return out;
}

// The header's names that the source declares itself; mainImage and main
// are the source's by definition and the header's main needs their prototype.
std::vector<std::string> header_names_owned(const std::vector<std::string> &declared)
{
    std::vector<std::string> out;
    for (const std::string &name : declared)
        if (name != "mainImage" && name != "main")
            out.push_back(name);
    return out;
}

}  // namespace

glsl_compile_result compile_glsl_source(const std::string &text, const glsl_source_request &request)
{
    if (!request.maybe_shadertoy || request.stage != VK_SHADER_STAGE_FRAGMENT_BIT)
        return compile_glsl(text, request.file_name, request.stage);
    if (!process_initialized)
        process_initialized = glslang::InitializeProcess();
    preprocessed_source pre = preprocess(text, request);
    if (!pre.ok) {
        glsl_compile_result out = {};
        out.errors = pre.errors;
        if (out.errors.empty())
            out.errors.push_back(std::string(request.file_name) + ": does not compile");
        out.read_files = pre.read_files;
        out.included = std::move(pre.included);
        return out;
    }
    shadertoy_scan scan = scan_shadertoy_source(pre.text, shadertoy_uniform_names(), request.file_name);
    if (!scan.defines_main_image || scan.defines_main) {
        // Plain GLSL, compiled exactly as it is written.
        glsl_compile_result out = compile_glsl(text, request.file_name, request.stage);
        out.read_files = out.read_files || pre.read_files;
        return out;
    }
    glsl_compile_result out = {};
    out.shadertoy = true;
    out.read_files = pre.read_files;
    // The wrapped text has the folder's files in it already.
    out.included = std::move(pre.included);
    channel_directives no_directives = {};
    default_channels(no_directives.channels);
    const channel_directives &directives = request.directives != nullptr ? *request.directives : no_directives;
    out.warnings = directives.warnings;
    out.warnings.insert(out.warnings.end(), scan.warnings.begin(), scan.warnings.end());
    if (!directives.errors.empty() || !scan.errors.empty()) {
        out.errors = directives.errors;
        out.errors.insert(out.errors.end(), scan.errors.begin(), scan.errors.end());
        return out;
    }
    std::string wrapped =
        wrap_shadertoy_source(scan.text, directives, request.image_pass, header_names_owned(scan.own_names));
    glsl_compile_result compiled = compile_glsl(wrapped, request.file_name, request.stage);
    out.ok = compiled.ok;
    out.spirv = std::move(compiled.spirv);
    for (const std::string &line : compiled.errors)
        out.errors.push_back(without_es_prefix(line));
    return out;
}

void release_glsl_compiler()
{
    if (process_initialized)
        glslang::FinalizeProcess();
    process_initialized = false;
}
