// The scene's Vulkan objects in the renderer record: the full-screen
// triangle, the textures, the shader modules, the targets of the passes, and
// per pass a layout, a pipeline with its descriptor pool, and one set.
#pragma once

#include "launcher/renderer.h"

// What the set-up makes: everything on the first call (or after
// release_scene), then only what depends on the target's size, with the
// shaders read again when reload_shaders. Reported on failure; what was made
// stays in the record for release_scene.
vk_error create_scene(renderer *r, bool reload_shaders);
vk_error create_texture(renderer *r, vk_image *image, const uint8_t *pixels, uint32_t width, uint32_t height,
                        const char *name, bool mipmaps, bool linear_filter);

// The size-dependent half, for the rebuild: targets, render passes,
// layouts and pipelines; with release_shaders also the modules.
void release_sized_scene(renderer *r, bool release_shaders);
// Everything of the scene.
void release_scene(renderer *r);

// Makes the shader modules and pipelines again from the folder's files and
// puts them in place of the old ones; the images, their contents and
// everything else stay. On failure the errors are printed and the old
// shaders stay in use.
bool reload_scene_shaders(renderer *r);
// Reads textures/<slot + 1>.png again into its slot; on failure the old
// texture stays.
bool reload_file_texture(renderer *r, uint32_t slot);
