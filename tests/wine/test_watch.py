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
