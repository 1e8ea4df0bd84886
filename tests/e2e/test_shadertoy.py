"""Shadertoy-style sources that our own header used to break, and the
channel table: one small shader per cause, each drawn headless and checked
by its pixels. Shadertoy's names are variables and samplers now, not
macros, so a shader may shadow them, pass them and name its own things as
it likes; channels name their kind (texture, buffer, keyboard, cubemap)
and their sampling."""

from pathlib import Path

import pytest

from harness import png_bytes, read_png

SIZE = (64, 48)
HEADLESS = ["--headless", "--size", f"{SIZE[0]}x{SIZE[1]}", "--frames", "2", "--fixed-fps", "60",
            "--output", "f%d.png"]

WHITE, BLACK = (255, 255, 255, 255), (0, 0, 0, 255)


def solid_png(colour, size=2):
    return png_bytes(size, size, [[colour] * size] * size)


def workdir_with(base, files, textures):
    base = Path(base) / "run"
    (base / "shaders").mkdir(parents=True)
    for name, text in files.items():
        (base / "shaders" / name).write_text(text)
    for name, data in (textures or {}).items():
        path = base / "textures" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return base


# The gradient every "runs as written" case draws: red from the left, green from the bottom.
def gradient(x, y):
    return (round(255 * (x + 0.5) / SIZE[0]), round(255 * (SIZE[1] - y - 0.5) / SIZE[1]), 0)


GRADIENT_POINTS = [(x, y, gradient(x, y)) for x, y in [(3, 3), (60, 5), (32, 24), (5, 44), (58, 40)]]

CUBE_FACES = {  # +x red, -x green, +y blue, -y yellow, +z magenta, -z missing: black
    "cube1/px.png": solid_png((255, 0, 0, 255)),
    "cube1/nx.png": solid_png((0, 255, 0, 255)),
    "cube1/py.png": solid_png((0, 0, 255, 255)),
    "cube1/ny.png": solid_png((255, 255, 0, 255)),
    "cube1/pz.png": solid_png((255, 0, 255, 255)),
}
# Six columns of 64 / 6 pixels, one per direction.
CUBE_DIRECTIONS = ("vec3 d[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0),"
                   " vec3(0, 0, 1), vec3(0, 0, -1));\n")
CUBE_POINTS = [(5, 24, (255, 0, 0)), (16, 24, (0, 255, 0)), (26, 24, (0, 0, 255)), (37, 24, (255, 255, 0)),
               (48, 24, (255, 0, 255)), (59, 24, (0, 0, 0))]

