// A cubemap from six PNG faces in one folder (textures/cubeN/px.png, nx,
// py, ny, pz, nz), each read and checked as a texture file is, with the
// file's top row first (a cube face's first row is its t = 0 edge, as the
// faces are usually drawn). A face that is missing, refused, not square or
// of another size than the first good face reads black and is named in
// one line.
#pragma once

#include <cstdint>

constexpr uint32_t cube_face_count = 6;
extern const char *const cube_face_names[cube_face_count];  // "px", "nx", "py", "ny", "pz", "nz"

struct cube_pixels {
    uint8_t *pixels;  // six faces of size x size x 4 bytes, +x -x +y -y +z -z; free with free_cube_pixels
    uint32_t size;    // 1 when no face could be used
};

// False only when memory ran out (said in a line); every face is then black.
bool load_cube_faces(const char *folder, uint32_t max_dimension, cube_pixels *out);
void free_cube_pixels(cube_pixels *cube);
