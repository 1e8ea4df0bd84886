"""Scripted rendering: "--size", "--headless", "--output" (PNG files and raw
frames), "--output-every" and "--fixed-fps"."""

import os
import shlex
import struct
import time

import pytest

from harness import read_png, Picture

NO_DISPLAY = {"DISPLAY": None}


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def make_folder(name):
    return lambda workdir: (workdir / name).mkdir()


def cells(picture):
    """The clock probe's 8 x 2 grid, read at the cell centres."""
    w, h = picture.width, picture.height
    return [[picture.word24(int((c + 0.5) * w / 8), int((r + 0.5) * h / 2)) for c in range(8)] for r in range(2)]


def check_clock_frame(picture, width, height, frame, fps):
    """The clock probe's picture of one frame under --fixed-fps."""
    assert (picture.width, picture.height) == (width, height)
    assert picture.alphas() == {255}
    top, bottom = cells(picture)
    assert top[0:3] == [width, height, frame]
    time_bits = f32_bits(frame / fps)
    delta_bits = f32_bits(1 / fps)
    assert top[3:7] == [time_bits & 0xFFFF, time_bits >> 16, delta_bits & 0xFFFF, delta_bits >> 16]
    return top, bottom


@pytest.mark.parametrize("sync_validation", [False, True], ids=["validation", "synchronisation"])
def test_headless_frames_without_a_display(launch, sync_validation):
    run = launch(shaders="clock", env=NO_DISPLAY, before_start=make_folder("frames"), sync_validation=sync_validation,
                 args=["--headless", "--size", "320x200", "--frames", "3", "--fixed-fps", "60",
                       "--output", "frames/%05d.png"])
    status, out = run.finish()
    assert status == 0, out
    assert "Init XCB" not in out and "DISPLAY" not in out
    assert sorted(p.name for p in (run.dir / "frames").iterdir()) == ["00000.png", "00001.png", "00002.png"]
    for frame in range(3):
        top, bottom = check_clock_frame(read_png(run.dir / "frames" / f"{frame:05d}.png"), 320, 200, frame, 60)
        assert top[7] == 0  # the pointer at 0, 0
        # The four buffer passes ran before the image pass, in order, every frame.
        assert bottom == [frame + 1, frame + 2, frame + 3, frame + 4, 0, 0, 0, 0]


def test_two_identical_runs_write_identical_bytes_every_kth_frame(launch):
    args = ["--headless", "--size", "96x64", "--frames", "5", "--fixed-fps", "24", "--output", "f%d.png",
            "--output-every", "2"]
    files = []
    for _ in range(2):
        run = launch(shaders="clock", env=NO_DISPLAY, args=args)
        status, out = run.finish()
        assert status == 0, out
        written = sorted(p.name for p in run.dir.glob("*.png"))
        assert written == ["f0.png", "f2.png", "f4.png"]
        files.append({name: (run.dir / name).read_bytes() for name in written})
    assert files[0] == files[1]
    check_clock_frame(read_png(run.dir / "f4.png"), 96, 64, 4, 24)


def test_raw_frames_on_standard_output_and_messages_on_standard_error(launch):
    width, height, frames = 64, 48, 3
    raw_run = launch(shaders="clock", env=NO_DISPLAY, split_stderr=True,
                     args=["--headless", "--size", f"{width}x{height}", "--frames", str(frames), "--fixed-fps", "30",
                           "--output", "-"])
    status, messages = raw_run.finish()
    assert status == 0, messages
    assert "Using GPU device 0" in messages
    data = raw_run.stdout_path.read_bytes()
    frame_size = width * height * 4
    assert len(data) == frame_size * frames
    png_run = launch(shaders="clock", env=NO_DISPLAY,
                     args=["--headless", "--size", f"{width}x{height}", "--frames", str(frames), "--fixed-fps", "30",
                           "--output", "%d.png"])
    assert png_run.finish()[0] == 0
    for frame in range(frames):
        raw = Picture(width, height, data[frame * frame_size:(frame + 1) * frame_size])
        check_clock_frame(raw, width, height, frame, 30)
        assert raw.rgba == read_png(png_run.dir / f"{frame}.png").rgba


