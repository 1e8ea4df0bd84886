#include "launcher/scene_shaders.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/glsl_compiler.h"
#include "launcher/shader_sources.h"
#include "launcher/text_file.h"
#include "shaders/builtin_vertex_spirv.h"
#include "vk_utils/vk_file.h"

static_assert(scene_shader_slots == 2 * (1 + scene_buffer_passes));

namespace {

constexpr size_t max_cache_entries = 64;

// One of the seven files, ready to become modules.
struct prepared_file {
    shader_origin origin;
    std::vector<uint32_t> code;  // ORIGIN_SOURCE and ORIGIN_BUILTIN
    bool failed;
};

// A single file is always a source, even while an editor has it away.
bool any_source_present(const shader_set_files *files)
{
    if (files != nullptr && files->single_file)
        return true;
    for (uint32_t f = 0; f < shader_file_count; ++f)
        if (is_regular_file(shader_file_of(files, static_cast<shader_file_id>(f)).source_path))
            return true;
    return false;
}

// What is at a source's path; kind: "a FIFO", "a directory", ... for one
// that is no regular file.
source_state source_state_of(const shader_file_info &file, const char **kind)
{
    *kind = vk_path_kind(file.source_path);
    if (*kind == nullptr)
        return SOURCE_ABSENT;
    return strcmp(*kind, "a regular file") == 0 ? SOURCE_REGULAR : SOURCE_NOT_REGULAR;
}

// A line of why a file failed: printed, and kept for the window.
void say(std::vector<std::string> *messages, const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printf("%s\n", line);
    messages->push_back(line);
}

// Printed on every load, like any refused file: a source that turned into a
// FIFO or folder must not leave an edit unexplained.
void report_not_regular(const shader_file_info &file, shader_origin origin, const char *kind,
                        std::vector<std::string> *messages)
{
    if (origin == ORIGIN_SPIRV_NOT_REGULAR)
        printf("%s: not a regular file (%s); reading %s instead\n", file.source_path, kind, file.spirv_path);
    else if (origin == ORIGIN_NOT_REGULAR)
        say(messages, "%s: not a regular file (%s), and %s does not exist", file.source_path, kind, file.spirv_path);
}

void print_errors(const std::vector<std::string> &errors, std::vector<std::string> *messages)
{
    for (const std::string &line : errors) {
        printf("%s\n", line.c_str());
        messages->push_back(line);
    }
}

// The lines a failure holds, for the window, before the report prints
// (and clears) them.
void keep_error_lines(const vk_error *error, std::vector<std::string> *messages)
{
    for (uint32_t i = 0; i < error->line_count; ++i) {
        std::string line = error->text + error->lines[i].text_start;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty())
            messages->push_back(line);
    }
}

// A cached result stands while every file it included still reads the same.
bool includes_unchanged(const cached_module &entry)
{
    for (const auto &[path, fingerprint] : entry.included)
        if (file_fingerprint(path.c_str()) != fingerprint)
            return false;
    return true;
}

void add_included(scene_shader_set *set, const std::vector<std::pair<std::string, uint64_t>> &included)
{
    for (const auto &file : included) {
        bool known = false;
        for (const auto &have : set->included)
            known = known || have.first == file.first;
        if (!known)
            set->included.push_back(file);
    }
}

// The channel directives of a fragment source, of either style; false
// after an error, which is printed.
bool read_directives(const shader_file_info &file, const std::string &text, channel_binding channels[4],
                     std::vector<std::string> *messages)
{
    channel_directives directives = parse_channel_directives(text, file.source_path);
    for (const std::string &line : directives.warnings)
        printf("%s\n", line.c_str());
    if (!directives.errors.empty()) {
        print_errors(directives.errors, messages);
        return false;
    }
    for (uint32_t n = 0; n < 4; ++n)
        channels[n] = directives.channels[n];
    return true;
}

// Reads the source, with its directives when it is a fragment shader.
bool read_source(const shader_file_info &file, std::string *text, channel_binding channels[4],
                 scene_shader_set *set)
{
    const char *problem = read_text_file(file.source_path, text);
    if (problem != nullptr) {
        say(&set->messages, "%s: %s", file.source_path, problem);
        return false;
    }
    return file.stage != VK_SHADER_STAGE_FRAGMENT_BIT || read_directives(file, *text, channels, &set->messages);
}

// Shared by every Shadertoy-style pass, as Shadertoy's Common tab is.
constexpr const char *common_source_path = "shaders/common.glsl";

// What the compiled text depends on besides the source: its channels,
// its pass, whether Common is in front, and Common's text.
std::string compile_key_text(const std::string &text, const glsl_source_request &request,
                             const std::string &common_text)
{
    std::string key = text;
    key += '\0';
    key += request.maybe_shadertoy ? 's' : '-';
    key += request.image_pass ? 'i' : 'b';
    key += request.common ? 'c' : '-';
    for (const channel_binding &c : request.directives->channels)
        key += std::to_string(c.kind) + ":" + std::to_string(c.index) + ";";
    if (request.common) {
        key += '\0';
        key += common_text;
    }
    return key;
}

