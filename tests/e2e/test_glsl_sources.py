"""GLSL sources straight from the folder: compiled by the program itself,
with the built-in headers and vertex shader, every failing file reported,
and Shadertoy-style sources that run as pasted."""

import os
from pathlib import Path

from harness import png_bytes, quit_cleanly, read_png, working_dir

LAUNCHER_HEAD = '#version 450\n#include "launcher.glsl"\nlayout(location = 0) out vec4 color;\n'


def source_dir(base, files, textures=None):
    """A working directory under base with shaders/<name> for each of files ({name: text})."""
    base = Path(base) / "run"
    (base / "shaders").mkdir(parents=True)
    for name, text in files.items():
        (base / "shaders" / name).write_text(text)
    if textures:
        (base / "textures").mkdir()
        for name, data in textures.items():
            (base / "textures" / name).write_bytes(data)
    return base


HEADLESS = ["--headless", "--size", "64x48", "--frames", "2"]


def near(actual, expected, slack=3):
    return all(abs(a - e) <= slack for a, e in zip(actual, expected))


def test_only_main_frag(launch, tmp_path):
    """Nothing but shaders/main.frag: the built-in vertex shader draws it,
    every buffer pass is skipped, and each file's line says so."""
    green = LAUNCHER_HEAD + "void main() { color = vec4(0.0, 1.0, 0.0, 1.0); }\n"
    run = launch(workdir=source_dir(tmp_path, {"main.frag": green}))
    run.find_window()
    shot = run.screenshot()
    for x, y in [(0, 0), (1279, 719), (640, 360)]:
        assert shot.pixel(x, y) == (0, 255, 0, 255)
    out = quit_cleanly(run)
    assert "main.vert: none, using the built-in full-screen vertex shader" in out
    assert "shaders/main.frag: compiled from GLSL" in out
    for n, name in enumerate(["buf.frag", "buf1.frag", "buf2.frag", "buf3.frag"]):
        assert f"{name}: none, BUF{n} is skipped and its images stay zero" in out


def test_compile_errors_in_two_files(launch, tmp_path):
    """Both broken files are reported, each error with file and line; set-up
    then fails as for a broken shader and the window stays until Escape."""
    run = launch(workdir=source_dir(tmp_path, {
        "main.frag": LAUNCHER_HEAD + "void main()\n{\n    color = vec4(no_such_name);\n}\n",
        "buf1.frag": LAUNCHER_HEAD + "void main()\n{\n    color = vec4(1.0);\n    color.q = wrong;\n}\n",
        "buf.frag": LAUNCHER_HEAD + "void main() { color = vec4(1.0); }\n",
    }))
    run.find_window()
    assert run.wait_output("Could not load the shaders"), run.describe()
    out = quit_cleanly(run)
    lines = out.splitlines()
    assert any(line.startswith("shaders/main.frag:6: ") and "no_such_name" in line for line in lines), out
    assert any(line.startswith("shaders/buf1.frag:7: ") for line in lines), out
    assert "shaders/buf.frag: compiled from GLSL" in out
    assert "screenshot" not in out


def test_pasted_mainimage_is_upright(launch, tmp_path):
    """A shader as pasted from Shadertoy: no #version, no main, Shadertoy's
    names. fragCoord counts from the bottom, so the gradient is dark at the
    bottom edge of the window and bright at the top."""
    run = launch(workdir=source_dir(tmp_path, {"main.frag": (
        "// Vertical gradient.\n"
        "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
        "{\n"
        "    vec2 uv = fragCoord / iResolution.xy;\n"
        "    fragColor = vec4(uv.y, uv.x, iTime * 0.0, 0.25);\n"
        "}\n")}))
    run.find_window()
    shot = run.screenshot()
    out = quit_cleanly(run)
    assert "shaders/main.frag: compiled from GLSL with the Shadertoy header" in out
    for y in (0, 180, 360, 540, 719):
        r, g, b, a = shot.pixel(10, y)
        assert abs(r - 255 * (719.5 - y) / 720) <= 3, (y, r)
        assert a == 255  # the image pass shows it opaque
    assert shot.pixel(1279, 360)[1] > 250 and shot.pixel(0, 360)[1] < 3


def stripes_png():
    """4 x 4, white in the file's top two rows, black below."""
    rows = [[(255, 255, 255, 255)] * 4] * 2 + [[(0, 0, 0, 255)] * 4] * 2
    return png_bytes(4, 4, rows)


def test_two_buffer_shadertoy_set_with_channel_directives(launch, tmp_path):
    """Buffer A writes its own coordinates; buffer B reads A through a
    directive and texture 2 through the default iChannel1; the image shows B
    through another directive. Everything comes out upright."""
    files = {
        "buf.frag": (
            "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
            "{\n"
            "    fragColor = vec4(fragCoord / iResolution.xy, 0.0, 1.0);\n"
            "}\n"),
        "buf1.frag": (
            "// iChannel3: buf0\n"
            "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
            "{\n"
            "    vec2 uv = fragCoord / iResolution.xy;\n"
            "    vec4 a = texture(iChannel3, uv);\n"
            "    fragColor = vec4(a.x, a.y, texture(iChannel1, uv).r, 1.0);\n"
            "}\n"),
        "main.frag": (
            "// iChannel0: buf1\n"
            "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
            "{\n"
            "    fragColor = texture(iChannel0, fragCoord / iResolution.xy);\n"
            "}\n"),
    }
    run = launch(workdir=source_dir(tmp_path, files, {"2.png": stripes_png()}))
    run.find_window()
    shot = run.screenshot()
    out = quit_cleanly(run)
    assert "buf2.frag: none, BUF2 is skipped and its images stay zero" in out
    # (The texture repeats and is filtered linearly: points near the top and
    # bottom edges mix its first and last rows.)
    for x, y in [(20, 100), (1260, 100), (640, 200), (20, 620), (1260, 620), (900, 520)]:
        r, g, b, a = shot.pixel(x, y)
        assert abs(r - 255 * (x + 0.5) / 1280) <= 3, (x, y, r)
        assert abs(g - 255 * (719.5 - y) / 720) <= 3, (x, y, g)
        assert b == (255 if y < 360 else 0), (x, y, b)


