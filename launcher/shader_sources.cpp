#include "launcher/shader_sources.h"

#include <cctype>
#include <cstring>

const shader_file_info shader_files[shader_file_count] = {
    {"main.vert", "shaders/main.vert", "shaders/spv/main.vert.spv", VK_SHADER_STAGE_VERTEX_BIT, -1},
    {"main.frag", "shaders/main.frag", "shaders/spv/main.frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT, -1},
    {"buf.vert", "shaders/buf.vert", "shaders/spv/buf.vert.spv", VK_SHADER_STAGE_VERTEX_BIT, -1},
    {"buf.frag", "shaders/buf.frag", "shaders/spv/buf.frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT, 0},
    {"buf1.frag", "shaders/buf1.frag", "shaders/spv/buf1.frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT, 1},
    {"buf2.frag", "shaders/buf2.frag", "shaders/spv/buf2.frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT, 2},
    {"buf3.frag", "shaders/buf3.frag", "shaders/spv/buf3.frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT, 3},
};

void use_single_shader_file(shader_set_files *files, const std::string &name)
{
    files->single_file = true;
    files->image_source = name;
    files->image_spirv = "spv/" + name + ".spv";
}

shader_file_info shader_file_of(const shader_set_files *files, shader_file_id id)
{
    shader_file_info info = shader_files[id];
    if (files == nullptr || !files->single_file)
        return info;
    if (id == SHADER_MAIN_FRAG) {
        info.name = files->image_source.c_str();
        info.source_path = files->image_source.c_str();
        info.spirv_path = files->image_spirv.c_str();
    } else {
        info.source_path = "";
        info.spirv_path = "";
    }
    return info;
}

shader_file_id shader_file_of_slot(uint32_t slot)
{
    if (slot < 2)
        return static_cast<shader_file_id>(slot);
    if (slot % 2 == 0)
        return SHADER_BUF_VERT;
    return static_cast<shader_file_id>(SHADER_BUF0_FRAG + (slot - 3) / 2);
}

shader_origin choose_shader_origin(shader_file_id file, bool source_mode, source_state source, bool spirv_exists,
                                   bool can_compile)
{
    // Refused whatever the build, and never quietly: a stray FIFO or folder
    // of a source's name would otherwise hide which file is drawn.
    if (source == SOURCE_NOT_REGULAR)
        return spirv_exists ? ORIGIN_SPIRV_NOT_REGULAR : ORIGIN_NOT_REGULAR;
    bool source_exists = source == SOURCE_REGULAR;
    if (!source_mode)
        return ORIGIN_SPIRV;
    if (source_exists && can_compile)
        return ORIGIN_SOURCE;
    if (source_exists && spirv_exists)
        return ORIGIN_SPIRV_NO_COMPILER;
    if (source_exists)
        return ORIGIN_MISSING;
    if (spirv_exists)
        return ORIGIN_SPIRV;
    if (shader_files[file].stage == VK_SHADER_STAGE_VERTEX_BIT)
        return ORIGIN_BUILTIN;
    if (shader_files[file].buffer_pass >= 0)
        return ORIGIN_SKIPPED;
    return ORIGIN_MISSING;
}

namespace {

// The text with comments, strings and preprocessor lines blanked out
// (newlines kept), so that a name in a comment does not count.
std::string code_only(const std::string &text)
{
    std::string out = text;
    size_t i = 0, n = text.size();
    bool line_start = true;
    while (i < n) {
        char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n')
                out[i++] = ' ';
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            out[i++] = ' ';
            out[i++] = ' ';
            while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) {
                if (text[i] != '\n')
                    out[i] = ' ';
                ++i;
            }
            for (int k = 0; k < 2 && i < n; ++k)
                out[i++] = ' ';
        } else if (c == '#' && line_start) {
            while (i < n && text[i] != '\n')
                out[i++] = ' ';
        } else if (c == '"') {
            out[i++] = ' ';
            while (i < n && text[i] != '"' && text[i] != '\n')
                out[i++] = ' ';
            if (i < n && text[i] == '"')
                out[i++] = ' ';
        } else {
            if (c == '\n')
                line_start = true;
            else if (!isspace(static_cast<unsigned char>(c)))
                line_start = false;
            ++i;
        }
    }
    return out;
}

bool is_identifier_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

size_t skip_space(const std::string &s, size_t i)
{
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

}  // namespace

bool defines_function(const std::string &text, const char *name)
{
    std::string code = code_only(text);
    size_t length = strlen(name);
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        if (at > 0 && is_identifier_char(code[at - 1]))
            continue;
        size_t i = at + length;
        if (i < code.size() && is_identifier_char(code[i]))
            continue;
        i = skip_space(code, i);
        if (i >= code.size() || code[i] != '(')
            continue;
        int depth = 0;
        for (; i < code.size(); ++i) {
            if (code[i] == '(')
                ++depth;
            else if (code[i] == ')' && --depth == 0)
                break;
        }
        // A list that is never closed stays open for every later name too:
        // looking on would scan the rest of the text again for each.
        if (i >= code.size())
            return false;
        i = skip_space(code, i + 1);
        if (i < code.size() && code[i] == '{')
            return true;
    }
    return false;
}

bool is_shadertoy_source(const std::string &text)
{
    return defines_function(text, "mainImage") && !defines_function(text, "main");
}

namespace {

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// "buf2" or "texture 3" or "keyboard"; false for anything else.
bool parse_channel_source(const std::string &value, channel_binding *out)
{
    if (value == "keyboard") {
        *out = {CHANNEL_KEYBOARD, 0};
        return true;
    }
    if (value.size() == 4 && value.compare(0, 3, "buf") == 0 && value[3] >= '0' && value[3] <= '3') {
        *out = {CHANNEL_BUFFER, static_cast<uint32_t>(value[3] - '0')};
        return true;
    }
    if (value.compare(0, 7, "texture") == 0) {
        std::string number = trim(value.substr(7));
        if (number.size() == 1 && number[0] >= '1' && number[0] <= '4' && value.size() > 7 &&
            isspace(static_cast<unsigned char>(value[7]))) {
            *out = {CHANNEL_TEXTURE, static_cast<uint32_t>(number[0] - '1')};
            return true;
        }
    }
    return false;
}

// Whether a block comment is open at the end of a line, given whether one
// was at its start. Quoted text and line comments open none.
bool block_comment_open_after(const std::string &text, size_t start, size_t end, bool open)
{
    for (size_t i = start; i < end; ++i) {
        bool pair = i + 1 < end;
        if (open) {
            if (text[i] == '*' && pair && text[i + 1] == '/') {
                open = false;
                ++i;
            }
        } else if (text[i] == '/' && pair && text[i + 1] == '/') {
            return false;
        } else if (text[i] == '/' && pair && text[i + 1] == '*') {
            open = true;
            ++i;
        } else if (text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos || close >= end)
                return false;
            i = close;
        }
    }
    return open;
}

// The first word after "iChannelN" names a source ("buf1", "texture 2",
// "keyboard"): the line was meant as a directive. Prose ("iChannel0 is
// the noise") is left alone.
bool names_a_source(const std::string &words)
{
    std::string word = words.substr(0, words.find_first_of(" \t"));
    if (word == "keyboard" || word == "texture")
        return true;
    for (const char *prefix : {"buf", "texture"}) {
        size_t n = strlen(prefix);
        if (word.size() > n && word.compare(0, n, prefix) == 0 &&
            word.find_first_not_of("0123456789", n) == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

channel_directives parse_channel_directives(const std::string &text, const char *file_name)
{
    channel_directives result = {};
    for (uint32_t n = 0; n < 4; ++n)
        result.channels[n] = {CHANNEL_TEXTURE, n};
    bool given[4] = {};

    size_t start = 0;
    bool in_block_comment = false;
    for (int line = 1; start <= text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        bool commented_out = in_block_comment;
        in_block_comment = block_comment_open_after(text, start, end, in_block_comment);
        std::string row = trim(text.substr(start, end - start));
        start = end + 1;
        // A directive inside /* */ is commented out like the code around it.
        if (commented_out || row.compare(0, 2, "//") != 0)
            continue;
        std::string rest = trim(row.substr(2));
        if (rest.compare(0, 8, "iChannel") != 0)
            continue;
        std::string place = std::string(file_name) + ":" + std::to_string(line) + ": ";
        size_t colon = rest.find(':');
        if (colon == std::string::npos) {
            size_t words = rest.find_first_of(" \t=-");
            std::string channel = rest.substr(0, words);
            std::string value = words == std::string::npos ? std::string() : trim(rest.substr(words));
            while (!value.empty() && (value[0] == '=' || value[0] == '-' || value[0] == '>'))
                value = trim(value.substr(1));
            if (names_a_source(value))
                result.warnings.push_back(place + "warning: no colon after " + channel +
                                          ", so this line is no channel directive (write \"// " + channel + ": " +
                                          value + "\")");
            continue;  // otherwise prose that mentions a channel
        }
        std::string channel = trim(rest.substr(8, colon - 8));
        std::string value = trim(rest.substr(colon + 1));
        auto fail = [&](const std::string &message) { result.errors.push_back(place + message); };
        if (channel.size() != 1 || channel[0] < '0' || channel[0] > '3') {
            fail("channel directive for iChannel" + channel + ": only iChannel0 to iChannel3 exist");
            continue;
        }
        uint32_t n = static_cast<uint32_t>(channel[0] - '0');
        channel_binding binding = {};
        if (!parse_channel_source(value, &binding)) {
            fail("iChannel" + channel + ": unknown source \"" + value +
                 "\" (buf0 to buf3, texture 1 to texture 4, or keyboard)");
            continue;
        }
        if (given[n]) {
            fail("iChannel" + channel + " is given twice");
            continue;
        }
        given[n] = true;
        result.channels[n] = binding;
    }
    return result;
}

std::string wrap_shadertoy_source(const std::string &text, const channel_directives &directives, bool image_pass)
{
    std::string out = "#version 450\n";
    if (image_pass)
        out += "#define SHADERTOY_IMAGE_PASS\n";
    for (uint32_t n = 0; n < 4; ++n) {
        const channel_binding &c = directives.channels[n];
        out += "#define iChannel" + std::to_string(n) + " ";
        switch (c.kind) {
        case CHANNEL_TEXTURE: out += "iChannel[" + std::to_string(c.index) + "]\n"; break;
        case CHANNEL_BUFFER: out += "iBuffer[" + std::to_string(c.index) + "]\n"; break;
        case CHANNEL_KEYBOARD: out += "iKeyboard\n"; break;
        }
    }
    out += "#include \"shadertoy.glsl\"\n#line 1\n";
    out += text;
    out += "\n";
    return out;
}

std::vector<std::string> compiler_message_lines(const std::string &message)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < message.size()) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos)
            end = message.size();
        std::string line = message.substr(start, end - start);
        start = end + 1;
        if (trim(line).empty())
            continue;
        size_t space = line.find(' ');
        bool count_line = space != std::string::npos && space > 0 &&
                          line.find_first_not_of("0123456789") == space &&
                          (line.compare(space, 17, " error generated.") == 0 ||
                           line.compare(space, 18, " errors generated.") == 0);
        if (!count_line)
            lines.push_back(line);
    }
    return lines;
}