CASES = {
    # A mainImage parameter named u, as the launcher's own block was.
    "own-u": ({"main.frag": "void mainImage(out vec4 c, in vec2 u) { c = vec4(u / iResolution.xy, 0.0, 1.0); }\n"},
              None, GRADIENT_POINTS, []),
    # A macro for iTime and then a local of the macro's name.
    "define-t-then-vec2-t": ({"main.frag": (
        "#define t iTime\n"
        "void mainImage(out vec4 c, in vec2 p)\n"
        "{\n"
        "    vec2 t = p / iResolution.xy;\n"
        "    c = vec4(t, 0.0, 1.0);\n"
        "}\n")}, None, GRADIENT_POINTS, []),
    # A function parameter named iChannel0 that is handed iChannel1.
    "parameter-named-ichannel0": ({"main.frag": (
        "vec4 look(sampler2D iChannel0, vec2 uv) { return texture(iChannel0, uv); }\n"
        "void mainImage(out vec4 c, in vec2 p) { c = look(iChannel1, p / iResolution.xy); }\n")},
        {"2.png": solid_png((0, 128, 255, 255))}, [(10, 10, (0, 128, 255)), (50, 40, (0, 128, 255))], []),
    # iResolution as a parameter name that nested function-like macros write.
    "iresolution-through-nested-macros": ({"main.frag": (
        "#define ARG(T, n) T n\n"
        "#define FN(name) vec2 name(ARG(vec3, iResolution), vec2 p) { return p / iResolution.xy; }\n"
        "FN(scaled)\n"
        "#define CALL(f, a) f(a, p)\n"
        "void mainImage(out vec4 c, in vec2 p) { c = vec4(CALL(scaled, iResolution), 0.0, 1.0); }\n")},
        None, GRADIENT_POINTS, []),
    # Names that the launcher's own header had: the shader's are its own.
    "key-names-owned-by-the-shader": ({"main.frag": (
        "// iChannel3: keyboard\n"
        "const int KEY_SPACE = 32;\n"
        "const int KEY_A = 65;\n"
        "bool key_down(int k) { return texelFetch(iChannel3, ivec2(k, 0), 0).r > 0.5; }\n"
        "bool key_pressed(int k) { return texelFetch(iChannel3, ivec2(k, 1), 0).r > 0.5; }\n"
        "vec4 shadertoy_mouse() { return vec4(0.25); }\n"
        "void mainImage(out vec4 c, in vec2 p)\n"
        "{\n"
        "    c = key_down(KEY_SPACE) || key_pressed(KEY_A) ? vec4(1, 0, 0, 1) : vec4(shadertoy_mouse().xyz, 1);\n"
        "}\n")}, None, [(32, 24, (64, 64, 64))], []),
    # iSampleRate, iChannelTime (the time, at frame 1 of 60 per second) and
    # iChannelResolution of a 4x2 texture.
    "ichanneltime-isamplerate-ichannelresolution": ({"main.frag": (
        "void mainImage(out vec4 c, in vec2 p)\n"
        "{\n"
        "    c = vec4(iSampleRate / 88200.0, iChannelTime[2] * 30.0,\n"
        "             iChannelResolution[1].x / 8.0 + iChannelResolution[1].y / 8.0, 1.0);\n"
        "}\n")}, {"2.png": png_bytes(4, 2, [[WHITE] * 4] * 2)}, [(32, 24, (128, 128, 191))], []),
    # A cube channel: one direction per column, the missing face black and named once.
    "cube-channel": ({"main.frag": (
        "// iChannel2: cubemap 1\n"
        "void mainImage(out vec4 c, in vec2 p)\n"
        "{\n"
        "    " + CUBE_DIRECTIONS +
        "    c = texture(iChannel2, d[int(p.x / iResolution.x * 6.0)]);\n"
        "}\n")}, CUBE_FACES, CUBE_POINTS,
        ["Cubemap textures/cube1: nz.png is missing; the face reads black"]),
    # The same from a launcher.glsl pass, which declares the binding itself.
    "cube-channel-in-a-launcher-glsl-pass": ({"main.frag": (
        "#version 450\n"
        "#include \"launcher.glsl\"\n"
        "// iChannel1: cubemap 1\n"
        "layout(set = 0, binding = 10) uniform samplerCube sky;\n"
        "layout(location = 0) out vec4 color;\n"
        "void main()\n"
        "{\n"
        "    " + CUBE_DIRECTIONS +
        "    color = texture(sky, d[int(gl_FragCoord.x / u.iResolution.x * 6.0)]);\n"
        "}\n")}, CUBE_FACES, CUBE_POINTS, []),
    # A 2x1 texture, black then white: nearest clamp against linear repeat,
    # past the right edge (u = 1.6) and inside it (u = 0.6).
    "nearest-clamp-against-linear-repeat": ({"main.frag": (
        "// iChannel0: texture 1 nearest clamp\n"
        "// iChannel1: texture 1 linear repeat\n"
        "void mainImage(out vec4 c, in vec2 p)\n"
        "{\n"
        "    c = vec4(texture(iChannel0, vec2(1.6, 0.5)).r, texture(iChannel1, vec2(1.6, 0.5)).r,\n"
        "             texture(iChannel0, vec2(0.6, 0.5)).r, 1.0);\n"
        "}\n")}, {"1.png": png_bytes(2, 1, [[BLACK, WHITE]])}, [(32, 24, (255, 178, 255))], []),
    # vflip is Shadertoy's default for textures, and ours: the file's top
    # rows (white) at the top of v.
    "vflip": ({"main.frag": (
        "// iChannel0: texture 1 vflip\n"
        "void mainImage(out vec4 c, in vec2 p) { c = vec4(texture(iChannel0, vec2(0.5, 0.9)).rgb,\n"
        "                                                texture(iChannel0, vec2(0.5, 0.1)).r); }\n")},
        {"1.png": png_bytes(4, 4, [[WHITE] * 4] * 2 + [[BLACK] * 4] * 2)}, [(32, 24, (255, 255, 255))], []),
    # novflip: the file's top row at v = 0, beside the same texture with the flip.
    "novflip": ({"main.frag": (
        "// iChannel0: texture 1 novflip\n"
        "// iChannel1: texture 1\n"
        "void mainImage(out vec4 c, in vec2 p) { c = vec4(texture(iChannel0, vec2(0.5, 0.9)).r,\n"
        "                                                texture(iChannel0, vec2(0.5, 0.1)).r,\n"
        "                                                texture(iChannel1, vec2(0.5, 0.9)).r, 1.0); }\n")},
        {"1.png": png_bytes(4, 4, [[WHITE] * 4] * 2 + [[BLACK] * 4] * 2)}, [(32, 24, (0, 255, 255))], []),
    # Mipmaps: level 2 of a 4x4 checker is its mean; "linear" reads level 0 only.
    "mipmap-against-linear": ({"main.frag": (
        "// iChannel0: texture 1 mipmap\n"
        "// iChannel1: texture 1 linear\n"
        "void mainImage(out vec4 c, in vec2 p)\n"
        "{\n"
        "    c = vec4(textureLod(iChannel0, vec2(0.125), 2.0).r, textureLod(iChannel1, vec2(0.125), 2.0).r,\n"
        "             0.0, 1.0);\n"
        "}\n")}, {"1.png": png_bytes(4, 4, [[WHITE, BLACK, WHITE, BLACK], [BLACK, WHITE, BLACK, WHITE]] * 2)},
        [(32, 24, (128, 0, 0))], []),
    # A buffer read with its own sampling: nearest between two columns of
    # a buffer that is black on its left half and white on its right.
    "buffer-nearest-clamp": ({
        "buf.frag": "void mainImage(out vec4 c, in vec2 p) { c = vec4(step(iResolution.x * 0.5, p.x)); }\n",
        "main.frag": (
            "// iChannel0: buf0 nearest clamp\n"
            "// iChannel1: buf0\n"
            "void mainImage(out vec4 c, in vec2 p)\n"
            "{\n"
            "    float x = 32.0 / iResolution.x;\n"
            "    c = vec4(texture(iChannel0, vec2(x, 0.5)).r, texture(iChannel1, vec2(x, 0.5)).r,\n"
            "             texture(iChannel0, vec2(2.0, 0.5)).r, 1.0);\n"
            "}\n")}, None, [(32, 24, (255, 128, 255))], []),
}


