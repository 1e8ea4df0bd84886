"""The Windows program without a window: "--headless" with "--output"."""

import os
import struct

import pytest

from harness import read_png
from wine_harness import BUILD_DIR


def test_headless_writes_png_frames(launch):
    run = launch(shaders=BUILD_DIR / "probes" / "clock",
                 args=["--headless", "--size", "96x40", "--frames", "3", "--fixed-fps", "20", "--output",
                       "f%02d.png"])
    status, out = run.finish()
    assert status == 0, out
    assert sorted(p.name for p in run.dir.glob("*.png")) == ["f00.png", "f01.png", "f02.png"]
    for frame in range(3):
        picture = read_png(run.dir / f"f{frame:02d}.png")
        assert (picture.width, picture.height) == (96, 40)
        assert picture.alphas() == {255}
        row = [picture.word24(int((c + 0.5) * 12), 10) for c in range(7)]
        time_bits = struct.unpack("<I", struct.pack("<f", frame / 20))[0]
        delta_bits = struct.unpack("<I", struct.pack("<f", 1 / 20))[0]
        assert row == [96, 40, frame, time_bits & 0xFFFF, time_bits >> 16, delta_bits & 0xFFFF, delta_bits >> 16]
        assert picture.word24(6, 30) == frame + 1  # BUF0 ran


def test_a_scripted_mouse_and_the_time_options(launch):
    """--mouse, --start-time and --time-scale in the Windows program: the
    pointer probe's mouse cells and the clock probe's time cells. Many
    frames, so that the PNG encoders' threads take turns."""
    frames = 12
    run = launch(shaders=BUILD_DIR / "probes" / "pointer",
                 args=["--headless", "--size", "64x16", "--frames", str(frames), "--mouse", "4,2:26,13",
                       "--output", "m%02d.png"])
    status, out = run.finish()
    assert status == 0, out
    for frame in range(frames):
        picture = read_png(run.dir / f"m{frame:02d}.png")
        cells = [picture.word24(int((c + 0.5) * 8), 8) for c in range(8)]
        x, y = 4 + 2 * frame, 2 + frame  # 22 and 11 pixels over 11 steps
        assert cells[0:2] == [x, y] and cells[6] == frame, frame
        assert cells[2:5] == [4 + (1 << 23), (2 if frame == 0 else -2) + (1 << 23), 1], frame
    run = launch(shaders=BUILD_DIR / "probes" / "clock",
                 args=["--headless", "--size", "96x40", "--frames", "2", "--fixed-fps", "20", "--start-time", "5",
                       "--time-scale", "0.5", "--output", "t%d.png"])
    status, out = run.finish()
    assert status == 0, out
    picture = read_png(run.dir / "t1.png")
    time_bits = struct.unpack("<I", struct.pack("<f", 5 + 0.5 * 1 / 20))[0]
    assert [picture.word24(int((c + 0.5) * 12), 10) for c in (2, 3, 4)] == [1, time_bits & 0xFFFF, time_bits >> 16]


def test_raw_frames_on_standard_output_match_the_png_frames(launch):
    """"--output -" through Wine's console streams: binary, whole frames, and
    no message among the pixels."""
    # A height of 10 puts bytes of value 10 into the frames, which a stream
    # in text mode would turn into 13 10.
    width, height, frames = 96, 10, 3
    args = ["--headless", "--size", f"{width}x{height}", "--frames", str(frames), "--fixed-fps", "20"]
    raw_run = launch(shaders=BUILD_DIR / "probes" / "clock", args=args + ["--output", "-"])
    status, _ = raw_run.finish()
    assert status == 0
    data = raw_run.out_path.read_bytes()
    frame_size = width * height * 4
    assert len(data) == frame_size * frames
    png_run = launch(shaders=BUILD_DIR / "probes" / "clock", args=args + ["--output", "f%d.png"])
    status, out = png_run.finish()
    assert status == 0, out
    for frame in range(frames):
        assert data[frame * frame_size:(frame + 1) * frame_size] == read_png(png_run.dir / f"f{frame}.png").rgba


def test_a_failed_headless_set_up_shows_no_message_box(launch):
    """A scripted run has nobody to answer a box: its reports go to the
    output only, and the run ends by itself."""
    run = launch(shaders=BUILD_DIR / "probes" / "clock", remove=["shaders/spv/buf2.frag.spv"],
                 args=["--headless", "--size", "32x32", "--frames", "3", "--output", "f%d.png"])
    status, out = run.finish(timeout=60)
    assert status == 1
    assert "Could not load the shaders" in out, out
    assert not list(run.dir.glob("*.png"))


def holder_state(path):
    """What a name holds, as lstat and readlink see it."""
    info = os.lstat(path)
    return (info.st_mode, info.st_ino, os.readlink(path) if os.path.islink(path) else None)


# What may hold a frame's name under Windows: (id, name, make(path) or None,
# the reason it stays, or None when the frame replaces it). Wine shows a
# Unix link to a folder as a reparse point, and a link to a device as the
# device itself.
HOLDERS = [
    ("NUL", "NUL", None, "it is the name of a Windows device"),
    ("con.png", "con.png", None, "it is the name of a Windows device"),
    ("a folder", "f.png", lambda path: path.mkdir(), "it is a folder"),
    ("a FIFO", "f.png", os.mkfifo, "it is a FIFO"),
    ("a link to a device", "f.png", lambda path: path.symlink_to("/dev/null"), "it is a device"),
    ("a link to a folder", "f.png", lambda path: path.symlink_to(path.parent / "shaders"),
     "it is a reparse point (a symbolic link or junction)"),
    ("a regular file", "f.png", lambda path: path.write_bytes(b"an older frame"), None),
]


@pytest.mark.parametrize("name, make, refusal", [h[1:] for h in HOLDERS], ids=[h[0] for h in HOLDERS])
def test_a_frame_replaces_only_a_regular_file(launch, name, make, refusal):
    before = {}

    def prepare(path):
        make(path)
        before[name] = holder_state(path)

    run = launch(shaders=BUILD_DIR / "probes" / "clock", files=[(name, prepare)] if make else [],
                 args=["--headless", "--size", "32x32", "--frames", "1", "--output", name])
    status, out = run.finish()
    errors = [line for line in out.splitlines() if line.startswith("Could not write")]
    left = {p.name for p in run.dir.iterdir()} - {"stdout.txt", "vvl.log", "vk_layer_settings.txt", "shaders"}
    assert left == ({name} if make else set()), out  # no temporary file left, nothing made
    if refusal is None:
        assert status == 0 and not errors, out
        assert read_png(run.dir / name).width == 32
        return
    assert status == 1, out
    assert errors == [f"Could not write {name}: {refusal}, and only a regular file is replaced"], out
    if make:
        assert holder_state(run.dir / name) == before[name]
