#include "launcher/cubemap_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/texture_file.h"

const char *const cube_face_names[cube_face_count] = {"px", "nx", "py", "ny", "pz", "nz"};


bool load_cube_faces(const char *folder, uint32_t max_dimension, cube_pixels *out)
{
    *out = {};
    texture_pixels faces[cube_face_count] = {};
    uint32_t size = 0;
    for (uint32_t f = 0; f < cube_face_count; ++f) {
        char path[300];
        snprintf(path, sizeof path, "%s/%s.png", folder, cube_face_names[f]);
        texture_refusal refusal = load_texture_file(path, max_dimension, &faces[f]);
        char reason[120] = {};
        if (refusal.problem != nullptr)
            snprintf(reason, sizeof reason, "%s", refusal.missing ? "is missing" : refusal.problem);
        else if (faces[f].width != faces[f].height)
            snprintf(reason, sizeof reason, "is not square (%ux%u)", faces[f].width, faces[f].height);
        else if (size != 0 && faces[f].width != size)
            snprintf(reason, sizeof reason, "is %ux%u, the other faces %ux%u", faces[f].width, faces[f].height,
                     size, size);
        else if (static_cast<uint64_t>(faces[f].width) * faces[f].width * cube_face_count > max_texture_pixels)
            snprintf(reason, sizeof reason, "is too large for a cube face");
        if (reason[0] != '\0') {
            printf("Cubemap %s: %s.png %s; the face reads black\n", folder, cube_face_names[f], reason);
            free_texture_pixels(&faces[f]);
            continue;
        }
        size = faces[f].width;
        // The decoder gives the file's bottom row first; a face wants its top row first.
        flip_texture_rows(faces[f].pixels, size, size);
    }
    out->size = size != 0 ? size : 1;
    size_t face_bytes = static_cast<size_t>(out->size) * out->size * 4;
    out->pixels = static_cast<uint8_t *>(calloc(cube_face_count, face_bytes));
    bool ok = out->pixels != nullptr;
    if (!ok)
        printf("Cubemap %s: out of memory\n", folder);
    for (uint32_t f = 0; f < cube_face_count; ++f) {
        if (ok && faces[f].pixels != nullptr)
            memcpy(out->pixels + f * face_bytes, faces[f].pixels, face_bytes);
        free_texture_pixels(&faces[f]);
    }
    return ok;
}

void free_cube_pixels(cube_pixels *cube)
{
    free(cube->pixels);
    *cube = {};
}
