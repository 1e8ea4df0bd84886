"""Screenshots saved with real presses of Z, read back byte by byte. The
probe probes/pattern names every pixel through all five passes: red x mod
256, green y mod 256 (y from the top), blue x / 256 + 16 * (y / 256), alpha
203 where the chain BUF0 -> BUF3 -> image delivered the pixel (else 7; a
pixel that no pass drew stays 0)."""

import os
import time

import pytest

from harness import bmp_header, quit_cleanly, wait_for_count, working_dir

HEADER = 122


def expected_pixels(width, height):
    """The pattern in file order: rows from the top, each pixel A, B, G, R."""
    reds = bytes(x & 255 for x in range(width))
    out = bytearray()
    for y in range(height):
        row = bytearray(width * 4)
        row[0::4] = bytes([203]) * width
        row[1::4] = bytes(((x >> 8) + 16 * (y >> 8)) & 255 for x in range(width))
        row[2::4] = bytes([y & 255]) * width
        row[3::4] = reds
        out += row
    return bytes(out)


def start_pattern(launch, tmp_path, files=()):
    workdir = working_dir(tmp_path, "pattern")
    for name, make in files:
        make(workdir / name)
    run = launch(workdir=workdir)
    run.find_window()
    return run


@pytest.mark.parametrize("width,height", [(1280, 720), (641, 363), (2, 2), (3, 700), (700, 3)])
def test_file_layout_to_the_byte(launch, tmp_path, width, height):
    run = start_pattern(launch, tmp_path)
    if (width, height) != (1280, 720):
        run.resize(width, height)
    shot = run.screenshot()
    data = shot.data
    assert len(data) == HEADER + width * height * 4
    assert data[:HEADER] == bmp_header(width, height)
    # Top row first, every pixel alpha, blue, green, red, and every pixel of
    # the picture drawn by all five passes, the four corners included.
    assert data[HEADER:] == expected_pixels(width, height)
    assert shot.pixel(0, 0)[3] == shot.pixel(width - 1, 0)[3] == 203
    assert shot.pixel(0, height - 1)[3] == shot.pixel(width - 1, height - 1)[3] == 203
    quit_cleanly(run)


@pytest.mark.parametrize("hold", [0.3, 1.5])
def test_holding_z_saves_one_file_and_each_press_one_more(launch, tmp_path, hold):
    # Files of an earlier run: the numbering starts at 0 again and overwrites.
    stale = [("screenshot_0.bmp", lambda p: p.write_bytes(b"old")),
             ("screenshot_9.bmp", lambda p: p.write_bytes(b"other"))]
    run = start_pattern(launch, tmp_path, stale)
    run.screenshot(index=0)  # drawing now
    run.key_down("z")  # waits until the release before it has arrived alone
    pressed = time.monotonic()
    wait_for_count(run, "screenshot done", 2)
    time.sleep(max(0.0, hold - (time.monotonic() - pressed)))  # beyond 0.66 s the X server repeats the key
    run.key_up("z")
    time.sleep(0.4)
    assert run.output().count("screenshot done") == 2
    run.screenshot(index=2)
    run.screenshot(index=3)
    assert run.output().count("screenshot done") == 4
    names = sorted(p.name for p in run.dir.glob("screenshot_*.bmp"))
    assert names == ["screenshot_0.bmp", "screenshot_1.bmp", "screenshot_2.bmp", "screenshot_3.bmp",
                     "screenshot_9.bmp"]
    for index in range(4):
        data = (run.dir / f"screenshot_{index}.bmp").read_bytes()
        assert data[:HEADER] == bmp_header(1280, 720)
        assert len(data) == HEADER + 1280 * 720 * 4
    assert (run.dir / "screenshot_9.bmp").read_bytes() == b"other"
    quit_cleanly(run)


@pytest.mark.parametrize("obstacle,reason", [
    (lambda p: p.mkdir(), "Is a directory"),
    (lambda p: os.symlink("/dev/full", p), "No space left on device"),
])
def test_a_file_that_cannot_be_written_costs_only_that_picture(launch, tmp_path, obstacle, reason):
    run = start_pattern(launch, tmp_path, [("screenshot_0.bmp", obstacle)])
    message = f"Could not save screenshot screenshot_0.bmp: {reason}"
    run.hold_until("z", lambda: message in run.output())
    time.sleep(0.4)
    out = run.output()
    assert message in out
    assert "screenshot done" not in out
    # The program draws on, and the next press saves the next number.
    shot = run.screenshot(index=1)
    assert (shot.width, shot.height) == (1280, 720)
    assert shot.data[HEADER:] == expected_pixels(1280, 720)
    out = quit_cleanly(run)
    assert out.count("Could not save screenshot") == 1
    left = run.dir / "screenshot_0.bmp"
    if reason == "Is a directory":
        assert left.is_dir()
    else:
        assert not os.path.lexists(left)  # no partial file left behind
