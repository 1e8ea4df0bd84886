#include "launcher/shadertoy_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

const char shadertoy_es_prefix[] = "launcher_es_";

namespace {

// Words that GLSL ES 3.00 leaves to the shader and GLSL 4.50 (as glslang
// compiles it for Vulkan) takes: "sample" is an interpolation qualifier
// there, the others are types or qualifiers. Found by compiling each of
// 4.50's keywords as a variable name under both versions; "sample" is
// reserved in the ES grammar, yet browsers accept it.
const char *const es_free_words[] = {
    "sample", "buffer", "precise", "sampler", "samplerShadow", "texture1D", "texture2D", "texture3D",
    "textureCube", "texture2DArray", "imageCubeArray", "iimageCubeArray", "uimageCubeArray", "image2DMS",
    "iimage2DMS", "uimage2DMS", "image2DMSArray", "iimage2DMSArray", "uimage2DMSArray", "subpassInput",
    "isubpassInput", "usubpassInput", "subpassInputMS", "isubpassInputMS", "usubpassInputMS",
};

// GLSL ES precision qualifiers: meaningless in GLSL 4.50, and there an
// overload that differs only in them is refused.
bool is_precision_word(const std::string &word)
{
    return word == "lowp" || word == "mediump" || word == "highp";
}

bool is_es_free_word(const std::string &word)
{
    for (const char *free_word : es_free_words)
        if (word == free_word)
            return true;
    return false;
}

// Scalar, vector and matrix types: T(0) is their zero.
bool is_numeric_type(const std::string &type)
{
    if (type == "float" || type == "int" || type == "uint" || type == "bool" || type == "double")
        return true;
    for (const char *prefix : {"vec", "ivec", "uvec", "bvec", "dvec", "mat", "dmat"}) {
        size_t n = strlen(prefix);
        if (type.size() > n && type.compare(0, n, prefix) == 0 && isdigit(static_cast<unsigned char>(type[n])))
            return true;
    }
    return false;
}

struct token {
    size_t begin, end;
    bool identifier;
    std::string file;
    int line;
};

bool is_identifier_start(char c)
{
    return isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_identifier_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// "#line N" or "#line N "file"": the next line is N, of file.
void follow_line_directive(const std::string &directive, std::string *file, int *line)
{
    size_t at = directive.find_first_not_of(" \t", 1);
    if (at == std::string::npos || directive.compare(at, 4, "line") != 0)
        return;
    at = directive.find_first_not_of(" \t", at + 4);
    if (at == std::string::npos || !isdigit(static_cast<unsigned char>(directive[at])))
        return;
    long number = strtol(directive.c_str() + at, nullptr, 10);
    *line = static_cast<int>(std::min(number, 1L << 30)) - 1;
    size_t quote = directive.find('"', at);
    if (quote != std::string::npos) {
        size_t close = directive.find('"', quote + 1);
        if (close != std::string::npos)
            *file = directive.substr(quote + 1, close - quote - 1);
    }
}

// Identifiers, numbers and single punctuation characters; preprocessor
// lines (#line, #extension, #pragma) are no tokens. The preprocessed text
// has no comments and no strings.
std::vector<token> tokenize(const std::string &text, const char *file_name)
{
    std::vector<token> tokens;
    std::string file = file_name;
    int line = 1;
    bool line_start = true;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            line_start = true;
            ++i;
        } else if (isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' && line_start) {
            size_t end = text.find('\n', i);
            if (end == std::string::npos)
                end = n;
            follow_line_directive(text.substr(i, end - i), &file, &line);
            i = end;
        } else {
            line_start = false;
            size_t begin = i;
            bool identifier = is_identifier_start(c);
            if (identifier || isdigit(static_cast<unsigned char>(c)) ||
                (c == '.' && i + 1 < n && isdigit(static_cast<unsigned char>(text[i + 1])))) {
                while (i < n && (is_identifier_char(text[i]) || (!identifier && text[i] == '.')))
                    ++i;
            } else {
                ++i;
            }
            tokens.push_back({begin, i, identifier, file, line});
        }
    }
    return tokens;
}

struct scanner {
    const std::string *text;
    std::vector<token> tokens;
    std::vector<std::string> replacement;  // per token
    std::vector<bool> replaced;
    const std::vector<std::string> *known_uniforms;
    shadertoy_scan *out;

    std::string word(size_t i) const
    {
        return text->substr(tokens[i].begin, tokens[i].end - tokens[i].begin);
    }
    bool is(size_t i, const char *s) const
    {
        size_t length = strlen(s);
        return i < tokens.size() && tokens[i].end - tokens[i].begin == length &&
               text->compare(tokens[i].begin, length, s) == 0;
    }
    void replace(size_t i, const std::string &with)
    {
        replacement[i] = with;
        replaced[i] = true;
    }
    std::string place(size_t i) const
    {
        const token &t = tokens[i];
        return (t.file.empty() ? std::string() : t.file + ":") + std::to_string(t.line) + ": ";
    }
    bool known_uniform(const std::string &name) const
    {
        return std::find(known_uniforms->begin(), known_uniforms->end(), name) != known_uniforms->end();
    }
};

