"""The Windows program compiles GLSL itself, as the Linux program does: the
same pixels from the same sources, "file:line" errors, includes kept inside
the shader folder, Shadertoy-style sources, a reload of an edited source
under --watch, and compiles that would never end stopped at their bounds
while the window keeps answering."""

import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from harness import LAUNCHER, check_macro_bombs_named, macro_bomb, png_bytes, read_png
from wine_harness import files_from, wait_until, write_file

REPO = Path(__file__).resolve().parents[2]
COMPILE_CHILD = "--glsl-compile-child"

# A folder of plain GLSL: a buffer pass that counts and an image pass that
# reads it through a header of the folder and the built-in one.
PLAIN = {
    "shaders/common.glsl": "vec4 shade(vec2 uv, float t) { return vec4(uv, 0.5 + 0.5 * sin(t), 1.0); }\n",
    "shaders/buf.frag": """#version 450
#include "launcher.glsl"
layout(location = 0) out vec4 state;
void main()
{
    vec4 last = texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0);
    state = vec4(last.x + 1.0, gl_FragCoord.xy / u.iResolution.xy, 1.0);
}
""",
    "shaders/main.frag": """#version 450
#include "launcher.glsl"
#include "common.glsl"
layout(location = 0) out vec4 color;
void main()
{
    vec2 uv = gl_FragCoord.xy / u.iResolution.xy;
    float frames = texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0).x;
    color = shade(uv, u.time) * vec4(1.0, 1.0, fract(frames / 4.0), 1.0);
}
""",
}


def write_files(folder, files):
    for name, data in files.items():
        write_file(folder / name, data)


def copy_example(name):
    files = {}
    for path in (REPO / "examples" / name / "shaders").iterdir():
        files[f"shaders/{path.name}"] = path.read_text()
    return files


