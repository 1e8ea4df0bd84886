"""The way in: a folder or one fragment shader as the first argument (the
run moves there, and its paths stay relative to it), the starter folder of
"--new DIR", and the hint of a folder without any shader."""

import os
import re
import shutil
import time
from pathlib import Path

import pytest

from harness import LAUNCHER, LAYER_SETTINGS, read_bmp, read_png, shader_set

LAUNCHER_HEAD = '#version 450\n#include "launcher.glsl"\nlayout(location = 0) out vec4 color;\n'
NO_DISPLAY = {"DISPLAY": None}
HEADLESS = ["--headless", "--size", "64x48", "--frames", "1", "--output", "out.png"]
HINT = ('No shader in this folder: looked for shaders/main.frag (GLSL or Shadertoy-style) and '
        'shaders/spv/main.frag.spv; "launcher --new DIR" writes a folder to start from')


def launcher_source(rgb):
    r, g, b = rgb
    return LAUNCHER_HEAD + f"void main() {{ color = vec4({r} / 255.0, {g} / 255.0, {b} / 255.0, 1.0); }}\n"


def shadertoy_source(rgb):
    r, g, b = rgb
    return ("void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
            f"{{\n    fragColor = vec4({r} / 255.0, {g} / 255.0, {b} / 255.0, 1.0);\n}}\n")


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def log_in_working_dir(workdir):
    """The validation log by its full path: a run that moves into a folder
    would otherwise write it there."""
    (workdir / "vk_layer_settings.txt").write_text(
        LAYER_SETTINGS.replace("log_filename = vvl.log", f"log_filename = {workdir / 'vvl.log'}"))


def prepare(make):
    def before_start(workdir):
        log_in_working_dir(workdir)
        make(workdir)
    return before_start


# --- a folder or a file as the first argument ---------------------------------

def folder_of_sources(workdir):
    write(workdir / "proj" / "shaders" / "main.frag", launcher_source((20, 200, 40)))


def folder_of_spirv(workdir):
    shutil.copytree(shader_set("clock") / "shaders", workdir / "proj" / "shaders")


def shadertoy_file_beside_a_shader_folder(workdir):
    # The folder's own shaders/ must not count: the file is the image pass alone.
    write(workdir / "one" / "wave.frag", shadertoy_source((30, 60, 220)))
    write(workdir / "one" / "shaders" / "main.frag", launcher_source((255, 0, 0)))
    write(workdir / "one" / "shaders" / "buf.frag", launcher_source((255, 0, 0)))


def glsl_file_with_an_include_beside_it(workdir):
    write(workdir / "one" / "colour.glsl", "const vec3 chosen = vec3(250.0, 120.0, 10.0) / 255.0;\n")
    write(workdir / "one" / "plain.frag",
          LAUNCHER_HEAD + '#include "colour.glsl"\nvoid main() { color = vec4(chosen, 1.0); }\n')


def file_in_the_working_dir(workdir):
    write(workdir / "here.frag", shadertoy_source((90, 90, 90)))


def unknown_first_argument(workdir):
    write(workdir / "shaders" / "main.frag", launcher_source((200, 200, 0)))


def relative(name):
    return lambda workdir: name


def absolute(name):
    return lambda workdir: str(workdir / name)


# name, how the folder is made, the first argument, where out.png lands,
# the colour of its pixels (None: the clock probe's first cells), lines the
# output must hold, texts it must not hold.
PATH_CASES = [
    ("folder", folder_of_sources, relative("proj"), "proj", (20, 200, 40),
     ["shaders/main.frag: compiled from GLSL"], ["Unknown option"]),
    ("folder with a slash", folder_of_sources, relative("proj/"), "proj", (20, 200, 40), [], ["Unknown option"]),
    ("absolute folder", folder_of_sources, absolute("proj"), "proj", (20, 200, 40), [], ["Unknown option"]),
    ("folder of SPIR-V files", folder_of_spirv, relative("proj"), "proj", None, [], ["compiled", "Unknown option"]),
    ("Shadertoy-style file", shadertoy_file_beside_a_shader_folder, relative("one/wave.frag"), "one",
     (30, 60, 220),
     ["wave.frag: compiled from GLSL with the Shadertoy header",
      "main.vert: none, using the built-in full-screen vertex shader",
      "buf.frag: none, BUF0 is skipped and its images stay zero",
      "buf3.frag: none, BUF3 is skipped and its images stay zero"],
     ["shaders/main.frag", "shaders/buf.frag", "Unknown option"]),
    ("GLSL file with an include", glsl_file_with_an_include_beside_it, absolute("one/plain.frag"), "one",
     (250, 120, 10), ["plain.frag: compiled from GLSL"], ["Shadertoy"]),
    ("file in the working folder", file_in_the_working_dir, relative("here.frag"), ".", (90, 90, 90),
     ["here.frag: compiled from GLSL with the Shadertoy header"], []),
    ("a first argument that names nothing", unknown_first_argument, relative("nothing-here"), ".",
     (200, 200, 0), ['Unknown option "nothing-here", ignored', "shaders/main.frag: compiled from GLSL"], []),
]


