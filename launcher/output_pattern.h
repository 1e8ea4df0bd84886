// File names of written frames: a pattern with one printf-style integer
// conversion, such as "frames/%05d.png", filled with the frame number.
#pragma once

#include <cstddef>
#include <cstdint>

// Why a pattern cannot be used, or null. A pattern holds one conversion of
// %d, %i or %u, with optional flags ("-", "+", " ", "0"), a width and a
// precision of up to two digits each; "%%" stands for a percent sign. Every
// other conversion (%s, %n, ...) is refused, since the pattern comes from the
// command line and is never handed to printf as it is.
const char *output_pattern_problem(const char *pattern);

// Why the pattern cannot name the frames of a run, or null: its own problem
// or, for a pattern without a conversion, which gives every frame the same
// name, that the run may write more than one frame. frame_limit is that of
// "--frames" (0: no limit), every that of "--output-every".
const char *output_names_problem(const char *pattern, int32_t frame_limit, int32_t every);

// Writes the pattern with the frame number into out; false when the pattern
// is not usable or the name does not fit into size bytes.
bool format_output_name(char *out, size_t size, const char *pattern, int32_t frame);