def test_raw_frames_whose_reader_ends_early_end_the_run_with_status_1(launch):
    """A video encoder that stops reading (it failed, or had enough) closes the
    pipe: the next frame cannot be written, which is reported like any other
    unwritable output rather than ending the program by a signal."""
    # Far more bytes than a pipe holds, so that writes go on after head ends.
    reader_ends = ("bash", "-c", 'set -o pipefail; "$@" | head -c 1000 >/dev/null', "bash")
    run = launch(shaders="clock", env=NO_DISPLAY, split_stderr=True, wrapper=reader_ends,
                 args=["--headless", "--size", "64x64", "--frames", "100", "--fixed-fps", "30", "--output", "-"])
    status, messages = run.finish()
    assert status == 1, messages
    errors = [line for line in messages.splitlines() if line.startswith("Could not write")]
    assert len(errors) == 1, messages
    assert errors[0].startswith("Could not write frame ") and errors[0].endswith(" to standard output: Broken pipe")


def test_raw_frames_into_a_pipe_get_a_pipe_of_a_mebibyte(launch):
    """A frame is megabytes and a pipe holds 64 KiB unless asked: the program
    asks for 1 MiB, so that its reader takes a frame in a few turns. The
    reader sees the size on its own end, and every byte arrives."""
    reader = ('import fcntl, sys; data = sys.stdin.buffer.read(); '
              'open("pipe.txt", "w").write(f"{fcntl.fcntl(0, 1032)} {len(data)}")')  # F_GETPIPE_SZ
    wrapper = ("bash", "-c", f'set -o pipefail; "$@" | /usr/bin/python3 -c {shlex.quote(reader)}', "bash")
    run = launch(shaders="clock", env=NO_DISPLAY, split_stderr=True, wrapper=wrapper,
                 args=["--headless", "--size", "64x48", "--frames", "3", "--fixed-fps", "30", "--output", "-"])
    status, messages = run.finish()
    assert status == 0, messages
    assert (run.dir / "pipe.txt").read_text() == f"{1 << 20} {64 * 48 * 4 * 3}"


def test_frames_are_written_opaque_where_the_shader_leaves_alpha_below_one(launch):
    """The discard probe leaves cleared pixels (alpha 0) in a band of the
    image pass: the window shows them opaque, and so do the files."""
    run = launch(shaders="discard", env=NO_DISPLAY,
                 args=["--headless", "--size", "64x64", "--frames", "2", "--output", "f%d.png"])
    status, out = run.finish()
    assert status == 0, out
    picture = read_png(run.dir / "f1.png")
    assert (0, 0, 0, 255) in {picture.pixel(x, y) for x in range(64) for y in range(64)}
    assert picture.alphas() == {255}


# The frames are read back inside their own command buffer, before the
# image goes to the present layout; under synchronisation validation too.
@pytest.mark.parametrize("sync_validation", [False, True], ids=["validation", "synchronisation"])
def test_size_and_output_in_a_window(launch, sync_validation):
    run = launch(shaders="clock", sync_validation=sync_validation,
                 args=["--size", "400x300", "--frames", "4", "--fixed-fps", "50", "--output", "w%02d.png"])
    status, out = run.finish()
    assert status == 0, out
    assert "Init XCB" in out
    assert sorted(p.name for p in run.dir.glob("*.png")) == ["w00.png", "w01.png", "w02.png", "w03.png"]
    for frame in range(4):
        check_clock_frame(read_png(run.dir / f"w{frame:02d}.png"), 400, 300, frame, 50)