@pytest.mark.parametrize("name, make, first, where, rgb, lines, absent", PATH_CASES,
                         ids=[case[0] for case in PATH_CASES])
def test_a_folder_or_a_file_as_the_first_argument(launch, tmp_path, name, make, first, where, rgb, lines, absent):
    workdir = tmp_path / "w"
    workdir.mkdir()
    run = launch(workdir=workdir, env=NO_DISPLAY, before_start=prepare(make), args=[first(workdir), *HEADLESS])
    status, out = run.finish()
    assert status == 0, out
    picture = read_png(workdir / where / "out.png")
    if rgb is None:
        # The clock probe: its first cells are the size.
        assert [picture.word24(4, 12), picture.word24(12, 12)] == [64, 48]
    else:
        assert {picture.pixel(x, y) for x in (0, 31, 63) for y in (0, 23, 47)} == {(*rgb, 255)}
    output_lines = out.splitlines()
    for line in lines:
        assert line in output_lines, out
    for text in absent:
        assert text not in out, out


@pytest.mark.parametrize("make, first, problem", [
    (lambda w: write(w / "notes.txt", "x"), "notes.txt",
     "notes.txt: neither a folder nor a fragment shader (.frag); run a folder (launcher DIR) or one shader "
     "(launcher FILE.frag)"),
    (lambda w: os.mkfifo(w / "pipe.frag"), "pipe.frag",
     "pipe.frag: neither a folder nor a fragment shader (.frag); run a folder (launcher DIR) or one shader "
     "(launcher FILE.frag)"),
], ids=["a text file", "a FIFO named .frag"])
def test_a_path_that_is_neither_a_folder_nor_a_frag_file_is_refused(launch, tmp_path, make, first, problem):
    workdir = tmp_path / "w"
    workdir.mkdir()
    run = launch(workdir=workdir, env=NO_DISPLAY, before_start=prepare(make), args=[first, *HEADLESS])
    status, out = run.finish()
    assert status == 1
    assert out.splitlines() == [problem]
    assert not (workdir / "out.png").exists()


def test_a_file_that_does_not_compile_names_itself_by_its_own_name(launch, tmp_path):
    workdir = tmp_path / "w"
    workdir.mkdir()
    broken = "void mainImage(out vec4 c, in vec2 p)\n{\n    c = vec4(nowhere);\n}\n"
    run = launch(workdir=workdir, env=NO_DISPLAY, before_start=prepare(lambda w: write(w / "a" / "bad.frag", broken)),
                 args=["a/bad.frag", *HEADLESS])
    status, out = run.finish()
    assert status == 1
    assert any(line.startswith("bad.frag:3: ") and "nowhere" in line for line in out.splitlines()), out
    assert "Could not load the shaders" in out
    assert HINT not in out  # the file is there: no hint about an empty folder


def save_by_rename(path, text):
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text)
    os.replace(tmp, path)


def screenshot_in(run, folder):
    """Z, and the screenshot the program saved in the folder it runs in."""
    before = set(folder.glob("screenshot_*.bmp"))
    done_before = run.output().count("screenshot done")
    assert run.hold_until("z", lambda: run.output().count("screenshot done") > done_before), run.describe()
    new = sorted(set(folder.glob("screenshot_*.bmp")) - before)
    assert len(new) == 1, new
    return read_bmp(new[0])


