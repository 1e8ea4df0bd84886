#include "launcher/glsl_child_wire.h"

#include <cstring>

namespace {

void put_u32(std::string *out, uint32_t value)
{
    out->append(reinterpret_cast<const char *>(&value), sizeof value);
}

void put_text(std::string *out, const std::string &text)
{
    put_u32(out, static_cast<uint32_t>(text.size()));
    *out += text;
}

struct reader {
    const std::string *bytes;
    size_t at;
    bool failed;
};

uint32_t take_u32(reader *in)
{
    uint32_t value = 0;
    if (in->failed || in->bytes->size() - in->at < sizeof value) {
        in->failed = true;
        return 0;
    }
    memcpy(&value, in->bytes->data() + in->at, sizeof value);
    in->at += sizeof value;
    return value;
}

std::string take_text(reader *in)
{
    uint32_t length = take_u32(in);
    if (in->failed || in->bytes->size() - in->at < length) {
        in->failed = true;
        return std::string();
    }
    std::string text(in->bytes->data() + in->at, length);
    in->at += length;
    return text;
}

void put_lines(std::string *out, const std::vector<std::string> &lines)
{
    put_u32(out, static_cast<uint32_t>(lines.size()));
    for (const std::string &line : lines)
        put_text(out, line);
}

std::vector<std::string> take_lines(reader *in)
{
    std::vector<std::string> lines;
    uint32_t count = take_u32(in);
    for (uint32_t n = 0; n < count && !in->failed; ++n) {
        std::string line = take_text(in);
        if (!in->failed)
            lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

const char glsl_stopped_text[] = "the compile was stopped, since the program is quitting";

std::string encode_glsl_result(const glsl_compile_result &result)
{
    std::string out;
    put_u32(&out, result.ok ? 1 : 0);
    put_u32(&out, result.read_files ? 1 : 0);
    put_u32(&out, static_cast<uint32_t>(result.spirv.size()));
    out.append(reinterpret_cast<const char *>(result.spirv.data()), result.spirv.size() * 4);
    put_lines(&out, result.errors);
    put_u32(&out, static_cast<uint32_t>(result.included.size()));
    for (const auto &[path, fingerprint] : result.included) {
        put_text(&out, path);
        put_u32(&out, static_cast<uint32_t>(fingerprint));
        put_u32(&out, static_cast<uint32_t>(fingerprint >> 32));
    }
    put_u32(&out, result.shadertoy ? 1 : 0);
    put_lines(&out, result.warnings);
    return out;
}

bool decode_glsl_result(const std::string &bytes, glsl_compile_result *out)
{
    reader in = {&bytes, 0, false};
    out->ok = take_u32(&in) != 0;
    out->read_files = take_u32(&in) != 0;
    uint32_t words = take_u32(&in);
    if (in.failed || (bytes.size() - in.at) / 4 < words)
        return false;
    out->spirv.resize(words);
    if (words > 0)
        memcpy(out->spirv.data(), bytes.data() + in.at, static_cast<size_t>(words) * 4);
    in.at += static_cast<size_t>(words) * 4;
    out->errors = take_lines(&in);
    uint32_t included = take_u32(&in);
    for (uint32_t n = 0; n < included && !in.failed; ++n) {
        std::string path = take_text(&in);
        uint64_t low = take_u32(&in);
        uint64_t high = take_u32(&in);
        if (!in.failed)
            out->included.emplace_back(std::move(path), low | high << 32);
    }
    out->shadertoy = take_u32(&in) != 0;
    out->warnings = take_lines(&in);
    return !in.failed && in.at == bytes.size();
}

std::string encode_glsl_request(const glsl_compile_request &request)
{
    std::string out;
    put_u32(&out, static_cast<uint32_t>(request.stage));
    put_u32(&out, request.bounds.cpu_seconds);
    put_u32(&out, request.bounds.wall_seconds);
    put_u32(&out, static_cast<uint32_t>(request.bounds.memory_bytes >> 20));
    put_text(&out, request.file_name);
    put_text(&out, request.text);
    put_u32(&out, (request.source ? 1u : 0u) | (request.maybe_shadertoy ? 2u : 0u) | (request.image_pass ? 4u : 0u) |
                      (request.common ? 8u : 0u) | (request.has_directives ? 16u : 0u));
    for (const channel_binding &channel : request.directives.channels) {
        put_u32(&out, channel.kind);
        put_u32(&out, channel.index);
        put_u32(&out, channel.filter);
        put_u32(&out, channel.wrap);
        put_u32(&out, (channel.vflip ? 1u : 0u) | (channel.no_vflip ? 2u : 0u));
    }
    put_lines(&out, request.directives.errors);
    put_lines(&out, request.directives.warnings);
    return out;
}

bool decode_glsl_request(const std::string &bytes, glsl_compile_request *out)
{
    reader in = {&bytes, 0, false};
    uint32_t stage = take_u32(&in);
    out->stage = stage == VK_SHADER_STAGE_VERTEX_BIT ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    out->bounds.cpu_seconds = take_u32(&in);
    out->bounds.wall_seconds = take_u32(&in);
    out->bounds.memory_bytes = static_cast<uint64_t>(take_u32(&in)) << 20;
    out->file_name = take_text(&in);
    out->text = take_text(&in);
    uint32_t flags = take_u32(&in);
    out->source = (flags & 1u) != 0;
    out->maybe_shadertoy = (flags & 2u) != 0;
    out->image_pass = (flags & 4u) != 0;
    out->common = (flags & 8u) != 0;
    out->has_directives = (flags & 16u) != 0;
    bool known = flags < 32u;
    for (channel_binding &channel : out->directives.channels) {
        uint32_t kind = take_u32(&in);
        uint32_t index = take_u32(&in);
        uint32_t filter = take_u32(&in);
        uint32_t wrap = take_u32(&in);
        uint32_t flip = take_u32(&in);
        known = known && kind <= CHANNEL_CUBEMAP && index < 4 && filter <= FILTER_MIPMAP && wrap <= WRAP_REPEAT &&
                flip < 4u;
        channel.kind = static_cast<channel_kind>(kind);
        channel.index = index;
        channel.filter = static_cast<channel_filter>(filter);
        channel.wrap = static_cast<channel_wrap>(wrap);
        channel.vflip = (flip & 1u) != 0;
        channel.no_vflip = (flip & 2u) != 0;
    }
    out->directives.errors = take_lines(&in);
    out->directives.warnings = take_lines(&in);
    bool known_stage = stage == VK_SHADER_STAGE_VERTEX_BIT || stage == VK_SHADER_STAGE_FRAGMENT_BIT;
    return !in.failed && known_stage && known && in.at == bytes.size();
}

glsl_source_request glsl_source_request_of(const glsl_compile_request &request)
{
    glsl_source_request out = {};
    out.file_name = request.file_name.c_str();
    out.stage = request.stage;
    out.maybe_shadertoy = request.maybe_shadertoy;
    out.directives = request.has_directives ? &request.directives : nullptr;
    out.image_pass = request.image_pass;
    out.common = request.common;
    return out;
}

std::string glsl_time_bound_text(const glsl_compile_bounds *bounds)
{
    return "the compile exceeded its time bound (" + std::to_string(bounds->cpu_seconds) + " s of CPU time, " +
           std::to_string(bounds->wall_seconds) + " s in all)";
}

std::string glsl_memory_bound_text(const glsl_compile_bounds *bounds)
{
    return "the compile exceeded its memory bound (" + std::to_string(bounds->memory_bytes >> 20) + " MB)";
}

uint64_t glsl_counted_step_ms(uint64_t elapsed_ms)
{
    constexpr uint64_t cap = 2 * static_cast<uint64_t>(glsl_wait_step_ms);
    return elapsed_ms < cap ? elapsed_ms : cap;
}

glsl_wait_turn glsl_wait_tick(glsl_wait_clock *clock, uint64_t now_ms, const glsl_compile_bounds *bounds,
                              const glsl_wait_hook *hook)
{
    if (now_ms - clock->last_step_ms < static_cast<uint64_t>(glsl_wait_step_ms))
        return GLSL_WAIT_GOES_ON;
    clock->counted_ms += glsl_counted_step_ms(now_ms - clock->last_step_ms);
    clock->last_step_ms = now_ms;
    if (hook != nullptr && !hook->step(hook->context))
        return GLSL_WAIT_STOPPED;
    if (clock->counted_ms >= static_cast<uint64_t>(bounds->wall_seconds) * 1000)
        return GLSL_WAIT_TIMED_OUT;
    return GLSL_WAIT_GOES_ON;
}
