"""The Windows program and Shadertoy-style sources: it compiles no GLSL, so
each source comes with the SPIR-V that the Linux program would make of it
(here glslangValidator on the same wrapping), and the source's channel
directives still say what the channels sample: a cubemap and a texture
with its own sampling, drawn headless and checked by their pixels."""

import subprocess
from pathlib import Path

from harness import read_png
from wine_harness import png_bytes

REPO = Path(__file__).resolve().parents[2]

SOURCE = (
    "// iChannel0: texture 1 nearest clamp\n"
    "// iChannel2: cubemap 1\n"
    "void mainImage(out vec4 c, in vec2 u)\n"
    "{\n"
    "    vec3 d[2] = vec3[2](vec3(1, 0, 0), vec3(0, -1, 0));\n"
    "    c = vec4(texture(iChannel2, d[int(u.x / iResolution.x * 2.0)]).rg, texture(iChannel0, vec2(1.6, 0.5)).r,\n"
    "             1.0);\n"
    "}\n")
# What the program puts in front of an image pass with a cube at channel 2.
WRAPPING = ("#version 450\n#extension GL_GOOGLE_include_directive : require\n#define LAUNCHER_IMAGE_PASS\n"
            "#define LAUNCHER_CHANNEL2_CUBE\n#include \"shadertoy.glsl\"\n#line 1\n")


def solid(colour):
    return png_bytes(2, 2, [[colour] * 2] * 2)


def test_cube_and_sampled_channels_from_precompiled_spirv(launch, tmp_path):
    src = tmp_path / "main.frag"
    src.write_text(WRAPPING + SOURCE)
    spv = tmp_path / "main.frag.spv"
    subprocess.run(["glslangValidator", "-V", f"-I{REPO / 'shaders' / 'include'}", str(src), "-o", str(spv)],
                   check=True, capture_output=True)

    def put(data):
        def make(path):
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        return make

    files = [("shaders/main.frag", put(SOURCE.encode())), ("shaders/spv/main.frag.spv", put(spv.read_bytes())),
             ("textures/1.png", put(png_bytes(2, 1, [[(0, 0, 0, 255), (255, 255, 255, 255)]])))]
    faces = {"px": (255, 0, 0, 255), "nx": (0, 255, 0, 255), "py": (0, 0, 255, 255), "ny": (255, 255, 0, 255),
             "pz": (255, 0, 255, 255), "nz": (0, 255, 255, 255)}
    files += [(f"textures/cube1/{name}.png", put(solid(colour))) for name, colour in faces.items()]
    run = launch(shaders=None, files=files,
                 args=["--headless", "--size", "32x16", "--frames", "1", "--output", "f.png"])
    status, out = run.finish()
    assert status == 0, out
    assert "shaders/main.frag: this program cannot compile GLSL; reading shaders/spv/main.frag.spv instead" in out
    picture = read_png(run.dir / "f.png")
    # Left half +x (red), right half -y (yellow); blue: the clamped nearest texel, white.
    assert picture.pixel(8, 8) == (255, 0, 255, 255), out
    assert picture.pixel(24, 8) == (255, 255, 255, 255), out