def test_a_single_file_is_watched_and_its_saves_reload(launch, tmp_path):
    """"launcher FILE.frag --watch" in a window: a save by rename and one in
    place both reload the file; the screenshots land beside it."""
    workdir = tmp_path / "w"
    workdir.mkdir()
    shader = workdir / "fx" / "wave.frag"
    run = launch(workdir=workdir, before_start=prepare(lambda w: write(shader, shadertoy_source((200, 40, 40)))),
                 args=["fx/wave.frag", "--watch"])
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes"), run.describe()
    assert screenshot_in(run, shader.parent).pixel(100, 100) == (200, 40, 40, 255)

    save_by_rename(shader, shadertoy_source((30, 180, 60)))
    deadline = time.time() + 40
    while run.output().count("Reloaded wave.frag") < 1:
        assert time.time() < deadline and run.proc.poll() is None, run.describe()
        time.sleep(0.02)
    assert screenshot_in(run, shader.parent).pixel(100, 100) == (30, 180, 60, 255)

    shader.write_text(shadertoy_source((10, 20, 230)))
    while run.output().count("Reloaded wave.frag") < 2:
        assert time.time() < deadline + 40 and run.proc.poll() is None, run.describe()
        time.sleep(0.02)
    assert screenshot_in(run, shader.parent).pixel(100, 100) == (10, 20, 230, 255)
    status, out = run.quit_with_key("Escape")
    assert status == 0, out
    assert not list(workdir.glob("screenshot_*.bmp"))


def test_a_single_files_include_beside_it_is_watched(launch, tmp_path):
    """The file's folder is the working directory: a header it includes from
    there reloads it when it changes, as a header below shaders/ does."""
    workdir = tmp_path / "w"
    workdir.mkdir()
    shader, header = workdir / "fx" / "wave.frag", workdir / "fx" / "tint.glsl"

    def make(w):
        write(header, "const vec3 tint = vec3(0.8, 0.2, 0.2);\n")
        write(shader, '#include "tint.glsl"\nvoid mainImage(out vec4 c, in vec2 p) { c = vec4(tint, 1.0); }\n')
    run = launch(workdir=workdir, before_start=prepare(make), args=["fx/wave.frag", "--watch"])
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes"), run.describe()
    assert screenshot_in(run, shader.parent).pixel(100, 100) == (204, 51, 51, 255)

    save_by_rename(header, "const vec3 tint = vec3(0.2, 0.8, 0.2);\n")
    assert run.wait_output("Reloaded tint.glsl"), run.describe()
    assert screenshot_in(run, shader.parent).pixel(100, 100) == (51, 204, 51, 255)
    status, out = run.quit_with_key("Escape")
    assert status == 0, out


# --- --new DIR ---------------------------------------------------------------

def new_folder(launch, workdir, target, make=None):
    run = launch(workdir=workdir, env=NO_DISPLAY, before_start=prepare(make or (lambda w: None)),
                 args=["--new", target])
    return run.finish()


def brightness(picture, x, y):
    return sum(picture.pixel(x, y)[:3])


@pytest.mark.parametrize("make", [None, lambda w: (w / "mine").mkdir()], ids=["a new folder", "an empty folder"])
def test_new_writes_a_starter_folder_that_runs(launch, tmp_path, make):
    workdir = tmp_path / "w"
    workdir.mkdir()
    status, out = new_folder(launch, workdir, "mine", make)
    assert status == 0, out
    assert out.splitlines() == [
        "Wrote mine/shaders/main.frag (the image pass)",
        "Wrote mine/shaders/buf.frag (a buffer pass it reads)",
        f"Run it: {LAUNCHER} mine --watch",
        "Then edit mine/shaders/main.frag and save: the window follows. Escape quits.",
    ]
    assert sorted(p.name for p in (workdir / "mine" / "shaders").iterdir()) == ["buf.frag", "main.frag"]
    main = (workdir / "mine" / "shaders" / "main.frag").read_text()
    assert "void mainImage(out vec4 fragColor, in vec2 fragCoord)" in main and "// iChannel0: buf0" in main

    # Run as it says, headless (which takes no --watch), at a fixed clock.
    command = re.search(r"^Run it: (\S+) (\S+) --watch$", out, re.M)
    assert command.group(1) == str(LAUNCHER)
    run = launch(workdir=workdir, env=NO_DISPLAY, before_start=log_in_working_dir,
                 args=[command.group(2), "--headless", "--size", "160x90", "--frames", "121", "--fixed-fps", "60",
                       "--output-every", "60", "--output", "f%d.png"])
    status, out = run.finish()
    assert status == 0, out
    assert "shaders/main.frag: compiled from GLSL with the Shadertoy header" in out.splitlines()
    assert "shaders/buf.frag: compiled from GLSL with the Shadertoy header" in out.splitlines()
    frames = [read_png(workdir / "mine" / f"f{n}.png") for n in (0, 60, 120)]
    # Alive: every frame differs from the one before.
    assert frames[0].rgba != frames[1].rgba != frames[2].rgba
    # At 2 s the buffer pass's point is at (0.5 + 0.35 sin 1.8, 0.5 + 0.25 sin 3.6) of the
    # picture, y from the bottom: bright there, the dark background far from its path.
    x, y = int(160 * 0.8408), int(90 * (1 - 0.3894))
    assert brightness(frames[2], x, y) > 250, frames[2].pixel(x, y)
    assert brightness(frames[2], 2, 2) < 120, frames[2].pixel(2, 2)