ERRORS = [
    # (arguments, text of the one line)
    (["--headless"], "--headless needs --frames N"),
    (["--headless", "--output", "x%d.png"], "--headless needs --frames N"),
    (["--headless", "--frames", "2", "--size", "0x10"], "--size needs WIDTHxHEIGHT"),
    (["--headless", "--frames", "2", "--size", "640"], "--size needs WIDTHxHEIGHT"),
    (["--headless", "--frames", "2", "--size", "-64x48"], "--size needs WIDTHxHEIGHT"),
    (["--headless", "--frames", "2", "--size", "64x48x2"], "--size needs WIDTHxHEIGHT"),
    (["--headless", "--frames", "2", "--size", "99999999999x48"], "--size needs WIDTHxHEIGHT"),
    (["--headless", "--frames", "2", "--output", "%s.png"], "may hold only an integer conversion"),
    (["--headless", "--frames", "2", "--output", "%d%d.png"], "more than one conversion"),
    (["--headless", "--frames", "2", "--output-every", "0"], "--output-every needs a whole number"),
    (["--headless", "--frames", "2", "--fixed-fps", "0"], "--fixed-fps needs a whole number"),
    # A pattern without a conversion names one frame only.
    (["--headless", "--frames", "2", "--output", "plain.png"],
     "--output plain.png: the pattern has no conversion such as %05d, so every frame would get this one name"),
    (["--headless", "--frames", "5", "--output-every", "4", "--output", "plain.png"],
     "--output plain.png: the pattern has no conversion"),
    (["--output", "plain.png"], "--output plain.png: the pattern has no conversion"),
    # --frames: a count that was given but is out of range, and --watch, which a headless run cannot use.
    (["--headless", "--frames", "0"], '--frames needs a whole number from 1 to 2147483647, not "0"'),
    (["--headless", "--frames", "-1"], '--frames needs a whole number from 1 to 2147483647, not "-1"'),
    (["--frames", "99999999999999999999"],
     '--frames needs a whole number from 1 to 2147483647, not "99999999999999999999"'),
    (["--headless", "--frames", "2", "--watch"], "--headless with --watch: a headless run ends after its frames"),
]


@pytest.mark.parametrize("args, text", ERRORS, ids=[" ".join(a) for a, _ in ERRORS])
def test_command_line_errors_give_one_line_and_status_1(launch, args, text):
    run = launch(shaders="clock", env=NO_DISPLAY, split_stderr=True, args=args)
    status, messages = run.finish()
    assert status == 1
    assert messages.count("\n") == 1 and text in messages, messages
    assert run.stdout_path.read_bytes() == b""
    assert not list(run.dir.glob("*.png"))


@pytest.mark.parametrize("headless", [True, False], ids=["headless", "window"])
def test_a_size_beyond_the_device_limit_ends_with_status_1(launch, headless):
    args = ["--size", "16385x64", "--frames", "2"] + (["--headless"] if headless else [])
    run = launch(shaders="clock", env=NO_DISPLAY if headless else None, split_stderr=True, args=args)
    status, messages = run.finish()
    assert status == 1
    assert "--size 16385x64 is larger than this device allows: 1 to 16384 in each direction\n" in messages


@pytest.mark.parametrize("pattern, missing", [("missing/%d.png", "missing/0.png"),
                                              ("stdout.txt/%d.png", "stdout.txt/0.png")],
                         ids=["no such folder", "a file in place of the folder"])
def test_an_unwritable_output_folder_ends_the_run_with_status_1(launch, pattern, missing):
    run = launch(shaders="clock", env=NO_DISPLAY,
                 args=["--headless", "--size", "32x32", "--frames", "5", "--output", pattern])
    status, messages = run.finish()
    assert status == 1
    errors = [line for line in messages.splitlines() if line.startswith("Could not write")]
    assert len(errors) == 1 and errors[0].startswith(f"Could not write {missing}: "), messages


@pytest.mark.parametrize("args", [["--frames", "1"], ["--frames", "5", "--output-every", "5"]],
                         ids=["one frame", "every fifth of five"])
def test_a_pattern_without_a_conversion_names_the_one_frame_written(launch, args):
    run = launch(shaders="clock", env=NO_DISPLAY,
                 args=["--headless", "--size", "40x20", "--fixed-fps", "10", "--output", "one.png"] + args)
    status, out = run.finish()
    assert status == 0, out
    assert [p.name for p in run.dir.glob("*.png")] == ["one.png"]
    check_clock_frame(read_png(run.dir / "one.png"), 40, 20, 0, 10)


