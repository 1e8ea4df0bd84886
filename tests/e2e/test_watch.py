"""--watch: a saved change reloads the shaders or textures without
touching the buffer images, a broken save keeps the last good shaders, and
saves by rename or by delete-and-create are seen."""

import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from harness import children_of, macro_bomb, png_bytes, quit_cleanly, shader_set, wait_for_count

REPO = Path(__file__).resolve().parents[2]

# BUF0 counts its own frames in every pixel: the image pass shows the count
# in the right half (red the low byte, green the next) and a colour in the
# left half.
COUNTER = """#version 450
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main() { color = vec4(texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0).r + 1.0, 0.0, 0.0, 1.0); }
"""


def image_pass(rgb):
    return f"""#version 450
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{{
    if (gl_FragCoord.x < u.iResolution.x / 2.0) {{
        color = vec4({rgb[0]} / 255.0, {rgb[1]} / 255.0, {rgb[2]} / 255.0, 1.0);
        return;
    }}
    float count = texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0).r;
    color = vec4(mod(count, 256.0) / 255.0, floor(count / 256.0) / 255.0, 0.0, 1.0);
}}
"""


BROKEN = """#version 450
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{
    color = vec4(not_declared_anywhere);
}
"""


def counter(shot):
    r, g, _, _ = shot.pixel(960, 360)
    return r + 256 * g


def save_by_rename(path, text):
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text)
    os.replace(tmp, path)


@pytest.mark.parametrize("sync_validation", [False, True], ids=["validation", "synchronisation"])
def test_reload_keeps_buffers_and_survives_a_broken_save(launch, tmp_path, sync_validation):
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    main = base / "shaders" / "main.frag"
    main.write_text(image_pass((200, 40, 40)))
    (base / "shaders" / "buf.frag").write_text(COUNTER)
    run = launch(workdir=base, args=["--watch"], sync_validation=sync_validation)
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes")
    first = run.screenshot()
    assert first.pixel(100, 360) == (200, 40, 40, 255)
    before = counter(first)

    # A plain save that changes the colour: the next picture shows it, and
    # the buffer's count goes on from where it was.
    main.write_text(image_pass((30, 180, 60)))
    wait_for_count(run, "Reloaded shaders/main.frag", 1)
    second = run.screenshot()
    assert second.pixel(100, 360) == (30, 180, 60, 255)
    assert counter(second) > before

    # A broken save: the error names the line, the old pixels stay, and the
    # program keeps drawing (the count still grows).
    save_by_rename(main, BROKEN)
    wait_for_count(run, "still drawing with the last good shaders", 1)
    assert any(line.startswith("shaders/main.frag:6: ") and "not_declared_anywhere" in line
               for line in run.output().splitlines()), run.output()
    third = run.screenshot()
    assert third.pixel(100, 360) == (30, 180, 60, 255)
    assert counter(third) > counter(second)

    # The fix, saved by rename, takes effect.
    save_by_rename(main, image_pass((10, 20, 230)))
    wait_for_count(run, "Reloaded shaders/main.frag", 2)
    assert run.screenshot().pixel(100, 360) == (10, 20, 230, 255)

    # Deleted and made again, as some editors save: seen as one change.
    main.unlink()
    main.write_text(image_pass((250, 250, 0)))
    wait_for_count(run, "Reloaded shaders/main.frag", 3)
    fourth = run.screenshot()
    assert fourth.pixel(100, 360) == (250, 250, 0, 255)
    assert counter(fourth) > counter(third)
    out = quit_cleanly(run)
    assert out.count("Reloaded") == 3, out


def test_a_save_past_the_compile_bounds_keeps_the_last_good_shaders_and_escape_still_quits(launch, tmp_path):
    """A save that would keep the compiler growing for ever fails like a
    broken save, and the program goes on drawing; during a second one that
    only burns CPU time, Escape ends the program with status 0 before that
    compile reaches its bound."""
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    main = base / "shaders" / "main.frag"
    main.write_text(image_pass((200, 40, 40)))
    (base / "shaders" / "buf.frag").write_text(COUNTER)
    run = launch(workdir=base, args=["--watch"])
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes")
    first = run.screenshot()
    assert first.pixel(100, 360) == (200, 40, 40, 255)

    save_by_rename(main, macro_bomb())
    wait_for_count(run, "Reload of shaders/main.frag failed; still drawing with the last good shaders", 1)
    assert "shaders/main.frag: the compile exceeded its memory bound (512 MB)" in run.output().splitlines()
    second = run.screenshot()
    assert second.pixel(100, 360) == (200, 40, 40, 255)
    assert counter(second) > counter(first)

    save_by_rename(main, macro_bomb(in_preprocessor=True))
    # The compile runs in a child process of the program: quit while it is there.
    deadline = time.time() + 30
    while not children_of(run.proc.pid):
        assert time.time() < deadline and run.proc.poll() is None, run.describe()
        time.sleep(0.02)
    status, out = run.quit_with_key("Escape")
    assert status == 0, out
    assert "shaders/main.frag: the compile was stopped, since the program is quitting" in out.splitlines(), out
    assert out.count("exceeded its") == 1, out


