"""Shadertoy-style sources as written on Shadertoy: mainImage found after
the preprocessor has run, GLSL ES habits that GLSL 4.50 refuses, loose
uniforms, Common in front of every pass, and a shader's own declarations
of the header's names. Each case runs headless; its image is checked."""

from pathlib import Path

import pytest

from harness import macro_bomb, quit_cleanly, read_png, wait_exit_below, wait_for_count

REPO = Path(__file__).resolve().parents[2]
LAUNCHER_HEAD = '#version 450\n#include "launcher.glsl"\nlayout(location = 0) out vec4 color;\n'
HEADLESS = ["--headless", "--size", "64x48", "--frames", "2", "--output", "f%d.png"]
# The header that leaves out each name a shader declares itself.


def source_dir(base, files):
    base = Path(base) / "run"
    (base / "shaders").mkdir(parents=True)
    for name, text in files.items():
        (base / "shaders" / name).write_text(text)
    return base


def near(actual, expected, slack=2):
    return all(abs(a - e) <= slack for a, e in zip(actual, expected))


def run_headless(launch, workdir):
    run = launch(workdir=workdir, args=HEADLESS)
    status, out = run.finish()
    return status, out


COMMON = (
    "// Shared by the passes.\n"
    "vec4 tint() { return vec4(0.25, 0.5, 0.0, 1.0); }\n"
    "#define SCALE 2.0\n"
    "const float color = 0.0;  // would clash with a plain pass's output\n")

# (id, the files of shaders/ (a string: main.frag alone), expected pixel at
# (32, 24), a line the output must have)
CASES = [
    ("macro_defined_main_image",
     "#define Main void mainImage(out vec4 Q, vec2 U)\n"
     "Main { Q = vec4(0.0, 1.0, 0.0, 1.0); }\n",
     (0, 255, 0, 255), "shaders/main.frag: compiled from GLSL with the Shadertoy header"),
    ("main_image_behind_a_line_splice",
     "#define Main void mainImage(out vec4 Q, \\\n"
     "                           vec2 U)\n"
     "Main { Q = vec4(0.0, 0.0, 1.0, 1.0); }\n",
     (0, 0, 255, 255), "shaders/main.frag: compiled from GLSL with the Shadertoy header"),
    # Plain GLSL: its main is spelled through a macro, and the mainImage it
    # has sits in a comment and in an inactive branch.
    ("main_image_in_comment_and_inactive_branch",
     LAUNCHER_HEAD
     + "/* void mainImage(out vec4 c, vec2 p) { c = vec4(1.0); } */\n"
     "#if 0\nvoid mainImage(out vec4 c, vec2 p) { c = vec4(1.0); }\n#endif\n"
     "#define ENTRY main\n"
     "void ENTRY() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n",
     (255, 0, 0, 255), "shaders/main.frag: compiled from GLSL"),
    ("sample_as_identifier",
     "float buffer(float sample) { return sample * 0.25; }\n"
     "void mainImage(out vec4 c, vec2 p)\n"
     "{\n"
     "    float sample = 0.5;\n"
     "    c = vec4(sample, buffer(1.0), 0.0, 1.0);\n"
     "}\n",
     (128, 64, 0, 255), None),
    ("precision_overloads",
     "precision mediump float;\n"
     "float f(highp float x);\n"
     "float f(mediump float x) { return x * 0.25; }\n"
     "void mainImage(out vec4 c, in vec2 p) { lowp float one = 1.0; c = vec4(f(one), one, 0.0, 1.0); }\n",
     (64, 255, 0, 255), None),
    ("loose_uniforms",
     "uniform vec3 iResolution;\n"
     "uniform float gain;\n"
     "void mainImage(out vec4 c, vec2 p) { c = vec4(p / iResolution.xy, gain, 1.0); }\n",
     (130, 125, 0, 255),
     "shaders/main.frag:2: warning: uniform float gain is no uniform of Shadertoy's; it is a global that stays zero"),
    # KEY_LEFT, key_down and iSampleRate of the shader's own, not the header's.
    ("own_declarations_of_header_names_are_kept",
     "const int KEY_LEFT = 1;\n"
     "bool key_down(int k) { return k == KEY_LEFT; }\n"
     "float iSampleRate = 0.25;\n"
     "void mainImage(out vec4 c, vec2 p) { c = vec4(key_down(KEY_LEFT) ? 1.0 : 0.0, iSampleRate, 0.0, 1.0); }\n",
     (255, 64, 0, 255), None),
    # Buffer A and the image both use Common's function and macro; a plain
    # launcher.glsl pass beside them does not get it.
    ("common_goes_in_front_of_every_shadertoy_pass",
     {"common.glsl": COMMON,
      "buf.frag": "void mainImage(out vec4 c, vec2 p) { c = tint(); }\n",
      "buf1.frag": LAUNCHER_HEAD + "void main() { color = vec4(1.0); }\n",
      "main.frag": ("// iChannel0: buf0\n"
                    "void mainImage(out vec4 c, vec2 p)\n"
                    "{\n"
                    "    c = vec4(texture(iChannel0, p / iResolution.xy).rg * SCALE, tint().b, 1.0);\n"
                    "}\n")},
     (128, 255, 0, 255), "shaders/buf1.frag: compiled from GLSL"),
    ("common_included_by_the_pass_itself_comes_once",
     {"common.glsl": COMMON,
      "main.frag": '#include "common.glsl"\nvoid mainImage(out vec4 c, vec2 p) { c = tint(); }\n'},
     (64, 128, 0, 255), None),
    ("common_may_define_the_main_image_macro",
     {"common.glsl": "#define Main void mainImage(out vec4 Q, vec2 U)\n",
      "main.frag": "Main { Q = vec4(1.0, 1.0, 0.0, 1.0); }\n"},
     (255, 255, 0, 255), None),
]