// Compiles a source, through the cache; a fragment source that may be
// Shadertoy-style is told apart from plain GLSL after preprocessing, in the
// bounded compile.
bool compile_source(const shader_file_info &file, const std::string &text, const channel_binding channels[4],
                    shader_cache *cache, std::vector<uint32_t> *code, bool *shadertoy, const glsl_wait_hook *hook,
                    scene_shader_set *set)
{
    bool fragment = file.stage == VK_SHADER_STAGE_FRAGMENT_BIT;
    std::string common_text;
    // Common belongs to a folder's passes; a single file of its own has none.
    bool in_folder = strncmp(file.source_path, "shaders/", 8) == 0 && strchr(file.source_path + 8, '/') == nullptr;
    bool common = fragment && in_folder && is_regular_file(common_source_path) &&
                  read_text_file(common_source_path, &common_text) == nullptr;
    // A source whose text (or Common's) never spells mainImage cannot
    // define it, whatever its macros do: it is compiled as before.
    bool maybe_shadertoy = fragment && (text.find("mainImage") != std::string::npos ||
                                        common_text.find("mainImage") != std::string::npos);
    channel_directives directives = {};
    for (uint32_t n = 0; n < 4; ++n)
        directives.channels[n] = channels[n];
    glsl_source_request request = {};
    request.file_name = file.source_path;
    request.stage = file.stage;
    request.maybe_shadertoy = maybe_shadertoy;
    request.directives = &directives;
    request.image_pass = file.buffer_pass < 0;
    request.common = common && maybe_shadertoy;
    std::string key_text = compile_key_text(text, request, common_text);
    uint64_t key = content_hash(key_text.data(), key_text.size(), file.stage);
    auto hit = cache->entries.find(key);
    if (hit != cache->entries.end() && includes_unchanged(hit->second)) {
        *code = hit->second.spirv;
        *shadertoy = hit->second.shadertoy;
        add_included(set, hit->second.included);
        return true;
    }
    ++cache->compiles;
    glsl_compile_result result = compile_glsl_source_bounded(text, request, &glsl_default_bounds, hook);
    *shadertoy = result.shadertoy;
    // A failed compile is watched for its includes too: making a missing
    // header is the fix.
    add_included(set, result.included);
    for (const std::string &line : result.warnings)
        printf("%s\n", line.c_str());
    if (!result.ok) {
        print_errors(result.errors, &set->messages);
        return false;
    }
    // The key covers the source's own text; the included files' own
    // fingerprints decide whether the entry still stands.
    if (cache->entries.size() >= max_cache_entries)
        cache->entries.clear();
    cache->entries[key] = {result.spirv, result.included, result.shadertoy};
    *code = std::move(result.spirv);
    return true;
}

void report_origin(const shader_file_info &file, const prepared_file &prepared, bool shadertoy)
{
    switch (prepared.origin) {
    case ORIGIN_SOURCE:
        printf("%s: compiled from GLSL%s\n", file.source_path, shadertoy ? " with the Shadertoy header" : "");
        break;
    case ORIGIN_SPIRV: printf("%s: read as SPIR-V\n", file.spirv_path); break;
    case ORIGIN_SPIRV_NO_COMPILER:
        printf("%s: this program cannot compile GLSL; reading %s instead\n", file.source_path, file.spirv_path);
        break;
    case ORIGIN_BUILTIN: printf("%s: none, using the built-in full-screen vertex shader\n", file.name); break;
    case ORIGIN_SKIPPED:
        printf("%s: none, BUF%d is skipped and its images stay zero\n", file.name, file.buffer_pass);
        break;
    case ORIGIN_MISSING: break;
    case ORIGIN_SPIRV_NOT_REGULAR: break;  // said already, on every load
    case ORIGIN_NOT_REGULAR: break;
    }
}