@pytest.mark.parametrize("case", list(CASES))
def test_shadertoy_cause(launch, tmp_path, case):
    files, textures, points, lines = CASES[case]
    workdir = workdir_with(tmp_path, files, textures)
    run = launch(workdir=workdir, args=HEADLESS)
    status, out = run.finish()
    assert status == 0, out
    for line in lines:
        assert out.splitlines().count(line) == 1, out
    shot = read_png(workdir / "f1.png")
    for x, y, rgb in points:
        assert all(abs(a - e) <= 3 for a, e in zip(shot.pixel(x, y)[:3], rgb)), (case, x, y, shot.pixel(x, y), out)


def test_directive_mistakes_in_sampling_are_named(launch, tmp_path):
    """A sampling word that is unknown or given twice is an error at its line."""
    workdir = workdir_with(tmp_path, {"main.frag": (
        "// iChannel0: texture 1 nearest linear\n"
        "// iChannel1: cubemap 2 blurry\n"
        "// iChannel2: cubemap 5\n"
        "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }\n")}, None)
    run = launch(workdir=workdir, args=HEADLESS)
    status, out = run.finish()
    assert status == 1, out
    lines = out.splitlines()
    assert 'shaders/main.frag:1: iChannel0: more than one filter ("linear")' in lines, out
    assert ('shaders/main.frag:2: iChannel1: unknown sampling "blurry" (nearest, linear or mipmap; clamp or repeat; '
            'vflip or novflip)') in lines, out
    assert any(line.startswith('shaders/main.frag:3: iChannel2: unknown source "cubemap 5"') for line in lines), out


def test_imouse_as_shadertoy_documents_it(launch, tmp_path):
    """xy the pointer while the left button is held, zw the press with z > 0
    while held and w > 0 only in the frame of the press; after the release
    z < 0 and xy the press position; all zero before any press. Red and
    green: xy over the window's size; blue and alpha (shown as grey levels
    of the sign): z and w."""
    workdir = workdir_with(tmp_path, {"main.frag": (
        "float sign_level(float v) { return v > 0.0 ? 1.0 : v < 0.0 ? 0.5 : 0.0; }\n"
        "void mainImage(out vec4 c, in vec2 p)\n"
        "{\n"
        "    c = vec4(iMouse.xy / iResolution.xy, sign_level(iMouse.z), 1.0);\n"
        "    if (p.y < 100.0) c = vec4(vec3(sign_level(iMouse.w)), 1.0);\n"
        "}\n")}, None)
    run = launch(workdir=workdir)
    run.find_window()

    def seen():
        shot = run.screenshot()
        return shot.pixel(640, 300)[:3], shot.pixel(640, 700)[0]  # the top part and the strip at the bottom

    assert seen() == ((0, 0, 0), 0)
    run.move(320, 540)  # 180 from the bottom edge
    run.mouse_down(1)
    run.move(960, 180)  # 540 from the bottom
    top, w = seen()
    assert near(top, (191, 191, 255)) and w == 128, (top, w)  # w was positive in the press's frame only
    run.mouse_up(1)
    top, w = seen()
    assert near(top, (64, 64, 128)) and w == 128, (top, w)
    status, out = run.quit_with_key("Escape")
    assert status == 0, out


def near(actual, expected, slack=3):
    return all(abs(a - e) <= slack for a, e in zip(actual, expected))