def test_a_change_saved_while_minimised_shows_after_the_restore(launch, tmp_path):
    """The rebuild after a restore keeps the shader modules, so the change
    must still be reloaded once the window can be drawn again."""
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    main = base / "shaders" / "main.frag"
    main.write_text(image_pass((200, 40, 40)))
    run = launch(workdir=base, args=["--watch"])
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes")
    assert run.screenshot().pixel(100, 360) == (200, 40, 40, 255)
    run.xdotool("windowsize", "--sync", run.window, 1, 1)
    save_by_rename(main, image_pass((30, 180, 60)))
    # Long past the quiet time: the change is due while nothing can be drawn.
    time.sleep(0.5)
    run.xdotool("windowsize", "--sync", run.window, 1280, 720)
    wait_for_count(run, "Reloaded shaders/main.frag", 1)
    assert run.screenshot().pixel(100, 360) == (30, 180, 60, 255)
    out = quit_cleanly(run)
    assert out.count("Reloaded") == 1, out


def test_a_buffer_pass_whose_source_goes_reads_zero(launch, tmp_path):
    base = tmp_path / "run"
    (base / "shaders").mkdir(parents=True)
    (base / "shaders" / "main.frag").write_text(image_pass((200, 40, 40)))
    buf = base / "shaders" / "buf.frag"
    buf.write_text(COUNTER)
    run = launch(workdir=base, args=["--watch"])
    run.find_window()
    assert run.wait_output("Watching the shader and texture files for changes")
    assert counter(run.screenshot()) > 0
    buf.unlink()
    wait_for_count(run, "Reloaded shaders/buf.frag", 1)
    assert counter(run.screenshot()) == 0
    quit_cleanly(run)


def solid_png(rgba):
    return png_bytes(2, 2, [[rgba, rgba], [rgba, rgba]])


TEXTURE_PASS = """#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main() { color = vec4(texture(iChannel[1], vec2(0.5)).rgb * SCALE, 1.0); }
"""


def compile_spirv(text, out):
    src = out.with_name("source.frag")
    src.write_text(text)
    subprocess.run(["glslangValidator", "-V", f"-I{REPO / 'shaders' / 'include'}", str(src), "-o", str(out)],
                   check=True, capture_output=True)
    src.unlink()


def test_watch_of_spirv_files_and_a_texture(launch, tmp_path):
    """A folder of SPIR-V files: a changed texture is replaced, and a new
    .spv file (renamed into place) is loaded, while the time goes on."""
    base = tmp_path / "run"
    shutil.copytree(shader_set("solid") / "shaders", base / "shaders")
    spv = base / "shaders" / "spv" / "main.frag.spv"
    compile_spirv(TEXTURE_PASS.replace("SCALE", "1.0"), spv)
    (base / "textures").mkdir()
    (base / "textures" / "2.png").write_bytes(solid_png((40, 80, 120, 255)))
    run = launch(workdir=base, args=["--watch"])
    run.find_window()
    assert run.screenshot().pixel(640, 360) == (40, 80, 120, 255)

    tmp = base / "textures" / "2.png.part"
    tmp.write_bytes(solid_png((220, 10, 90, 255)))
    os.replace(tmp, base / "textures" / "2.png")
    wait_for_count(run, "Reloaded textures/2.png", 1)
    assert run.screenshot().pixel(640, 360) == (220, 10, 90, 255)

    staged = base / "staged.spv"
    compile_spirv(TEXTURE_PASS.replace("SCALE", "0.5"), staged)
    os.replace(staged, spv)
    wait_for_count(run, "Reloaded shaders/spv/main.frag.spv", 1)
    assert run.screenshot().pixel(640, 360) == (110, 5, 45, 255)
    out = quit_cleanly(run)
    # A folder of SPIR-V files says nothing new about where its shaders come from.
    assert "read as SPIR-V" not in out
