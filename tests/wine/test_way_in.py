"""The Windows program's way in: a folder as the first argument (it runs
there, as if started there), and one fragment shader, which it compiles
itself, before any SPIR-V file spv/NAME.spv beside it."""

import shutil
from pathlib import Path

import pytest

from harness import read_png
from wine_harness import BUILD_DIR

CLOCK = BUILD_DIR / "probes" / "clock"
CLOCK_SOURCE = Path(__file__).resolve().parents[1] / "e2e" / "probes" / "clock" / "main.frag"


def folder_of_spirv(path):
    shutil.copytree(CLOCK / "shaders", path / "shaders")


def one_shader(path):
    (path / "spv").mkdir(parents=True)
    shutil.copyfile(CLOCK_SOURCE, path / "wave.frag")
    # Read, it would fail the run: the source is compiled instead.
    (path / "spv" / "wave.frag.spv").write_bytes(b"not SPIR-V")


@pytest.mark.parametrize("make, first, line", [
    (folder_of_spirv, "proj", None),
    (one_shader, "proj\\wave.frag", "wave.frag: compiled from GLSL"),
], ids=["a folder of SPIR-V files", "one shader source"])
def test_a_path_as_the_first_argument(launch, make, first, line):
    run = launch(shaders=None, files=[("proj", lambda p: (p.mkdir(), make(p)))],
                 args=[first, "--headless", "--size", "64x48", "--frames", "2", "--output", "f%d.png"])
    # The validation layer runs on the Linux side of Wine, whose working
    # directory stays where the run started: its log is found there.
    status, out = run.finish()
    assert status == 0, out
    # The frames are named relative to the folder.
    assert not list(run.dir.glob("f*.png"))
    for frame in range(2):
        picture = read_png(run.dir / "proj" / f"f{frame}.png")
        assert [picture.word24(4, 12), picture.word24(12, 12), picture.word24(20, 12)] == [64, 48, frame]
    assert line is None or line in out.splitlines(), out