// channels: written from the directives of a fragment source that is read,
// compiled or not.
prepared_file prepare_file(shader_file_id id, const shader_file_info &file, bool source_mode, shader_cache *cache,
                           bool report, const glsl_wait_hook *hook, scene_shader_set *set,
                           channel_binding channels[4])
{
    prepared_file out = {};
    const char *kind = nullptr;
    source_state source = source_state_of(file, &kind);
    bool source_exists = source == SOURCE_REGULAR;
    out.origin = choose_shader_origin(id, source_mode, source,
                                      is_regular_file(file.spirv_path), glsl_compiler_available());
    report_not_regular(file, out.origin, kind, &set->messages);
    bool shadertoy = false;
    if (out.origin == ORIGIN_NOT_REGULAR) {
        out.failed = true;
    } else if (out.origin == ORIGIN_SOURCE) {
        std::string text;
        out.failed = !read_source(file, &text, channels, set) ||
                     !compile_source(file, text, channels, cache, &out.code, &shadertoy, hook, set);
    } else if (out.origin == ORIGIN_SPIRV_NO_COMPILER) {
        // The SPIR-V beside the source was compiled from it: its directives
        // still say what its channels sample.
        std::string text;
        out.failed = !read_source(file, &text, channels, set);
    } else if (out.origin == ORIGIN_BUILTIN) {
        out.code.assign(builtin_vertex_spirv, builtin_vertex_spirv + sizeof builtin_vertex_spirv / 4);
    } else if (out.origin == ORIGIN_MISSING) {
        out.failed = true;
        if (source_exists)
            say(&set->messages, "%s: this program cannot compile GLSL, and %s does not exist", file.source_path,
                file.spirv_path);
        else
            say(&set->messages, "%s: missing (neither %s nor %s exists)", file.name, file.source_path,
                file.spirv_path);
    }
    if (report && !out.failed)
        report_origin(file, out, shadertoy);
    return out;
}

bool slot_active(const scene_shader_set *set, uint32_t slot)
{
    uint32_t pass = slot / 2;
    return pass == 0 || set->pass_active[pass - 1];
}

// The pass whose fragment shader a file is, or -1.
int32_t fragment_pass_of_file(const shader_file_info &file)
{
    if (file.stage != VK_SHADER_STAGE_FRAGMENT_BIT)
        return -1;
    return file.buffer_pass >= 0 ? file.buffer_pass : static_cast<int32_t>(scene_buffer_passes);
}

// What a pass offers once sources are present: the channel bindings, each
// a cube where its channel is a cubemap.
vk_shader_interface offer_with_channels(const vk_shader_interface *with_channels, const channel_binding channels[4])
{
    vk_shader_interface offer = *with_channels;
    for (uint32_t n = 0; n < scene_channel_count; ++n)
        if (channels[n].kind == CHANNEL_CUBEMAP)
            offer.cube_bindings |= 1u << (scene_first_channel_binding + n);
    return offer;
}

}  // namespace

uint32_t scene_pass_of_slot(uint32_t slot)
{
    return slot < 2 ? scene_buffer_passes : (slot - 2) / 2;
}

