"""--watch: a failed reload's errors show in a band over the window's
picture (read from the X server) and never in the program's own
screenshot; a fix takes the band away; a change of an included file
reloads; only the passes whose code changed get new pipelines."""

import os
import time

import pytest

from harness import fault_env, quit_cleanly, wait_for_count

WIDTH, HEIGHT = 640, 360
BACKING = (20, 20, 24)  # the band's dark backing


def solid(rgb, header=""):
    return f"""#version 450
#include "launcher.glsl"
{header}
layout(location = 0) out vec4 color;
void main() {{ color = vec4({rgb[0]} / 255.0, {rgb[1]} / 255.0, {rgb[2]} / 255.0, 1.0); }}
"""


BROKEN = """#version 450
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{
    color = vec4(not_declared_anywhere);
}
"""


def save_by_rename(path, text):
    tmp = path.with_name("." + path.name + ".new")
    tmp.write_text(text)
    os.replace(tmp, path)


def band_rows(rows):
    """How many rows from the top are the band's (each starts with its backing)."""
    n = 0
    while n < len(rows) and rows[n][0] == BACKING:
        n += 1
    return n


def shows_band(rows):
    top = band_rows(rows)
    if top == 0 or top >= len(rows):
        return False
    # Light glyphs on the backing.
    return any(sum(pixel) > 500 for row in rows[:top] for pixel in row)


def plain(rgb):
    return lambda rows: rows[5][5] == rgb and rows[HEIGHT - 5][WIDTH - 5] == rgb


def start(launch, base, sync_validation=False, env=None):
    run = launch(workdir=base, args=["--watch", "--size", f"{WIDTH}x{HEIGHT}"], sync_validation=sync_validation,
                 env=env)
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes")
    return run


@pytest.mark.parametrize("sync_validation", [False, True], ids=["validation", "synchronisation"])
def test_a_broken_save_shows_its_errors_in_the_window_and_not_in_the_screenshot(launch, tmp_path, sync_validation):
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    main = base / "shaders" / "main.frag"
    main.write_text(solid((200, 40, 40)))
    run = start(launch, base, sync_validation)
    assert run.screenshot().pixel(5, 5) == (200, 40, 40, 255)
    run.wait_capture(WIDTH, HEIGHT, plain((200, 40, 40)))

    save_by_rename(main, BROKEN)
    wait_for_count(run, "still drawing with the last good shaders", 1)
    rows = run.wait_capture(WIDTH, HEIGHT, shows_band)
    # A band at the top: the picture goes on below it.
    assert band_rows(rows) < HEIGHT // 2
    assert rows[HEIGHT - 5][WIDTH - 5] == (200, 40, 40)
    # The program's own screenshot has the picture alone.
    shot = run.screenshot()
    assert shot.pixel(5, 5) == (200, 40, 40, 255)
    assert shot.pixel(WIDTH - 5, 5) == (200, 40, 40, 255)
    assert "shaders/main.frag:6: " in run.output()

    # The fix takes the band away, and the window shows the new picture.
    save_by_rename(main, solid((10, 20, 230)))
    wait_for_count(run, "Reloaded shaders/main.frag", 1)
    run.wait_capture(WIDTH, HEIGHT, plain((10, 20, 230)))
    assert run.screenshot().pixel(5, 5) == (10, 20, 230, 255)
    quit_cleanly(run)


def test_a_set_up_that_fails_under_watch_shows_its_errors_until_a_save_fixes_them(launch, tmp_path):
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    main = base / "shaders" / "main.frag"
    main.write_text(BROKEN)
    run = launch(workdir=base, args=["--watch", "--size", f"{WIDTH}x{HEIGHT}"], sync_validation=True)
    run.find_window()
    # The band over a dark window: nothing else can be drawn yet.
    rows = run.wait_capture(WIDTH, HEIGHT, shows_band)
    assert rows[HEIGHT - 5][WIDTH - 5] == (0, 0, 0)
    assert "shaders/main.frag:6: " in run.output()

    save_by_rename(main, solid((30, 180, 60)))
    wait_for_count(run, "Reloaded shaders/main.frag", 1)
    run.wait_capture(WIDTH, HEIGHT, plain((30, 180, 60)))
    assert run.screenshot().pixel(5, 5) == (30, 180, 60, 255)
    quit_cleanly(run)