// The index after the group that opens at i ("(", "[" or "{"), or the end.
size_t skip_group(const scanner &s, size_t i)
{
    int depth = 0;
    for (; i < s.tokens.size(); ++i) {
        if (s.is(i, "(") || s.is(i, "[") || s.is(i, "{"))
            ++depth;
        else if ((s.is(i, ")") || s.is(i, "]") || s.is(i, "}")) && --depth == 0)
            return i + 1;
    }
    return i;
}

void blank(scanner *s, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i)
        s->replace(i, "");
}

// Precision statements go whole; precision qualifiers go wherever they are.
void drop_precision(scanner *s)
{
    for (size_t i = 0; i < s->tokens.size(); ++i) {
        if (s->is(i, "precision")) {
            size_t end = i;
            while (end < s->tokens.size() && !s->is(end, ";"))
                ++end;
            blank(s, i, std::min(end + 1, s->tokens.size()));
            i = end;
        } else if (s->tokens[i].identifier && is_precision_word(s->word(i))) {
            s->replace(i, "");
        }
    }
}

void rename_es_words(scanner *s)
{
    for (size_t i = 0; i < s->tokens.size(); ++i)
        if (s->tokens[i].identifier && !s->replaced[i] && is_es_free_word(s->word(i)))
            s->replace(i, shadertoy_es_prefix + s->word(i));
}

// The tokens [begin, end) of a global statement without precision words.
std::vector<size_t> meaningful(const scanner &s, size_t begin, size_t end)
{
    std::vector<size_t> out;
    for (size_t i = begin; i < end; ++i)
        if (!(s.tokens[i].identifier && is_precision_word(s.word(i))))
            out.push_back(i);
    return out;
}

// "uniform T a, b = 1.0;" outside a block: Vulkan's GLSL has no such
// uniform. A name the header has is the header's; any other becomes a
// global that starts at zero (or at its initialiser).
void rewrite_loose_uniform(scanner *s, const std::vector<size_t> &at, size_t end)
{
    if (at.size() < 3 || !s->tokens[at[1]].identifier)
        return;
    std::string type = s->word(at[1]);
    bool opaque = !is_numeric_type(type);
    std::string generated;
    size_t k = 2;
    while (k < at.size() && !s->is(at[k], ";")) {
        size_t declarator = at[k];
        if (!s->tokens[declarator].identifier)
            return;  // not a form this reads: the compiler says what is wrong
        std::string name = s->word(declarator);
        ++k;
        bool array = k < at.size() && s->is(at[k], "[");
        size_t init_begin = 0, init_end = 0;
        int depth = 0;
        for (; k < at.size(); ++k) {
            if (s->is(at[k], "(") || s->is(at[k], "[") || s->is(at[k], "{"))
                ++depth;
            else if (s->is(at[k], ")") || s->is(at[k], "]") || s->is(at[k], "}"))
                --depth;
            else if (depth == 0 && s->is(at[k], "=") && init_begin == 0)
                init_begin = at[k] + 1;
            else if (depth == 0 && (s->is(at[k], ",") || s->is(at[k], ";")))
                break;
        }
        if (init_begin != 0)
            init_end = at[k - 1] + 1;
        if (k < at.size() && s->is(at[k], ","))
            ++k;
        if (s->known_uniform(name))
            continue;
        if (opaque || array) {
            s->out->errors.push_back(s->place(declarator) + "uniform " + type + " " + name + (array ? "[...]" : "") +
                                     ": a uniform outside a block can only be one of Shadertoy's own (iTime, "
                                     "iChannel0, ...); make it a " +
                                     (opaque ? "channel" : "constant array"));
            continue;
        }
        std::string init = type + "(0)";
        if (init_begin != 0) {
            init.clear();
            for (size_t t = init_begin; t < init_end; ++t)
                init += s->text->substr(s->tokens[t].begin, s->tokens[t].end - s->tokens[t].begin) + " ";
        }
        generated += type + " " + name + " = " + init + "; ";
        s->out->own_names.push_back(name);
        s->out->warnings.push_back(s->place(declarator) + "warning: uniform " + type + " " + name +
                                   " is no uniform of Shadertoy's; it is a global that stays " +
                                   (init_begin != 0 ? "at its initialiser" : "zero"));
    }
    blank(s, at[0], end);
    s->replace(at[0], generated);
}