def test_includes_that_lead_out_of_the_folder_are_refused(launch, tmp_path):
    """An include that climbs out of shaders/ or goes through a link to a
    file elsewhere is an error at its line, naming it; the file outside is
    never compiled (the one behind the link would compile), and an include
    that goes out and back in by name still works."""
    (tmp_path / "secret.glsl").write_text("const vec4 secret = vec4(1.0);\n")
    workdir = source_dir(tmp_path, {
        "common.glsl": "const vec4 half_grey = vec4(0.5);\n",
        "main.frag": (LAUNCHER_HEAD
                      + '#include "../shaders/common.glsl"\n'
                      + '#include "../../../../../../../../../../../../etc/passwd"\n'
                      + '#include "lib.glsl"\n'
                      + "void main() { color = half_grey; }\n"),
    })
    (workdir / "shaders" / "lib.glsl").symlink_to(tmp_path / "secret.glsl")
    run = launch(workdir=workdir, args=HEADLESS)
    status, out = run.finish()
    assert status == 1, out
    errors = [line for line in out.splitlines() if line.startswith("shaders/main.frag:")]
    assert errors == [
        'shaders/main.frag:5: #include "../../../../../../../../../../../../etc/passwd": outside the shader folder',
        'shaders/main.frag:6: #include "lib.glsl": outside the shader folder (a symbolic link leads out of it)',
    ], out
    assert "Could not load the shaders" in out
    assert "root:" not in out


def test_sources_that_are_no_regular_files_are_named(launch, tmp_path):
    """Beside a compiled set, main.frag a link to /dev/zero, buf1.frag a FIFO
    and buf.frag a folder: each is named and its SPIR-V file drawn instead,
    without waiting on the FIFO. In a folder with a real source, such a
    file without a SPIR-V file fails set-up with its name."""
    workdir = working_dir(tmp_path / "spirv", "solid")
    (workdir / "shaders" / "main.frag").symlink_to("/dev/zero")
    os.mkfifo(workdir / "shaders" / "buf1.frag")
    (workdir / "shaders" / "buf.frag").mkdir()
    run = launch(workdir=workdir, args=HEADLESS + ["--output", "f%d.png"])
    status, out = run.finish()
    assert status == 0, out
    for name, kind in [("main.frag", "a character device"), ("buf1.frag", "a FIFO"), ("buf.frag", "a directory")]:
        assert f"shaders/{name}: not a regular file ({kind}); reading shaders/spv/{name}.spv instead" in out, out
    assert read_png(workdir / "f1.png").pixel(32, 24) == (255, 0, 0, 255)

    workdir = source_dir(tmp_path / "sources", {"buf.frag": LAUNCHER_HEAD + "void main() { color = vec4(1.0); }\n"})
    (workdir / "shaders" / "main.frag").symlink_to("/dev/zero")
    os.mkfifo(workdir / "shaders" / "buf2.frag")
    run = launch(workdir=workdir, args=HEADLESS)
    status, out = run.finish()
    assert status == 1, out
    assert "shaders/buf.frag: compiled from GLSL" in out
    assert ("shaders/main.frag: not a regular file (a character device), and shaders/spv/main.frag.spv does not exist"
            in out), out
    # A missing buf2.frag would be a skipped pass; this one is refused by name.
    assert "shaders/buf2.frag: not a regular file (a FIFO), and shaders/spv/buf2.frag.spv does not exist" in out, out
    assert "Could not load the shaders" in out


def test_directives_in_block_comments_and_without_colons_are_not_read(launch, tmp_path):
    """Buffer A is red. The image pass would show it through iChannel0 if a
    directive inside a block comment, or one without its colon, counted;
    neither does, so iChannel0 is the missing texture 1 (transparent black).
    The colon-less line is warned about and the compile goes on."""
    workdir = source_dir(tmp_path, {
        "buf.frag": "void mainImage(out vec4 fragColor, in vec2 fragCoord) { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n",
        "main.frag": (
            "/* Earlier:\n"
            "// iChannel0: buf0\n"
            "*/\n"
            "// iChannel0 buf0\n"
            "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
            "{\n"
            "    fragColor = vec4(texture(iChannel0, fragCoord / iResolution.xy).rgb, 1.0);\n"
            "}\n"),
    })
    run = launch(workdir=workdir, args=HEADLESS + ["--output", "f%d.png"])
    status, out = run.finish()
    assert status == 0, out
    assert ('shaders/main.frag:4: warning: no colon after iChannel0, so this line is no channel directive '
            '(write "// iChannel0: buf0")') in out.splitlines(), out
    assert out.count("warning:") == 1, out
    assert "shaders/main.frag: compiled from GLSL with the Shadertoy header" in out
    assert read_png(workdir / "f1.png").pixel(32, 24) == (0, 0, 0, 255)