def test_more_errors_than_fit_fill_the_window_and_say_how_many_more(launch, tmp_path):
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    main = base / "shaders" / "main.frag"
    main.write_text(solid((40, 160, 40)))
    run = start(launch, base)
    run.wait_capture(WIDTH, HEIGHT, plain((40, 160, 40)))
    body = "\n".join(f"    float v{i} = missing_{i};" for i in range(60))
    save_by_rename(main, "#version 450\nlayout(location = 0) out vec4 color;\nvoid main()\n{\n" + body + "\n}\n")
    wait_for_count(run, "still drawing with the last good shaders", 1)
    rows = run.wait_capture(WIDTH, HEIGHT, lambda rows: band_rows(rows) > HEIGHT // 2)
    # As many lines as fit: the band reaches down to a few pixels from the bottom.
    assert band_rows(rows) > HEIGHT - 40
    quit_cleanly(run)


# The same include from plain GLSL and from a Shadertoy-style source, whose
# includes are read before it is wrapped in the header.
INCLUDING = {
    "plain": """#version 450
#include "launcher.glsl"
#include "lib/colours.glsl"
layout(location = 0) out vec4 color;
void main() { color = vec4(paint, 1.0); }
""",
    "shadertoy": """#include "lib/colours.glsl"
void mainImage(out vec4 c, vec2 p) { c = vec4(paint, 1.0); }
""",
}


@pytest.mark.parametrize("style", INCLUDING)
def test_a_change_of_an_included_file_reloads(launch, tmp_path, style):
    base = tmp_path / "run"
    (base / "shaders" / "lib").mkdir(parents=True)
    colours = base / "shaders" / "lib" / "colours.glsl"
    colours.write_text("const vec3 paint = vec3(0.8, 0.2, 0.2);\n")
    (base / "shaders" / "main.frag").write_text(INCLUDING[style])
    run = start(launch, base)
    assert run.screenshot().pixel(5, 5) == (204, 51, 51, 255)

    save_by_rename(colours, "const vec3 paint = vec3(0.2, 0.8, 0.2);\n")
    wait_for_count(run, "Reloaded shaders/lib/colours.glsl", 1)
    assert run.screenshot().pixel(5, 5) == (51, 204, 51, 255)

    # A broken header shows in the band; its fix, written in place, reloads.
    colours.write_text("const vec3 paint = vec3(0.2, 0.8;\n")
    wait_for_count(run, "still drawing with the last good shaders", 1)
    run.wait_capture(WIDTH, HEIGHT, shows_band)
    colours.write_text("const vec3 paint = vec3(0.2, 0.2, 0.8);\n")
    wait_for_count(run, "Reloaded shaders/lib/colours.glsl", 2)
    run.wait_capture(WIDTH, HEIGHT, plain((51, 51, 204)))
    quit_cleanly(run)


BUFFER = """#version 450
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main() { color = vec4(%s); }
"""


@pytest.mark.parametrize("edit, rebuilt", [
    (("buf1.frag", BUFFER % "0.25"), 1),
    (("main.frag", solid((90, 90, 10))), 1),
    # Only a comment: the same code, nothing rebuilt.
    (("buf.frag", "// a note\n" + BUFFER % "0.5"), 0),
    (("buf1.frag", BUFFER % "0.25", "buf.frag", BUFFER % "0.125"), 2),
], ids=["one buffer pass", "the image pass", "a comment", "two buffer passes"])
def test_a_reload_rebuilds_only_the_pipelines_of_the_passes_whose_code_changed(launch, tmp_path, edit, rebuilt):
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    (base / "shaders" / "main.frag").write_text(solid((200, 40, 40)))
    (base / "shaders" / "buf.frag").write_text(BUFFER % "0.5")
    (base / "shaders" / "buf1.frag").write_text(BUFFER % "0.75")
    log = tmp_path / "calls.log"
    run = start(launch, base, env=fault_env(log=log))
    run.screenshot()

    def pipelines():
        return log.read_text().count("vkCreateGraphicsPipelines\n")

    # The set-up made all three.
    assert pipelines() == 3
    changed = [edit[i] for i in range(0, len(edit), 2)]
    # Both files in one rename each, close together: one reload or two.
    for i in range(0, len(edit), 2):
        save_by_rename(base / "shaders" / edit[i], edit[i + 1])

    def reloaded():
        lines = [line for line in run.output().splitlines() if line.startswith("Reloaded ")]
        return all(any(f"shaders/{name}" in line for line in lines) for name in changed)

    deadline = time.time() + 40
    while not reloaded():
        assert time.time() < deadline and run.proc.poll() is None, run.describe()
        time.sleep(0.02)
    run.screenshot()
    assert pipelines() == 3 + rebuilt, run.output()
    quit_cleanly(run)