def test_a_resize_ends_a_raw_stream_before_a_frame_of_another_size(launch):
    """A raw stream has one frame size for its reader: the first frame of
    another size ends the run instead of going into the stream."""
    width, height = 64, 48
    frame_size = width * height * 4
    run = launch(shaders="clock", split_stderr=True, args=["--size", f"{width}x{height}", "--output", "-"])
    run.find_window()
    deadline = time.time() + 30
    while run.stdout_path.stat().st_size < 2 * frame_size and run.proc.poll() is None and time.time() < deadline:
        time.sleep(0.02)
    assert run.stdout_path.stat().st_size >= 2 * frame_size, run.describe()
    run.resize(80, 40)
    status, messages = run.finish()
    assert status == 1, messages
    lines = [line for line in messages.splitlines() if line.startswith("--output -")]
    assert lines == [f"--output -: the window changed from {width}x{height} to 80x40; "
                     "a raw stream keeps one frame size"], messages
    data = run.stdout_path.read_bytes()
    assert len(data) % frame_size == 0
    last = Picture(width, height, data[-frame_size:])
    assert cells(last)[0][0:2] == [width, height]


def holder_state(path):
    """What a name holds, as lstat and readlink see it."""
    info = os.lstat(path)
    return (info.st_mode, info.st_ino, os.readlink(path) if os.path.islink(path) else None)


# What may hold a frame's name: (id, make(folder, path), the reason it stays
# or None when the frame replaces it).
HOLDERS = [
    ("a FIFO", lambda d, p: os.mkfifo(p), "it is a FIFO"),
    ("a folder", lambda d, p: p.mkdir(), "it is a folder"),
    ("a link to /dev/null", lambda d, p: p.symlink_to("/dev/null"), "it is a symbolic link to a device"),
    ("a link to a folder", lambda d, p: p.symlink_to(d / "shaders"), "it is a symbolic link to a folder"),
    ("a link to nothing", lambda d, p: p.symlink_to(d / "missing.png"),
     "it is a symbolic link that points at nothing"),
    ("a regular file", lambda d, p: p.write_bytes(b"an older frame"), None),
    ("a link to a regular file", lambda d, p: ((d / "kept.txt").write_bytes(b"kept"), p.symlink_to(d / "kept.txt")),
     None),
]


@pytest.mark.parametrize("pattern, name", [("f%d.png", "f0.png"), ("one.png", "one.png")],
                         ids=["a pattern", "a single name"])
@pytest.mark.parametrize("make, refusal", [h[1:] for h in HOLDERS], ids=[h[0] for h in HOLDERS])
def test_a_frame_replaces_only_a_regular_file(launch, pattern, name, make, refusal):
    """Only a free name, a regular file or a link to one takes a frame; the
    rest stays as it was, and the run ends at that frame with status 1."""
    holders = {}

    def prepare(workdir):
        make(workdir, workdir / name)
        holders.update({p.name: holder_state(p) for p in workdir.iterdir()})

    run = launch(shaders="clock", env=NO_DISPLAY, before_start=prepare,
                 args=["--headless", "--size", "32x32", "--frames", "1", "--output", pattern])
    status, out = run.finish()
    errors = [line for line in out.splitlines() if line.startswith("Could not write")]
    left = {p.name for p in run.dir.iterdir()} - {"stdout.txt", "vvl.log"}
    assert left == set(holders), out  # no temporary file and no other frame
    if refusal is None:
        assert status == 0 and not errors, out
        assert not (run.dir / name).is_symlink()
        assert read_png(run.dir / name).width == 32
        if (run.dir / "kept.txt").exists():
            assert (run.dir / "kept.txt").read_bytes() == b"kept"
        return
    assert status == 1, out
    assert errors == [f"Could not write {name}: {refusal}, and only a regular file is replaced"], out
    assert {p.name: holder_state(p) for p in run.dir.iterdir() if p.name in holders} == holders


def test_equals_forms_and_an_unknown_option_that_is_named_and_passed_over(launch):
    run = launch(shaders="clock", env=NO_DISPLAY, split_stderr=True,
                 args=["--headless", "--size=48x32", "--frames=2", "--fixed-fps=10", "--output=f%d.png", "--fast"])
    status, messages = run.finish()
    assert status == 0, messages
    assert messages.splitlines()[0] == 'Unknown option "--fast", ignored'
    check_clock_frame(read_png(run.dir / "f1.png"), 48, 32, 1, 10)


@pytest.mark.parametrize("args", [["--version"], ["--frames", "3", "--version"]])
def test_version_prints_the_version_and_exits_0(launch, args):
    run = launch(args=args)
    status, out = run.finish()
    assert status == 0
    assert out == "Vulkan Lumenvat launcher 1.1.0\n"
