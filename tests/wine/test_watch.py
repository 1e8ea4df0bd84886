"""launcher_win32.exe --watch under Wine: the Windows program polls the
files, replaces a changed texture and loads a new SPIR-V file while the
frame count, the time and the buffers go on. The reload of an edited GLSL
source is in test_glsl.py."""

import os
import shutil
import subprocess
import time
from pathlib import Path

from wine_harness import PROBES_DIR, wait_until, write_png

FRAME, TIME, BUF0_X, TEXEL_00 = 2, 5, 12, 18
RED, GREEN = (255, 0, 0, 255), (0, 255, 0, 255)
REPO = Path(__file__).resolve().parents[2]

SOLID = """#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main() { color = vec4(0.2, 0.4, 0.6, 1.0); }
"""


def wait_for_line(run, text, timeout=40):
    assert wait_until(lambda: text in run.output() or run.proc.poll() is not None, timeout) and \
        text in run.output(), f"no {text!r}; output:\n{run.output()}"


def test_watch_reloads_textures_and_spirv(launch, tmp_path):
    run = launch(textures={"1.png": [[RED, RED], [RED, RED]]}, args=["--watch"])
    run.find_window()
    first = run.wait_input_ready()
    assert first.pixel(TEXEL_00, 0) == RED

    staged = run.dir / "textures" / "staged.png"
    write_png(staged, [[GREEN, GREEN], [GREEN, GREEN]])
    os.replace(staged, run.dir / "textures" / "1.png")
    wait_for_line(run, "Reloaded textures/1.png")
    second = run.screenshot()
    assert second.pixel(TEXEL_00, 0) == GREEN
    # Frame count, time and the buffer pass's own record went on.
    frame = second.int_at(FRAME, 0)
    assert frame > first.int_at(FRAME, 0)
    assert second.float_at(TIME, 0) > first.float_at(TIME, 0)
    assert second.float_at(BUF0_X, 0) == frame

    src = tmp_path / "solid.frag"
    src.write_text(SOLID)
    spv = tmp_path / "solid.spv"
    subprocess.run(["glslangValidator", "-V", f"-I{REPO / 'shaders' / 'include'}", str(src), "-o", str(spv)],
                   check=True, capture_output=True)
    shutil.copy(spv, run.dir / "shaders" / "spv" / "main.frag.spv.part")
    os.replace(run.dir / "shaders" / "spv" / "main.frag.spv.part", run.dir / "shaders" / "spv" / "main.frag.spv")
    wait_for_line(run, "Reloaded shaders/spv/main.frag.spv")
    third = run.screenshot()
    assert third.pixel(640, 360) == (51, 102, 153, 255)

    run.activate()
    run.key("Escape")
    status, out = run.finish()
    assert status == 0
    assert "Watching the shader and texture files for changes" in out


def window_pixel(run, x, y):
    """(r, g, b) of the window at (x, y) as the X server holds it: what the
    program presented, with nothing read through the program itself."""
    from Xlib import X, display
    d = display.Display(run.env["DISPLAY"])
    try:
        image = d.create_resource_object("window", run.window).get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        b, g, r = image.data[0], image.data[1], image.data[2]
        return (r, g, b)
    finally:
        d.close()


def test_a_broken_spirv_save_shows_in_the_window_not_in_a_message_box(launch, tmp_path):
    """The Windows program compiles nothing, but a SPIR-V file can still be
    refused: the reason goes to the band over the window's picture (not to
    a message box, and not to the screenshot), until a good file comes."""
    src = tmp_path / "solid.frag"
    src.write_text(SOLID)
    spv = tmp_path / "solid.spv"
    subprocess.run(["glslangValidator", "-V", f"-I{REPO / 'shaders' / 'include'}", str(src), "-o", str(spv)],
                   check=True, capture_output=True)

    def solid_main(path):
        shutil.copy(spv, path)

    run = launch(args=["--watch"], files=[("shaders/spv/main.frag.spv", solid_main)])
    run.find_window()
    assert run.wait_input_ready().pixel(640, 360) == (51, 102, 153, 255)
    windows = run.session.xdotool("search", "--onlyvisible", "--name", ".", check=False).split()

    target = run.dir / "shaders" / "spv" / "main.frag.spv"
    (target.parent / "broken.part").write_bytes(b"\x03\x02\x23\x07" + b"\x00" * 60)
    os.replace(target.parent / "broken.part", target)
    wait_for_line(run, "still drawing with the last good shaders")
    assert wait_until(lambda: window_pixel(run, 2, 2) == (20, 20, 24), 20), window_pixel(run, 2, 2)
    assert window_pixel(run, 640, 700) == (51, 102, 153)
    shot = run.screenshot()
    assert shot.pixel(2, 2) == (51, 102, 153, 255)
    # No box came up.
    assert run.session.xdotool("search", "--onlyvisible", "--name", ".", check=False).split() == windows

    shutil.copy(spv, target.parent / "good.part")
    os.replace(target.parent / "good.part", target)
    wait_for_line(run, "Reloaded shaders/spv/main.frag.spv")
    assert wait_until(lambda: window_pixel(run, 2, 2) == (51, 102, 153), 20), window_pixel(run, 2, 2)

    run.activate()
    run.key("Escape")
    status, _ = run.finish()
    assert status == 0