def linux_frames(folder, args):
    """The frames the Linux program writes for the same folder and options."""
    result = subprocess.run([str(LAUNCHER), *args], cwd=folder, capture_output=True, text=True, timeout=120,
                            env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def compile_children(folder):
    """Processes of the program's compile children, by the folder they run in."""
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if Path(os.readlink(proc / "cwd")) == folder and COMPILE_CHILD in (proc / "cmdline").read_text():
                found.append(int(proc.name))
        except OSError:
            pass
    return found


def rss_in_folder_kb(folder):
    """Resident size of every process working in folder: under Wine the
    program and its compile children are no Linux parent and children."""
    total = 0
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if Path(os.readlink(proc / "cwd")) != folder:
                continue
            found = re.search(r"^VmRSS:\s+(\d+) kB", (proc / "status").read_text(), re.M)
        except OSError:
            continue
        total += int(found.group(1)) if found else 0
    return total


def check_same_frames(windows_dir, linux_dir, colours):
    """The three 96x64 frames of both programs: the pixels byte for byte (the
    files' deflate streams differ: the Linux program deflates with libdeflate,
    the Windows one with zlib), and more than `colours` colours, not one flat
    colour that a failed pass could also give."""
    for frame in range(3):
        windows = read_png(windows_dir / f"f{frame}.png")
        linux = read_png(linux_dir / f"f{frame}.png")
        assert (windows.width, windows.height) == (96, 64)
        assert windows.rgba == linux.rgba, f"frame {frame} differs"
        assert len({windows.rgba[at:at + 4] for at in range(0, len(windows.rgba), 4)}) > colours


@pytest.mark.parametrize("files, origin", [
    (PLAIN, "shaders/main.frag: compiled from GLSL"),
    (copy_example("ripples"), "shaders/main.frag: compiled from GLSL with the Shadertoy header"),
], ids=["plain", "shadertoy"])
def test_a_glsl_folder_draws_what_the_linux_program_draws(launch, tmp_path, files, origin):
    args = ["--headless", "--size", "96x64", "--frames", "3", "--fixed-fps", "30", "--output", "f%d.png"]
    linux_dir = tmp_path / "linux"
    write_files(linux_dir, files)
    linux_out = linux_frames(linux_dir, args)
    assert origin in linux_out.splitlines(), linux_out

    run = launch(shaders=None, args=args, files=files_from(files))
    status, out = run.finish(timeout=120)
    assert status == 0, out
    assert origin in out.splitlines(), out
    assert not (run.dir / "shaders" / "spv").exists()
    check_same_frames(run.dir, linux_dir, colours=10)


# A Shadertoy-style pass the Windows program can only draw when its compile
# child gets the whole source request: mainImage comes out of a macro (found
# after preprocessing), "sample" is a GLSL ES name (renamed), Common's
# function is put in front, and iChannel1 is a cube.
SHADERTOY_REQUEST = {
    "shaders/common.glsl": "vec3 towards(vec2 uv, float t) { return normalize(vec3(uv * 2.0 - 1.0, cos(t))); }\n",
    "shaders/main.frag": """// iChannel1: cubemap 1
#define Main void mainImage(out vec4 Q, vec2 U)
Main
{
    vec2 uv = U / iResolution.xy;
    vec4 sample = texture(iChannel1, towards(uv, iTime * 3.0));
    Q = vec4(sample.rgb * (0.5 + 0.5 * uv.x), 1.0);
}
""",
}


def cube_face_png(face):
    """An 8x8 face of its own: a gradient, a different one for each face."""
    rows = [[((x * 32 + face * 40) % 256, (y * 32) % 256, (face * 51) % 256, 255) for x in range(8)]
            for y in range(8)]
    return png_bytes(8, 8, rows)


CUBE_FACES = {f"textures/cube1/{name}.png": cube_face_png(face)
              for face, name in enumerate(("px", "nx", "py", "ny", "pz", "nz"))}


def test_a_shadertoy_request_with_common_and_a_cube_draws_what_the_linux_program_draws(launch, tmp_path):
    args = ["--headless", "--size", "96x64", "--frames", "3", "--fixed-fps", "30", "--output", "f%d.png"]
    origin = "shaders/main.frag: compiled from GLSL with the Shadertoy header"
    linux_dir = tmp_path / "linux"
    write_files(linux_dir, {**SHADERTOY_REQUEST, **CUBE_FACES})
    linux_out = linux_frames(linux_dir, args)
    assert origin in linux_out.splitlines(), linux_out

    run = launch(shaders=None, args=args, files=files_from({**SHADERTOY_REQUEST, **CUBE_FACES}))
    status, out = run.finish(timeout=120)
    assert status == 0, out
    assert origin in out.splitlines(), out
    # The cube's faces make the many colours.
    check_same_frames(run.dir, linux_dir, colours=20)


def test_a_compile_error_names_the_file_and_line(launch):
    broken = dict(PLAIN)
    broken["shaders/main.frag"] = PLAIN["shaders/main.frag"].replace("float frames", "flot frames")
    broken["shaders/common.glsl"] = PLAIN["shaders/common.glsl"] + "int oops() { return nothing; }\n"
    # Includes stay inside the shader folder, however the path is spelled.
    broken["secret.glsl"] = "float secret = 1.0;\n"
    broken["shaders/buf.frag"] = PLAIN["shaders/buf.frag"].replace(
        '#include "launcher.glsl"\n', '#include "launcher.glsl"\n#include "..\\secret.glsl"\n#include "C:/windows/win.ini"\n')
    run = launch(shaders=None, args=["--headless", "--size", "32x32", "--frames", "1", "--output", "f%d.png"],
                 files=files_from(broken))
    status, out = run.finish(timeout=120)
    assert status == 1, out
    lines = out.splitlines()
    # An error in an included file names that file and its own line.
    assert any(re.match(r"shaders/common\.glsl:2: .*'nothing' : undeclared identifier", line) for line in lines), out
    assert any(re.match(r"shaders/main\.frag:8: .*'flot'", line) for line in lines), out
    assert any(re.match(r'shaders/buf\.frag:3: #include "\.\.\\secret\.glsl": outside the shader folder', line)
               for line in lines), out
    assert any(re.match(r'shaders/buf\.frag:4: #include "C:/windows/win\.ini": outside the shader folder', line)
               for line in lines), out
    assert "Could not load the shaders" in out
    assert not list(run.dir.glob("*.png"))


def solid(rgb):
    return ("#version 450\n#include \"launcher.glsl\"\nlayout(location = 0) out vec4 color;\n"
            f"void main() {{ color = vec4({rgb[0]:.1f} / 255.0, {rgb[1]:.1f} / 255.0, {rgb[2]:.1f} / 255.0, 1.0); }}\n")


def test_watch_reloads_an_edited_source(launch):
    first, second = (51, 102, 153), (204, 51, 0)
    run = launch(shaders=None, args=["--watch"],
                 files=files_from({"shaders/main.frag": solid(first)}))
    run.find_window()
    assert run.wait_input_ready().pixel(40, 40) == (*first, 255)
    staged = run.dir / "main.frag.new"
    staged.write_text(solid(second))
    os.replace(staged, run.dir / "shaders" / "main.frag")
    assert run.wait_output("Reloaded shaders/main.frag"), run.output()
    assert run.screenshot_until(lambda shot: shot.pixel(40, 40) == (*second, 255)).pixel(40, 40) == (*second, 255)

    # A broken edit keeps the last good shaders and says where it broke.
    staged.write_text(solid(second).replace("void main()", "void main() { nope; }\nvoid other()"))
    os.replace(staged, run.dir / "shaders" / "main.frag")
    assert run.wait_output("still drawing with the last good shaders"), run.output()
    assert run.screenshot().pixel(40, 40) == (*second, 255)
    run.activate()
    run.key("Escape")
    status, out = run.finish()
    assert status == 0, out
    assert any(re.match(r"shaders/main\.frag:4: .*'nope'", line) for line in out.splitlines()), out


def test_watch_reloads_when_only_an_included_file_changes(launch):
    """The poll looks at the files a source included, in a folder of their
    own below shaders/, as well as the folder's own files."""
    run = launch(shaders=None, args=["--watch"], files=files_from({
        "shaders/lib/paint.glsl": "const vec3 paint = vec3(0.8, 0.2, 0.2);\n",
        "shaders/main.frag": "#version 450\n#include \"launcher.glsl\"\n#include \"lib/paint.glsl\"\n"
                             "layout(location = 0) out vec4 color;\nvoid main() { color = vec4(paint, 1.0); }\n"}))
    run.find_window()
    assert run.wait_input_ready().pixel(40, 40) == (204, 51, 51, 255)
    staged = run.dir / "paint.glsl.new"
    staged.write_text("const vec3 paint = vec3(0.2, 0.8, 0.2);\n")
    os.replace(staged, run.dir / "shaders" / "lib" / "paint.glsl")
    assert run.wait_output("Reloaded shaders/lib/paint.glsl"), run.output()
    assert run.screenshot_until(lambda shot: shot.pixel(40, 40) == (51, 204, 51, 255)).pixel(40, 40) == \
        (51, 204, 51, 255)
    run.activate()
    run.key("Escape")
    status, out = run.finish()
    assert status == 0, out


def test_macro_bombs_end_at_the_compile_bounds(launch):
    """One source that grows glslang's memory without end and one that only
    counts: each compile ends at its bound and is named, set-up fails with
    status 1, and the run stays below a memory limit and a time limit that a
    compile without bounds passes."""
    run = launch(shaders=None, args=["--headless", "--size", "64x48", "--frames", "2"],
                 files=files_from({"shaders/main.frag": macro_bomb(),
                                   "shaders/buf.frag": macro_bomb(in_preprocessor=True)}))
    limit_kb = 3 * 1024 * 1024
    peak = 0
    deadline = time.time() + 120
    while run.proc.poll() is None:
        peak = max(peak, rss_in_folder_kb(run.dir))
        assert peak < limit_kb, f"the run grew past {limit_kb} KB; output:\n{run.output()}"
        assert time.time() < deadline, f"no end within 120 s; output:\n{run.output()}"
        time.sleep(0.05)
    status, out = run.finish()
    assert status == 1, out
    check_macro_bombs_named(out)
    assert not compile_children(run.dir)


@pytest.mark.parametrize("how", ["close button", "Escape"])
def test_a_long_start_up_compile_ends_with_the_program(launch, how):
    """A compile that would burn CPU for its whole bound: the window still
    answers, and the program ends with status 0 before the bound, its
    compile child with it."""
    run = launch(shaders=None, files=files_from({"shaders/main.frag": macro_bomb(in_preprocessor=True)}))
    run.find_window()
    assert wait_until(lambda: compile_children(run.dir) or run.proc.poll() is not None, 30), run.output()
    assert run.proc.poll() is None, run.output()
    if how == "Escape":
        run.activate()
        run.key("Escape")
    else:
        run.close_request()
    status = run.wait_exit(60)
    out = run.output()
    assert status == 0, out
    assert "shaders/main.frag: the compile was stopped, since the program is quitting" in out.splitlines(), out
    assert "exceeded its" not in out, out
    assert wait_until(lambda: not compile_children(run.dir), 10)
