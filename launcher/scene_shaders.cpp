#include "launcher/scene_shaders.h"

#include <cerrno>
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

// Printed on every load, like any refused file: a source that turned into a
// FIFO or folder must not leave an edit unexplained.
void report_not_regular(const shader_file_info &file, shader_origin origin, const char *kind)
{
    if (origin == ORIGIN_SPIRV_NOT_REGULAR)
        printf("%s: not a regular file (%s); reading %s instead\n", file.source_path, kind, file.spirv_path);
    else if (origin == ORIGIN_NOT_REGULAR)
        printf("%s: not a regular file (%s), and %s does not exist\n", file.source_path, kind, file.spirv_path);
}

void print_errors(const std::vector<std::string> &errors)
{
    for (const std::string &line : errors)
        printf("%s\n", line.c_str());
}

// Reads, wraps and compiles a source, through the cache.
bool compile_source(const shader_file_info &file, shader_cache *cache, std::vector<uint32_t> *code, bool *shadertoy,
                    const glsl_wait_hook *hook)
{
    std::string text;
    const char *problem = read_text_file(file.source_path, &text);
    if (problem != nullptr) {
        printf("%s: %s\n", file.source_path, problem);
        return false;
    }
    *shadertoy = file.stage == VK_SHADER_STAGE_FRAGMENT_BIT && is_shadertoy_source(text);
    if (*shadertoy) {
        channel_directives directives = parse_channel_directives(text, file.source_path);
        print_errors(directives.warnings);
        if (!directives.errors.empty()) {
            print_errors(directives.errors);
            return false;
        }
        text = wrap_shadertoy_source(text, directives, file.buffer_pass < 0);
    }
    uint64_t key = content_hash(text.data(), text.size(), file.stage);
    auto hit = cache->entries.find(key);
    if (hit != cache->entries.end()) {
        *code = hit->second;
        return true;
    }
    ++cache->compiles;
    glsl_compile_result result =
        compile_glsl_bounded(text, file.source_path, file.stage, &glsl_default_bounds, hook);
    if (!result.ok) {
        print_errors(result.errors);
        return false;
    }
    // The key covers the source's own text only: code that included files
    // of the folder is compiled again every time, so that it follows them.
    if (!result.read_files) {
        if (cache->entries.size() >= max_cache_entries)
            cache->entries.clear();
        cache->entries[key] = result.spirv;
    }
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

prepared_file prepare_file(shader_file_id id, const shader_file_info &file, bool source_mode, shader_cache *cache,
                           bool report, const glsl_wait_hook *hook)
{
    prepared_file out = {};
    const char *kind = nullptr;
    source_state source = source_state_of(file, &kind);
    bool source_exists = source == SOURCE_REGULAR;
    out.origin = choose_shader_origin(id, source_mode, source,
                                      is_regular_file(file.spirv_path), glsl_compiler_available());
    report_not_regular(file, out.origin, kind);
    bool shadertoy = false;
    if (out.origin == ORIGIN_NOT_REGULAR) {
        out.failed = true;
    } else if (out.origin == ORIGIN_SOURCE) {
        out.failed = !compile_source(file, cache, &out.code, &shadertoy, hook);
    } else if (out.origin == ORIGIN_BUILTIN) {
        out.code.assign(builtin_vertex_spirv, builtin_vertex_spirv + sizeof builtin_vertex_spirv / 4);
    } else if (out.origin == ORIGIN_MISSING) {
        out.failed = true;
        if (source_exists)
            printf("%s: this program cannot compile GLSL, and %s does not exist\n", file.source_path,
                   file.spirv_path);
        else
            printf("%s: missing (neither %s nor %s exists)\n", file.name, file.source_path, file.spirv_path);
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

}  // namespace

vk_error load_scene_shaders(vk_device *dev, shader_cache *cache, const shader_set_files *files, scene_shader_set *set,
                            bool report, const vk_shader_interface *offered, const glsl_wait_hook *hook)
{
    vk_error retval = {};
    *set = {};
    set->source_mode = any_source_present(files);
    for (uint32_t slot = 0; slot < scene_shader_slots; ++slot) {
        const shader_file_info file = shader_file_of(files, shader_file_of_slot(slot));
        set->shaders[slot].spirv_file = file.spirv_path;
        set->shaders[slot].stage = file.stage;
        set->shaders[slot].offered = offered;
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
                               kind);
        }
        vk_shader_load_hook report_each = {[](void *, vk_error *result) { vk_error_report(stdout, result); },
                                           nullptr};
        return vk_load_shaders(dev, set->shaders, scene_shader_slots, &report_each);
    }

    prepared_file prepared[shader_file_count];
    bool failed = false;
    for (uint32_t f = 0; f < shader_file_count; ++f) {
        shader_file_id id = static_cast<shader_file_id>(f);
        prepared[f] = prepare_file(id, shader_file_of(files, id), true, cache, report, hook);
        failed = failed || prepared[f].failed;
        if (shader_files[f].buffer_pass >= 0)
            set->pass_active[shader_files[f].buffer_pass] = prepared[f].origin != ORIGIN_SKIPPED;
    }
    if (failed) {
        vk_error_set_errno_here(&retval.cause, EINVAL);
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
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
        const vk_shader_interface *slot_offer = offered;
        if (offered != nullptr && shader->stage == VK_SHADER_STAGE_FRAGMENT_BIT && vertex_name != nullptr) {
            paired = vk_after_vertex_shader(offered, &vertex, vertex_name);
            slot_offer = &paired;
        }
        vk_error res = {};
        vk_spirv_facts facts = {};
        if (from_spirv)
            res = vk_load_shader(dev, shader->spirv_file, &shader->shader_module, shader->stage, slot_offer, &facts);
        else
            res = vk_create_checked_shader_module(dev, file.source_path, from.code.data(), from.code.size() * 4,
                                                  shader->stage, slot_offer, &shader->shader_module, &facts);
        shader->may_discard = facts.may_discard;
        vk_error_report(stdout, &res);
        vk_error_merge(&retval.cause, &res.error);
        vk_error_take_lines(&retval, &res);  // none are left; the refusal's reason goes along for the box
        if (vk_error_is_success(&res))
            ++made;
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
