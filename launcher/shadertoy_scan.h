// What a Shadertoy-style source is once the preprocessor has run over it:
// whether it defines mainImage (or main), which names it declares itself at
// global scope, and the text rewritten so that GLSL ES habits compile as
// GLSL 4.50. Pure text logic over glslang's preprocessed output (macros
// expanded, comments and inactive #if branches gone, line numbers kept by
// blank lines and #line directives); no compiler, no files.
#pragma once

#include <string>
#include <vector>

// The prefix that words free in GLSL ES but taken in GLSL 4.50 get
// ("sample" becomes "launcher_es_sample"); compiler messages drop it again.
extern const char shadertoy_es_prefix[];

struct shadertoy_scan {
    bool defines_main_image;             // a global function definition named mainImage
    bool defines_main;                   // ... named main
    std::vector<std::string> own_names;  // names declared at global scope, sorted, each once
    std::string text;                    // the rewritten text; every newline where it was
    std::vector<std::string> warnings;   // "file:line: warning: message"
    std::vector<std::string> errors;     // "file:line: message": constructs that cannot be carried over
};

// preprocessed: glslang's preprocessed output. known_uniforms: names the
// header provides, whose loose "uniform" declarations are dropped in
// favour of the header's.
// file_name names the text's first part in messages, until a #line names another.
shadertoy_scan scan_shadertoy_source(const std::string &preprocessed, const std::vector<std::string> &known_uniforms,
                                     const char *file_name);

// The Shadertoy names that the header declares and that a loose uniform
// declaration may stand for.
const std::vector<std::string> &shadertoy_uniform_names();

// A compiler message with shadertoy_es_prefix taken out of every name.
std::string without_es_prefix(const std::string &message);
