// What the program does while the GPU takes longer than a second: it says
// so once, keeps reading window events and applying the key actions, and,
// when the user asked to quit and the frame is still not done a few seconds
// later (a shader that never finishes), ends at once.
#pragma once

#include "launcher/glsl_compiler.h"
#include "launcher/renderer.h"
#include "vk_utils/vk_wait.h"

constexpr uint32_t forced_exit_seconds = 3;

// The hook for every wait of the run (the render essentials carry it).
vk_wait_hook gpu_wait_hook(renderer *r);

// The hook for a GLSL compile's wait: the same reading of events and key
// actions; a request to quit stops the compile.
glsl_wait_hook compile_wait_hook(renderer *r);
