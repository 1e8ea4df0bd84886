"""Screenshots saved with real presses of Z, read back byte by byte. The
probe probes/pattern names every pixel through all five passes: red x mod
256, green y mod 256 (y from the top), blue x / 256 + 16 * (y / 256), alpha
203 where the chain BUF0 -> BUF3 -> image delivered the pixel (else 7; a
pixel that no pass drew stays 0)."""

import os
import resource
import signal
import time
from pathlib import Path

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
    # Files of an earlier run are kept: the numbering goes round them.
    stale = [("screenshot_0.bmp", lambda p: p.write_bytes(b"old")),
             ("screenshot_3.bmp", lambda p: p.write_bytes(b"other"))]
    run = start_pattern(launch, tmp_path, stale)
    run.screenshot(index=1)  # drawing now
    run.key_down("z")
    pressed = time.monotonic()
    wait_for_count(run, "screenshot done", 2)
    time.sleep(max(0.0, hold - (time.monotonic() - pressed)))  # beyond 0.66 s the X server repeats the key
    run.key_up("z")
    time.sleep(0.4)
    assert run.output().count("screenshot done") == 2
    run.screenshot(index=4)
    run.screenshot(index=5)
    assert run.output().count("screenshot done") == 4
    names = sorted(p.name for p in run.dir.glob("screenshot_*.bmp"))
    assert names == [f"screenshot_{n}.bmp" for n in range(6)]
    for index in (1, 2, 4, 5):
        data = (run.dir / f"screenshot_{index}.bmp").read_bytes()
        assert data[:HEADER] == bmp_header(1280, 720)
        assert len(data) == HEADER + 1280 * 720 * 4
    assert (run.dir / "screenshot_0.bmp").read_bytes() == b"old"
    assert (run.dir / "screenshot_3.bmp").read_bytes() == b"other"
    quit_cleanly(run)


def test_names_that_are_taken_are_left_alone(launch, tmp_path):
    """A folder, a link to a file and a dangling link hold the first three
    names: none is followed, written through or replaced."""
    target = tmp_path / "target.txt"
    target.write_bytes(b"keep me")
    taken = [("screenshot_0.bmp", lambda p: p.mkdir()),
             ("screenshot_1.bmp", lambda p: os.symlink(target, p)),
             ("screenshot_2.bmp", lambda p: os.symlink(tmp_path / "nowhere", p))]
    run = start_pattern(launch, tmp_path / "run", taken)
    shot = run.screenshot(index=3)
    assert shot.data[HEADER:] == expected_pixels(1280, 720)
    quit_cleanly(run)
    assert target.read_bytes() == b"keep me"
    assert not (tmp_path / "nowhere").exists()
    assert os.readlink(run.dir / "screenshot_2.bmp") == str(tmp_path / "nowhere")
    assert saved_names(run.dir) == ["screenshot_0.bmp", "screenshot_1.bmp", "screenshot_2.bmp", "screenshot_3.bmp"]


def saved_names(folder):
    """The screenshot files and temporary files in a folder."""
    return sorted(p.name for p in folder.iterdir() if p.name.startswith((".partial", "screenshot")))


def file_size_limit(size):
    """A limit on the size of the files the launcher writes: a write past
    it fails with EFBIG (the signal it would send is ignored)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))
    return apply


def test_a_failed_save_leaves_nothing_and_uses_up_no_number(launch, tmp_path):
    workdir = working_dir(tmp_path, "pattern")
    (workdir / "screenshot_0.bmp").write_bytes(b"old")
    run = launch(workdir=workdir, preexec=file_size_limit(1 << 21))
    run.find_window()
    message = "Could not save screenshot screenshot_1.bmp: File too large"
    run.hold_until("z", lambda: message in run.output())
    assert "screenshot done" not in run.output()
    # A smaller picture fits under the limit and takes the number.
    run.resize(320, 200)
    shot = run.screenshot(index=1)
    assert shot.data[:HEADER] == bmp_header(320, 200)
    assert shot.data[HEADER:] == expected_pixels(320, 200)
    out = quit_cleanly(run)
    assert out.count("Could not save screenshot") == 1
    assert saved_names(run.dir) == ["screenshot_0.bmp", "screenshot_1.bmp"]
    assert (run.dir / "screenshot_0.bmp").read_bytes() == b"old"


def launcher_pid(tracer):
    """The launcher that strace started."""
    deadline = time.time() + 10
    while time.time() < deadline:
        children = Path(f"/proc/{tracer}/task/{tracer}/children").read_text().split()
        if children:
            return int(children[0])
        time.sleep(0.02)
    raise AssertionError("strace started no launcher")


def test_a_kill_during_the_write_leaves_no_part_of_a_file_under_the_name(launch, tmp_path):
    """Every write of the launcher is made to take half a second, and the
    launcher is killed while the picture is being written: the final name
    does not exist (a later run saves under it), only the hidden temporary
    file is left."""
    workdir = working_dir(tmp_path, "pattern")
    slow_writes = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                   "inject=write:delay_enter=500000"]
    run = launch(workdir=workdir, wrapper=slow_writes)
    run.find_window()
    pid = launcher_pid(run.proc.pid)
    run.hold_until("z", lambda: list(workdir.glob(".partial-*.tmp")), timeout=60)
    os.kill(pid, signal.SIGKILL)
    run.wait_exit()
    assert not list(workdir.glob("screenshot_*.bmp"))
    assert len(list(workdir.glob(".partial-*.tmp"))) == 1

    again = launch(workdir=workdir)
    again.find_window()
    shot = again.screenshot(index=0)
    assert shot.data[HEADER:] == expected_pixels(1280, 720)
    quit_cleanly(again)