@pytest.mark.parametrize("make, target, problem", [
    (lambda w: write(w / "mine" / "keep.txt", "mine"), "mine",
     "--new mine: it exists and is not an empty folder; nothing was written (name a new folder)"),
    (lambda w: (w / "mine" / "shaders").mkdir(parents=True), "mine",
     "--new mine: it exists and is not an empty folder; nothing was written (name a new folder)"),
    (lambda w: write(w / "mine", "a file"), "mine",
     "--new mine: it exists and is not an empty folder; nothing was written (name a new folder)"),
    (lambda w: os.symlink("elsewhere", w / "mine"), "mine",
     "--new mine: it exists and is not an empty folder; nothing was written (name a new folder)"),
    (None, "", "--new needs the name of a new folder, e.g. --new myshader"),
], ids=["a folder with a file", "a folder with a folder", "a file", "a dangling link", "no name"])
def test_new_refuses_anything_but_a_new_or_empty_folder(launch, tmp_path, make, target, problem):
    workdir = tmp_path / "w"
    workdir.mkdir()
    status, out = new_folder(launch, workdir, target, make)
    assert status == 1
    assert out.splitlines() == [problem]
    assert not (workdir / "mine" / "shaders" / "main.frag").exists()
    assert not (workdir / "elsewhere").exists()
    if (workdir / "mine" / "keep.txt").exists():
        assert (workdir / "mine" / "keep.txt").read_text() == "mine"
        assert sorted(p.name for p in (workdir / "mine").iterdir()) == ["keep.txt"]


def test_new_without_a_value_is_refused(launch, tmp_path):
    run = launch(workdir=tmp_path, env=NO_DISPLAY, args=["--new"])
    status, out = run.finish()
    assert status == 1
    assert out.splitlines() == ["--new needs the name of a new folder, e.g. --new myshader"]


# --- a folder without any shader ---------------------------------------------------

@pytest.mark.parametrize("make, args, hinted", [
    (lambda w: None, HEADLESS, True),
    (lambda w: (w / "empty").mkdir(), ["empty", *HEADLESS], True),
    (lambda w: write(w / "textures" / "readme.txt", "only textures here"), HEADLESS, True),
    (lambda w: write(w / "shaders" / "spv" / "buf.frag.spv", "not SPIR-V"), HEADLESS, False),
    (lambda w: write(w / "shaders" / "notes.txt", "nothing the program reads"), HEADLESS, True),
], ids=["empty", "an empty folder as the argument", "only textures", "one SPIR-V file", "other files in shaders"])
def test_a_folder_without_shaders_says_how_to_start(launch, tmp_path, make, args, hinted):
    workdir = tmp_path / "w"
    workdir.mkdir()
    run = launch(workdir=workdir, env=NO_DISPLAY, before_start=prepare(make), args=args)
    status, out = run.finish()
    assert status == 1
    lines = out.splitlines()
    # The lines as they were, first: every missing SPIR-V file, then the failure.
    assert "Cannot open shader file shaders/spv/main.frag.spv" in lines
    assert "Could not load the shaders" in lines
    if hinted:
        assert lines[-1] == HINT, out
        assert lines.count(HINT) == 1
    else:
        assert HINT not in lines, out


def test_the_hint_in_a_window_too(launch, tmp_path):
    """A window that set up nothing stays open; the hint comes with the
    failure, and Escape still quits."""
    run = launch(workdir=tmp_path, before_start=log_in_working_dir)
    run.find_window()
    assert run.wait_output(HINT), run.describe()
    status, out = run.quit_with_key("Escape")
    assert status == 0
    lines = out.splitlines()
    assert lines.index(HINT) > lines.index("Could not load the shaders")