// One global statement, tokens [begin, end): what it declares.
void declared_names(scanner *s, size_t begin, size_t end, bool defined_body)
{
    std::vector<size_t> at = meaningful(*s, begin, end);
    if (at.empty() || s->is(at[0], "precision"))
        return;
    bool has_block = false;
    for (size_t i : at)
        has_block = has_block || s->is(i, "{");
    if (s->is(at[0], "uniform") && !has_block && !defined_body) {
        rewrite_loose_uniform(s, at, end);
        return;
    }
    // A function: "T name(" before any "=".
    for (size_t k = 1; k < at.size(); ++k) {
        if (s->is(at[k], "=") || s->is(at[k], "{"))
            break;
        if (s->is(at[k], "(") && s->tokens[at[k - 1]].identifier && !s->is(at[k - 1], "layout")) {
            std::string name = s->word(at[k - 1]);
            s->out->own_names.push_back(name);
            if (defined_body && name == "mainImage")
                s->out->defines_main_image = true;
            if (defined_body && name == "main")
                s->out->defines_main = true;
            return;
        }
    }
    // Variables, and the names of structs and blocks: the last name of a
    // piece before "=", "[" or a body, and the first after each comma.
    bool first_piece = true;
    size_t k = 0;
    while (k < at.size()) {
        std::string last;
        bool stopped = false;
        for (; k < at.size() && !s->is(at[k], ",") && !s->is(at[k], ";"); ++k) {
            if (s->is(at[k], "(") || s->is(at[k], "[") || s->is(at[k], "{")) {
                if (s->is(at[k], "{") && !last.empty())
                    s->out->own_names.push_back(last);  // struct or block name
                if (!s->is(at[k], "{") || !first_piece)
                    stopped = true;
                bool body = s->is(at[k], "{");
                size_t after = skip_group(*s, at[k]);
                while (k + 1 < at.size() && at[k + 1] < after)
                    ++k;
                if (body)
                    last.clear();
                continue;
            }
            if (s->is(at[k], "="))
                stopped = true;
            if (!stopped && s->tokens[at[k]].identifier && (first_piece || last.empty()))
                last = s->word(at[k]);
        }
        if (!last.empty() && last.compare(0, 3, "gl_") != 0)
            s->out->own_names.push_back(last);
        first_piece = false;
        ++k;
    }
}

void scan_globals(scanner *s)
{
    size_t n = s->tokens.size();
    size_t i = 0;
    while (i < n) {
        size_t start = i;
        bool function_head = false;
        bool assigned = false;
        int paren = 0;
        bool done = false;
        while (i < n && !done) {
            if (s->is(i, "(")) {
                if (paren == 0 && !assigned && i > start && s->tokens[i - 1].identifier)
                    function_head = true;
                ++paren;
                ++i;
            } else if (s->is(i, ")")) {
                --paren;
                ++i;
            } else if (paren > 0) {
                ++i;
            } else if (s->is(i, "=")) {
                assigned = true;
                ++i;
            } else if (s->is(i, ";")) {
                declared_names(s, start, i + 1, false);
                ++i;
                done = true;
            } else if (s->is(i, "{")) {
                if (function_head && !assigned && i > start && s->is(i - 1, ")")) {
                    declared_names(s, start, i, true);
                    i = skip_group(*s, i);
                    done = true;
                } else {
                    i = skip_group(*s, i);  // a struct's or block's members, or an initialiser list
                }
            } else if (s->is(i, "}")) {
                ++i;  // a stray brace: the compiler reports it
                done = true;
            } else {
                ++i;
            }
        }
        if (!done && start < n)
            declared_names(s, start, n, false);
    }
}

}  // namespace

shadertoy_scan scan_shadertoy_source(const std::string &preprocessed, const std::vector<std::string> &known_uniforms,
                                     const char *file_name)
{
    shadertoy_scan out = {};
    scanner s = {};
    s.text = &preprocessed;
    s.tokens = tokenize(preprocessed, file_name);
    s.replacement.resize(s.tokens.size());
    s.replaced.resize(s.tokens.size());
    s.known_uniforms = &known_uniforms;
    s.out = &out;

    scan_globals(&s);
    drop_precision(&s);
    rename_es_words(&s);

    std::sort(out.own_names.begin(), out.own_names.end());
    out.own_names.erase(std::unique(out.own_names.begin(), out.own_names.end()), out.own_names.end());

    size_t copied = 0;
    for (size_t i = 0; i < s.tokens.size(); ++i) {
        if (!s.replaced[i])
            continue;
        out.text.append(preprocessed, copied, s.tokens[i].begin - copied);
        out.text += s.replacement[i];
        copied = s.tokens[i].end;
    }
    out.text.append(preprocessed, copied, std::string::npos);
    return out;
}

const std::vector<std::string> &shadertoy_uniform_names()
{
    static const std::vector<std::string> names = {
        "iResolution", "iTime",     "iTimeDelta", "iFrame",    "iFrameRate",         "iDate",
        "iMouse",      "iChannel0", "iChannel1",  "iChannel2", "iChannel3",          "iChannelResolution",
        "iChannelTime", "iSampleRate",
    };
    return names;
}

std::string without_es_prefix(const std::string &message)
{
    std::string out;
    size_t length = strlen(shadertoy_es_prefix);
    size_t at = 0;
    for (size_t found = message.find(shadertoy_es_prefix); found != std::string::npos;
         found = message.find(shadertoy_es_prefix, at)) {
        out.append(message, at, found - at);
        at = found + length;
    }
    out.append(message, at, std::string::npos);
    return out;
}
