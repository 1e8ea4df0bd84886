// Shadertoy's export: an object with "renderpass" (alone, under "Shader",
// or as the one element of a list), each pass with "type" (image, buffer,
// common, cubemap, sound), "code", "inputs" and "outputs". An input has
// "channel" (0 to 3), "ctype" (texture, cubemap, buffer, keyboard, and the
// media this program has not: music, musicstream, mic, video, webcam,
// volume), "id" (for a buffer: the id of the output of the pass it reads),
// "src" or "filepath" (a media file), and "sampler" {filter, wrap, vflip}.
// Ids come as numbers or as strings, vflip as "true" or as true.
#include "launcher/shadertoy_import.h"

#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "launcher/shader_sources.h"

using json = nlohmann::json;

namespace {

const char *const buffer_names[4] = {"Buffer A", "Buffer B", "Buffer C", "Buffer D"};
const char *const cube_faces[6] = {"px", "nx", "py", "ny", "pz", "nz"};
constexpr uint32_t max_textures = 4;
constexpr uint32_t max_cubemaps = 4;
constexpr uint32_t texture_size = 64;
constexpr uint32_t face_size = 32;

// The deepest nesting of brackets outside strings; stops counting past limit.
int nesting_depth(const std::string &text, int limit)
{
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
            if (deepest > limit)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A member as a string; numbers (ids) are written out whole.
bool member_text(const json &object, const char *name, std::string *out)
{
    auto at = object.find(name);
    if (at == object.end())
        return false;
    if (at->is_string()) {
        *out = at->get<std::string>();
        return true;
    }
    if (at->is_number_unsigned()) {
        *out = std::to_string(at->get<uint64_t>());
        return true;
    }
    if (at->is_number_integer()) {
        *out = std::to_string(at->get<int64_t>());
        return true;
    }
    return false;
}

// "true", "false", true, false; absent is false.
bool member_flag(const json &object, const char *name, bool *out, std::string *problem)
{
    auto at = object.find(name);
    *out = false;
    if (at == object.end())
        return true;
    if (at->is_boolean()) {
        *out = at->get<bool>();
        return true;
    }
    if (at->is_string() && (*at == "true" || *at == "false")) {
        *out = *at == "true";
        return true;
    }
    *problem = std::string("\"") + name + "\" is neither true nor false";
    return false;
}

uint32_t fnv1a(const std::string &text)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

struct pass_ref {
    const json *pass;
    std::string file;  // where it goes
    std::string name;  // as the export names it, for messages
};

struct planner {
    import_plan plan;
    std::map<std::string, uint32_t> buffer_of_output;  // output id -> buffer 0..3
    std::map<std::string, uint32_t> texture_of_src;    // media file -> texture 1..4
    std::map<std::string, uint32_t> cubemap_of_src;    // media file -> cubemap 1..4

    bool fail(const std::string &problem)
    {
        plan.ok = false;
        if (plan.problem.empty())
            plan.problem = problem;
        return false;
    }
};

// The JSON object that holds "renderpass".
const json *shader_object(const json &root, std::string *problem)
{
    const json *shader = &root;
    if (root.is_array()) {
        if (root.size() != 1) {
            *problem = "the export holds " + std::to_string(root.size()) + " shaders; one at a time";
            return nullptr;
        }
        shader = &root[0];
    }
    if (shader->is_object() && shader->contains("Shader"))
        shader = &(*shader)["Shader"];
    if (!shader->is_object() || !shader->contains("renderpass") || !(*shader)["renderpass"].is_array()) {
        *problem = "this is no Shadertoy export (no \"renderpass\" list)";
        return nullptr;
    }
    return shader;
}

std::string pass_label(const json &pass, size_t index)
{
    std::string name;
    if (member_text(pass, "name", &name) && !name.empty() && name.size() < 64)
        return "pass \"" + name + "\"";
    return "pass " + std::to_string(index + 1);
}

// Which file each pass becomes; buffers by their name (Buffer A to D), or in
// order when the export names them otherwise.
bool place_passes(planner *p, const json &passes, std::vector<pass_ref> *placed)
{
    bool taken[4] = {};
    const json *image = nullptr;
    const json *common = nullptr;
    std::vector<const json *> unnamed_buffers;
    std::vector<std::pair<const json *, uint32_t>> buffers;
    for (size_t i = 0; i < passes.size(); ++i) {
        const json &pass = passes[i];
        if (!pass.is_object())
            return p->fail(pass_label(pass, i) + " is no object");
        std::string type;
        if (!member_text(pass, "type", &type))
            return p->fail(pass_label(pass, i) + " has no \"type\"");
        if (!pass.contains("code") || !pass["code"].is_string())
            return p->fail(pass_label(pass, i) + " has no \"code\" text");
        if (type == "image") {
            if (image != nullptr)
                return p->fail("the export has two image passes");
            image = &pass;
        } else if (type == "common") {
            if (common != nullptr)
                return p->fail("the export has two Common passes");
            common = &pass;
        } else if (type == "buffer") {
            std::string name;
            member_text(pass, "name", &name);
            uint32_t slot = 4;
            for (uint32_t b = 0; b < 4; ++b)
                if (name == buffer_names[b])
                    slot = b;
            if (slot < 4 && !taken[slot]) {
                taken[slot] = true;
                buffers.push_back({&pass, slot});
            } else {
                unnamed_buffers.push_back(&pass);
            }
        } else if (type == "cubemap") {
            return p->fail(pass_label(pass, i) + " renders a cubemap (Cube A); this program has no cubemap pass");
        } else if (type == "sound") {
            return p->fail(pass_label(pass, i) + " is a sound pass; this program makes no sound");
        } else {
            return p->fail(pass_label(pass, i) + " is of type \"" + type.substr(0, 40) + "\", which this program "
                           "does not know");
        }
    }
    for (const json *pass : unnamed_buffers) {
        uint32_t slot = 0;
        while (slot < 4 && taken[slot])
            ++slot;
        if (slot == 4)
            return p->fail("the export has more than four buffer passes");
        taken[slot] = true;
        buffers.push_back({pass, slot});
    }
    if (image == nullptr)
        return p->fail("the export has no image pass");
    placed->push_back({image, shader_files[SHADER_MAIN_FRAG].source_path, "Image"});
    for (const auto &[pass, slot] : buffers) {
        placed->push_back({pass, shader_files[SHADER_BUF0_FRAG + slot].source_path, buffer_names[slot]});
        // A buffer is read through the id of its output.
        const json &outputs = (*pass).contains("outputs") ? (*pass)["outputs"] : json::array();
        if (!outputs.is_array())
            return p->fail(std::string(buffer_names[slot]) + ": \"outputs\" is no list");
        for (const json &output : outputs) {
            std::string id;
            if (!output.is_object() || !member_text(output, "id", &id))
                return p->fail(std::string(buffer_names[slot]) + ": an output without an id");
            p->buffer_of_output[id] = slot;
        }
    }
    if (common != nullptr)
        placed->push_back({common, "shaders/common.glsl", "Common"});
    return true;
}

// " nearest clamp vflip": the sampler's words as the directive takes them.
bool sampler_words(planner *p, const json &input, const std::string &where, std::string *words)
{
    auto at = input.find("sampler");
    if (at == input.end())
        return true;
    if (!at->is_object())
        return p->fail(where + ": \"sampler\" is no object");
    std::string filter, wrap;
    if (member_text(*at, "filter", &filter)) {
        if (filter != "nearest" && filter != "linear" && filter != "mipmap")
            return p->fail(where + ": unknown filter \"" + filter.substr(0, 40) + "\"");
        *words += " " + filter;
    }
    if (member_text(*at, "wrap", &wrap)) {
        if (wrap != "clamp" && wrap != "repeat")
            return p->fail(where + ": unknown wrap \"" + wrap.substr(0, 40) + "\"");
        *words += " " + wrap;
    }
    bool vflip = false;
    std::string problem;
    if (!member_flag(*at, "vflip", &vflip, &problem))
        return p->fail(where + ": " + problem);
    if (vflip)
        *words += " vflip";
    return true;
}

// A media file's number among the textures (or cubemaps), a stand-in
// planned for each new one.
bool media_number(planner *p, const std::string &src, bool cube, const std::string &where, uint32_t *number)
{
    std::map<std::string, uint32_t> &numbers = cube ? p->cubemap_of_src : p->texture_of_src;
    auto known = numbers.find(src);
    if (known != numbers.end()) {
        *number = known->second;
        return true;
    }
    uint32_t limit = cube ? max_cubemaps : max_textures;
    if (numbers.size() >= limit)
        return p->fail(where + ": more than " + std::to_string(limit) + (cube ? " cubemaps" : " textures") +
                       " in the export; this program has " + std::to_string(limit));
    *number = static_cast<uint32_t>(numbers.size()) + 1;
    numbers[src] = *number;
    std::string shown = src.empty() ? std::string("an unnamed file") : src.substr(0, 200);
    if (cube) {
        std::string folder = "textures/cube" + std::to_string(*number);
        for (uint32_t f = 0; f < 6; ++f)
            p->plan.files.push_back({folder + "/" + cube_faces[f] + ".png", "", true, fnv1a(src) + f, face_size});
        p->plan.notes.push_back(folder + "/: a stand-in (noise, six faces) for the cubemap " + shown +
                                " of Shadertoy's media library; put its faces there as px, nx, py, ny, pz, nz.png");
    } else {
        std::string file = "textures/" + std::to_string(*number) + ".png";
        p->plan.files.push_back({file, "", true, fnv1a(src), texture_size});
        p->plan.notes.push_back(file + ": a stand-in (noise) for the texture " + shown +
                                " of Shadertoy's media library; put the real image there");
    }
    return true;
}

// The directive lines of one pass.
bool directives_of(planner *p, const pass_ref &ref, std::string *out)
{
    const json &pass = *ref.pass;
    if (!pass.contains("inputs"))
        return true;
    const json &inputs = pass["inputs"];
    if (!inputs.is_array())
        return p->fail(ref.name + ": \"inputs\" is no list");
    bool given[4] = {};
    std::string lines[4];
    for (const json &input : inputs) {
        if (!input.is_object())
            return p->fail(ref.name + ": an input is no object");
        auto channel_at = input.find("channel");
        if (channel_at == input.end() || !channel_at->is_number_integer() || *channel_at < 0 || *channel_at > 3)
            return p->fail(ref.name + ": an input's \"channel\" is not 0 to 3");
        uint32_t channel = channel_at->get<uint32_t>();
        std::string where = ref.name + ", iChannel" + std::to_string(channel);
        if (given[channel])
            return p->fail(where + " is given twice");
        given[channel] = true;
        std::string kind;
        if (!member_text(input, "ctype", &kind) && !member_text(input, "type", &kind))
            return p->fail(where + ": the input has no \"ctype\"");
        std::string words;
        if (!sampler_words(p, input, where, &words))
            return false;
        std::string source;
        if (kind == "buffer") {
            std::string id;
            if (!member_text(input, "id", &id))
                return p->fail(where + ": a buffer input without an id");
            auto buffer = p->buffer_of_output.find(id);
            if (buffer == p->buffer_of_output.end())
                return p->fail(where + ": reads buffer output " + id.substr(0, 40) + ", which no buffer pass writes");
            source = "buf" + std::to_string(buffer->second) + words;
        } else if (kind == "keyboard") {
            source = "keyboard";
        } else if (kind == "texture" || kind == "cubemap") {
            std::string src;
            if (!member_text(input, "src", &src))
                member_text(input, "filepath", &src);
            uint32_t number = 0;
            if (!media_number(p, src, kind == "cubemap", where, &number))
                return false;
            source = (kind == "cubemap" ? "cubemap " : "texture ") + std::to_string(number) + words;
        } else if (kind == "music" || kind == "musicstream" || kind == "mic" || kind == "video" ||
                   kind == "webcam" || kind == "volume") {
            return p->fail(where + " is a " + kind + " input; this program has no " +
                           (kind == "volume" ? "3D textures" : "sound, video or camera input"));
        } else {
            return p->fail(where + ": unknown input type \"" + kind.substr(0, 40) + "\"");
        }
        lines[channel] = "// iChannel" + std::to_string(channel) + ": " + source + "\n";
    }
    for (const std::string &line : lines)
        *out += line;
    return true;
}

}  // namespace

import_plan plan_shadertoy_import(const std::string &json_text)
{
    planner p = {};
    p.plan.ok = true;
    if (nesting_depth(json_text, max_export_depth) > max_export_depth) {
        p.fail("the JSON nests deeper than " + std::to_string(max_export_depth) + " levels");
        return p.plan;
    }
    json root = json::parse(json_text, nullptr, false);
    if (root.is_discarded()) {
        p.fail("this is no JSON text");
        return p.plan;
    }
    std::string problem;
    const json *shader = shader_object(root, &problem);
    if (shader == nullptr) {
        p.fail(problem);
        return p.plan;
    }
    std::vector<pass_ref> passes;
    if (!place_passes(&p, (*shader)["renderpass"], &passes))
        return p.plan;
    std::vector<import_file> sources;
    for (const pass_ref &ref : passes) {
        std::string text;
        if (ref.file != "shaders/common.glsl" && !directives_of(&p, ref, &text))
            return p.plan;
        text += (*ref.pass)["code"].get<std::string>();
        if (text.empty() || text.back() != '\n')
            text += '\n';
        sources.push_back({ref.file, text, false, 0, 0});
    }
    // Sources first, then the stand-ins in the order they were met.
    sources.insert(sources.end(), p.plan.files.begin(), p.plan.files.end());
    p.plan.files = std::move(sources);
    return p.plan;
}
