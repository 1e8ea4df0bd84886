// "--import-shadertoy EXPORT.json DIR": a folder this program runs, made
// from a Shadertoy JSON export. The plan is pure (text in, files out); the
// writing is its own step, so that an export that cannot be represented is
// refused before anything is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Deeper nesting is refused before the JSON parser sees it; Shadertoy's own
// is five levels deep.
constexpr int max_export_depth = 32;

struct import_file {
    std::string path;        // relative to DIR: "shaders/main.frag", "textures/cube1/px.png"
    std::string text;        // a source's text
    bool image;              // a stand-in PNG instead of a text
    uint32_t seed;           // the stand-in's noise
    uint32_t size;           // its width and height
};

struct import_plan {
    bool ok;
    std::string problem;             // !ok: why the export cannot be represented
    std::vector<import_file> files;  // in the order they are written
    std::vector<std::string> notes;  // one line per stand-in: what it stands for
};

// The folder an export becomes: its passes as shaders/main.frag,
// buf.frag .. buf3.frag (Buffer A to D) and shaders/common.glsl, every
// input as a channel directive, a stand-in image for every texture and
// cubemap of Shadertoy's media library.
import_plan plan_shadertoy_import(const std::string &json_text);

// Reads the export, plans and writes DIR; prints what it did to out and
// what went wrong to err. 0 when the folder was written, 1 otherwise (and
// then nothing was written: DIR holds files already, the export cannot be
// read or represented). An export is read as any text file of the
// program is (text_file.h): a regular file of at most 4 MB.
int import_shadertoy(const char *export_path, const char *dir, FILE *out, FILE *err);