vk_error load_scene_shaders(vk_device *dev, shader_cache *cache, const shader_set_files *files, scene_shader_set *set,
                            bool report, const vk_shader_interface *plain, const vk_shader_interface *with_channels,
                            const glsl_wait_hook *hook)
{
    vk_error retval = {};
    *set = {};
    set->source_mode = any_source_present(files);
    for (uint32_t pass = 0; pass < scene_passes; ++pass)
        default_channels(set->channels[pass]);
    for (uint32_t slot = 0; slot < scene_shader_slots; ++slot) {
        const shader_file_info file = shader_file_of(files, shader_file_of_slot(slot));
        set->shaders[slot].spirv_file = file.spirv_path;
        set->shaders[slot].stage = file.stage;
        set->shaders[slot].offered = plain;
    }
    for (bool &active : set->pass_active)
        active = true;

    if (!set->source_mode) {
        // Every file is read as SPIR-V as before; only a source that is no
        // regular file gets its line.
        for (uint32_t f = 0; f < shader_file_count; ++f) {
            const shader_file_info file = shader_file_of(files, static_cast<shader_file_id>(f));
            const char *kind = nullptr;
            source_state source = source_state_of(file, &kind);
            report_not_regular(file,
                               choose_shader_origin(static_cast<shader_file_id>(f), false, source,
                                                    is_regular_file(file.spirv_path), glsl_compiler_available()),
                               kind, &set->messages);
        }
        for (uint32_t slot = 0; slot < scene_shader_slots; ++slot)
            set->code_hash[slot] = file_fingerprint(set->shaders[slot].spirv_file);
        // Each file's lines go to the window too, before they are printed.
        vk_shader_load_hook report_each = {[](void *messages, vk_error *result) {
                                               keep_error_lines(result, static_cast<std::vector<std::string> *>(messages));
                                               vk_error_report(stdout, result);
                                           },
                                           &set->messages};
        return vk_load_shaders(dev, set->shaders, scene_shader_slots, &report_each);
    }

    prepared_file prepared[shader_file_count];
    bool failed = false;
    // The first file that failed and its first line, for the Windows box.
    const char *failed_file = nullptr;
    size_t failed_line = 0;
    for (uint32_t f = 0; f < shader_file_count; ++f) {
        shader_file_id id = static_cast<shader_file_id>(f);
        const shader_file_info file = shader_file_of(files, id);
        int32_t pass = fragment_pass_of_file(file);
        channel_binding unused[4] = {};
        size_t lines_before = set->messages.size();
        prepared[f] =
            prepare_file(id, file, true, cache, report, hook, set, pass >= 0 ? set->channels[pass] : unused);
        if (prepared[f].failed && failed_file == nullptr) {
            failed_file = file.source_path;
            failed_line = lines_before;
        }
        failed = failed || prepared[f].failed;
        if (shader_files[f].buffer_pass >= 0)
            set->pass_active[shader_files[f].buffer_pass] = prepared[f].origin != ORIGIN_SKIPPED;
    }
    for (uint32_t pass = 0; pass < scene_passes; ++pass)
        set->offered[pass] =
            with_channels != nullptr ? offer_with_channels(with_channels, set->channels[pass]) : vk_shader_interface{};
    if (failed) {
        vk_error_set_errno_here(&retval.cause, EINVAL);
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
        // The file's line was printed already: only the box takes it, in
        // place of the errno text.
        retval.cause.subject = failed_file;
        if (failed_line < set->messages.size())
            snprintf(retval.reason, sizeof retval.reason, "%s\n", set->messages[failed_line].c_str());
        return retval;
    }

    uint32_t wanted = 0, made = 0;
    // The vertex shader of a pass comes in the slot before its fragment
    // shader, which is checked against what that one writes once it is made.
    vk_spirv_facts vertex = {};
    const char *vertex_name = nullptr;  // null: no vertex shader made for this pass
    for (uint32_t slot = 0; slot < scene_shader_slots; ++slot) {
        if (!slot_active(set, slot))
            continue;
        ++wanted;
        vk_shader *shader = &set->shaders[slot];
        const shader_file_info file = shader_file_of(files, shader_file_of_slot(slot));
        const prepared_file &from = prepared[shader_file_of_slot(slot)];
        bool from_spirv = from.origin == ORIGIN_SPIRV || from.origin == ORIGIN_SPIRV_NO_COMPILER ||
                          from.origin == ORIGIN_SPIRV_NOT_REGULAR;
        vk_shader_interface paired = {};
        const vk_shader_interface *offered = with_channels != nullptr ? &set->offered[scene_pass_of_slot(slot)] : nullptr;
        shader->offered = offered;
        const vk_shader_interface *slot_offer = offered;
        if (offered != nullptr && shader->stage == VK_SHADER_STAGE_FRAGMENT_BIT && vertex_name != nullptr) {
            paired = vk_after_vertex_shader(offered, &vertex, vertex_name);
            slot_offer = &paired;
        }
        vk_error res = {};
        vk_spirv_facts facts = {};
        if (from_spirv) {
            set->code_hash[slot] = file_fingerprint(shader->spirv_file);
            res = vk_load_shader(dev, shader->spirv_file, &shader->shader_module, shader->stage, slot_offer, &facts);
        } else {
            set->code_hash[slot] = content_hash(from.code.data(), from.code.size() * 4, 1);
            res = vk_create_checked_shader_module(dev, file.source_path, from.code.data(), from.code.size() * 4,
                                                  shader->stage, slot_offer, &shader->shader_module, &facts);
        }
        shader->may_discard = facts.may_discard;
        size_t said = set->messages.size();
        keep_error_lines(&res, &set->messages);
        vk_error_report(stdout, &res);
        vk_error_merge(&retval.cause, &res.error);
        vk_error_take_lines(&retval, &res);  // none are left; the refusal's reason goes along for the box
        if (vk_error_is_success(&res))
            ++made;
        else if (set->messages.size() == said)  // a failure without a line of its own: the window names the file
            set->messages.push_back(std::string(from_spirv ? shader->spirv_file : file.source_path) +
                                    ": refused (the terminal says why)");
        vertex_name = nullptr;
        if (shader->stage == VK_SHADER_STAGE_VERTEX_BIT && vk_error_is_success(&res)) {
            vertex = facts;
            vertex_name = from.origin == ORIGIN_BUILTIN ? "the built-in full-screen vertex shader"
                          : from_spirv                  ? file.spirv_path
                                                        : file.source_path;
        }
    }
    if (made < wanted) {
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
        free_scene_shader_set(dev, set);
    }
    return retval;
}

void free_scene_shader_set(vk_device *dev, scene_shader_set *set)
{
    vk_free_shaders(dev, set->shaders, scene_shader_slots);
    for (vk_shader &shader : set->shaders)
        shader.shader_module = VK_NULL_HANDLE;
}

bool no_shader_file_at_all(const shader_set_files *files)
{
    for (uint32_t f = 0; f < shader_file_count; ++f) {
        const shader_file_info file = shader_file_of(files, static_cast<shader_file_id>(f));
        if (vk_path_kind(file.source_path) != nullptr || vk_path_kind(file.spirv_path) != nullptr)
            return false;
    }
    return true;
}