@pytest.mark.parametrize("name,files,pixel,line", CASES, ids=[c[0] for c in CASES])
def test_shadertoy_habits_compile_and_draw(launch, tmp_path, name, files, pixel, line):
    workdir = source_dir(tmp_path, {"main.frag": files} if isinstance(files, str) else files)
    status, out = run_headless(launch, workdir)
    assert status == 0, out
    if line is not None:
        assert line in out.splitlines(), out
    assert near(read_png(workdir / "f1.png").pixel(32, 24), pixel), (read_png(workdir / "f1.png").pixel(32, 24), out)


def test_errors_name_their_file_and_line_in_common_and_in_the_pass(launch, tmp_path):
    workdir = source_dir(tmp_path, {
        "common.glsl": "// Shared.\nfloat broken() { return nope; }\n",
        "main.frag": "void mainImage(out vec4 c, vec2 p)\n{\n    c = vec4(sample_missing);\n}\n",
    })
    status, out = run_headless(launch, workdir)
    assert status == 1, out
    lines = out.splitlines()
    assert any(l.startswith("shaders/common.glsl:2: ") and "nope" in l for l in lines), out
    assert any(l.startswith("shaders/main.frag:3: ") and "sample_missing" in l for l in lines), out
    assert "launcher_es_" not in out


def test_loose_uniforms_that_cannot_be_carried_over_are_refused(launch, tmp_path):
    workdir = source_dir(tmp_path, {"main.frag": (
        "uniform sampler2D noise;\n"
        "void mainImage(out vec4 c, vec2 p) { c = texture(noise, p); }\n")})
    status, out = run_headless(launch, workdir)
    assert status == 1, out
    assert any(l.startswith("shaders/main.frag:1: uniform sampler2D noise: ") for l in out.splitlines()), out


def test_watch_reloads_on_a_change_of_common(launch, tmp_path):
    workdir = source_dir(tmp_path, {
        "common.glsl": "vec3 shade() { return vec3(1.0, 0.0, 0.0); }\n",
        "main.frag": "void mainImage(out vec4 c, vec2 p) { c = vec4(shade(), 1.0); }\n",
    })
    run = launch(workdir=workdir, args=["--watch"])
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes")
    assert run.screenshot().pixel(640, 360)[:3] == (255, 0, 0)
    common = workdir / "shaders" / "common.glsl"
    tmp = common.with_name("common.tmp")
    tmp.write_text("vec3 shade() { return vec3(0.0, 0.0, 1.0); }\n")
    tmp.replace(common)
    wait_for_count(run, "Reloaded shaders/common.glsl", 1)
    assert run.screenshot().pixel(640, 360)[:3] == (0, 0, 255)
    quit_cleanly(run)


def test_hostile_macro_bomb_in_common_ends_at_the_compile_bound(launch, tmp_path):
    """Common's preprocessing runs in the bounded compile, like the compile."""
    bomb = macro_bomb().replace("#version 450\n", "").replace("layout(location = 0) out vec4 color;\n", "")
    bomb = bomb.replace("void main() { color = vec4(M40 0.0); }", "float bomb() { return M40 0.0; }")
    workdir = source_dir(tmp_path, {
        "common.glsl": bomb,
        "main.frag": "void mainImage(out vec4 c, vec2 p) { c = vec4(bomb()); }\n",
    })
    run = launch(workdir=workdir, args=HEADLESS, wrapper=["/usr/bin/time", "-f", "peak %M KB"])
    limit_kb = 3 * 1024 * 1024
    status = wait_exit_below(run, limit_kb)
    out = run.output()
    assert status == 1, out
    assert any(l.startswith("shaders/main.frag: the compile exceeded its ") for l in out.splitlines()), out
