// "--new DIR": a folder to start from, with an image pass and a buffer pass
// written as Shadertoy-style sources. Nothing that exists is overwritten.
#pragma once

#include <cstdio>

// The two sources the folder gets (for tests that compile them too).
extern const char starter_image_source[];
extern const char starter_buffer_source[];

// Writes DIR/shaders/main.frag and DIR/shaders/buf.frag into a new or empty
// folder, and then says how to run it (program: the command that runs this
// program). Anything else at DIR (a file, a folder that holds something) is
// refused before anything is written. The exit status: 0, or 1 after one
// line on `err` saying why.
int write_starter_folder(const char *folder, const char *program, FILE *out, FILE *err);
