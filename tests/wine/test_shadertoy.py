"""The Windows program and a Shadertoy-style source with the channel table:
it compiles the source with the header itself, and the source's directives
say what the channels sample: a cubemap and a texture with its own
sampling, drawn headless and checked by their pixels."""

from harness import read_png
from wine_harness import files_from, png_bytes

SOURCE = (
    "// iChannel0: texture 1 nearest clamp\n"
    "// iChannel2: cubemap 1\n"
    "void mainImage(out vec4 c, in vec2 u)\n"
    "{\n"
    "    vec3 d[2] = vec3[2](vec3(1, 0, 0), vec3(0, -1, 0));\n"
    "    c = vec4(texture(iChannel2, d[int(u.x / iResolution.x * 2.0)]).rg, texture(iChannel0, vec2(1.6, 0.5)).r,\n"
    "             1.0);\n"
    "}\n")


def solid(colour):
    return png_bytes(2, 2, [[colour] * 2] * 2)


def test_cube_and_sampled_channels(launch):
    faces = {"px": (255, 0, 0, 255), "nx": (0, 255, 0, 255), "py": (0, 0, 255, 255), "ny": (255, 255, 0, 255),
             "pz": (255, 0, 255, 255), "nz": (0, 255, 255, 255)}
    contents = {"shaders/main.frag": SOURCE,
                "textures/1.png": png_bytes(2, 1, [[(0, 0, 0, 255), (255, 255, 255, 255)]])}
    contents.update({f"textures/cube1/{name}.png": solid(colour) for name, colour in faces.items()})
    run = launch(shaders=None, files=files_from(contents),
                 args=["--headless", "--size", "32x16", "--frames", "1", "--output", "f.png"])
    status, out = run.finish()
    assert status == 0, out
    assert "shaders/main.frag: compiled from GLSL with the Shadertoy header" in out
    picture = read_png(run.dir / "f.png")
    # Left half +x (red), right half -y (yellow); blue: the clamped nearest texel, white.
    assert picture.pixel(8, 8) == (255, 0, 255, 255), out
    assert picture.pixel(24, 8) == (255, 255, 255, 255), out
