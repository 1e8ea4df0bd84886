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

// Writes the pattern with the frame number into out; false when the pattern
// is not usable or the name does not fit into size bytes.
bool format_output_name(char *out, size_t size, const char *pattern, int32_t frame);
