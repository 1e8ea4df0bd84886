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

}  // namespace

const char glsl_stopped_text[] = "the compile was stopped, since the program is quitting";

std::string encode_glsl_result(const glsl_compile_result &result)
{
    std::string out;
    put_u32(&out, result.ok ? 1 : 0);
    put_u32(&out, result.read_files ? 1 : 0);
    put_u32(&out, static_cast<uint32_t>(result.spirv.size()));
    out.append(reinterpret_cast<const char *>(result.spirv.data()), result.spirv.size() * 4);
    put_u32(&out, static_cast<uint32_t>(result.errors.size()));
    for (const std::string &line : result.errors)
        put_text(&out, line);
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
    uint32_t lines = take_u32(&in);
    for (uint32_t n = 0; n < lines && !in.failed; ++n) {
        std::string line = take_text(&in);
        if (!in.failed)
            out->errors.push_back(std::move(line));
    }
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
    bool known_stage = stage == VK_SHADER_STAGE_VERTEX_BIT || stage == VK_SHADER_STAGE_FRAGMENT_BIT;
    return !in.failed && known_stage && in.at == bytes.size();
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
