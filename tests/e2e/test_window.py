"""The window, the GPU choice, the swapchain and the main loop, seen from
outside: the real program under Xvfb, driven by real X input."""

import os
import re
import signal
import struct
import subprocess
import time

import pytest

from harness import LAUNCHER, WINDOW_TITLE, Run, Xserver, readout, usage_text

FLOAT = lambda word: struct.unpack("<f", struct.pack("<I", word))[0]  # noqa: E731


GPU_LINE = re.compile(r"Vulkan GPU - CPU: llvmpipe[^\n]* \(id: 0x[0-9A-F]{4,}\) from vendor 0x[0-9A-F]{4,} "
                      r"\[driver version: 0x[0-9A-F]{4,}, API version: 0x[0-9A-F]{4,}\]")


def xprop(run, name):
    return subprocess.run(["xprop", "-id", str(run.window), name], env=run.env, capture_output=True, text=True,
                          check=True).stdout.strip()


def test_window_title_position_size_and_start_up_lines(xserver, launch):
    # The program asks for WM_PROTOCOLS only if it exists, as it does on any
    # desktop with a window manager; here another client makes it first.
    from Xlib import display
    other_client = display.Display(xserver.display)
    other_client.intern_atom("WM_PROTOCOLS")
    other_client.sync()
    run = launch(shaders="solid")
    run.find_window()
    assert run.geometry() == (100, 100, 1280, 720)
    assert xprop(run, "WM_NAME") == f'WM_NAME(STRING) = "{WINDOW_TITLE}"'
    assert xprop(run, "WM_ICON_NAME") == f'WM_ICON_NAME(STRING) = "{WINDOW_TITLE}"'
    assert "WM_DELETE_WINDOW" in xprop(run, "WM_PROTOCOLS")
    status, out = run.quit_with_key("Escape")
    assert status == 0
    lines = out.splitlines()
    assert lines[0] == "Init XCB"
    assert lines[1] == "Using GPU device 0"
    assert GPU_LINE.fullmatch(lines[2]), lines[2]
    other_client.close()


def pause(run):
    """Pauses the program and checks through the readout probe that it is."""
    assert readout(run.screenshot(), 1, 0) == 0  # drawing, so the next key is seen
    run.key("space", hold=0.4)
    assert readout(run.screenshot(), 1, 0) == 1


@pytest.mark.parametrize("paused", [False, True], ids=["running", "paused"])
@pytest.mark.parametrize("how", ["escape", "close_request"])
def test_quit_ends_with_status_0(launch, how, paused):
    run = launch(shaders="readout")
    run.find_window()
    if paused:
        pause(run)
    if how == "escape":
        status, out = run.quit_with_key("Escape")
    else:
        run.close_request()
        status, out = run.finish()
    assert status == 0
    assert "lost" not in out


@pytest.mark.parametrize("args", [["--help"], ["--help", "--gpu", "1"], ["--help", "--present_mode", "0"]])
def test_help_prints_the_usage_text_and_exits_0(launch, args):
    run = launch(args=args)
    status, out = run.finish()
    assert status == 0
    # The usage text byte for byte (tests/fixtures/usage.txt), then a paragraph of its own on the other options.
    usage = usage_text(str(LAUNCHER))
    assert out.startswith(usage)
    assert out[len(usage):].startswith("\nMore options")


@pytest.mark.parametrize("args", [
    ["--frames", "3", "--debug", "--help"],      # --help counts only as the first argument
    ["--HELP", "--frames", "3"],                 # case matters
    ["--frames", "3", "--gpu", "0"],
    ["--frames", "3", "--gpu", "--debug"],       # --debug is the index: atoi gives 0
    ["--frames", "3", "--present_mode"],         # a last option without its value is ignored
    ["--frames", "3", "--present_mode", "fast"],  # no number: immediate
    ["--frames", "3", "--reload_shaders", "--unknown"],
    ["--frames", "3", "--present_mode", "-1"],    # outside 0..3: falls back to FIFO
    ["--frames", "3", "--present_mode", "2147483648"],
    ["--frames", "3", "--present_mode", "99999999999999999999"],
])
def test_other_command_lines_start_normally(launch, args):
    run = launch(shaders="solid", args=args)
    status, out = run.finish()
    assert status == 0, out
    assert "Usage:" not in out
    # Unknown options are named (on standard error, here in the same file) and the run goes on.
    unknown = [line for line in out.splitlines() if line.startswith("Unknown option ")]
    expected = [f'Unknown option "{a}", ignored' for a in args if a in ("--HELP", "--unknown")]
    assert unknown == expected
    assert [line for line in out.splitlines() if line not in unknown][:2] == ["Init XCB", "Using GPU device 0"]


# An index no uint32 holds (or a negative one) is the largest uint32, never
# an index that wrapped around to a real device.
@pytest.mark.parametrize("index, shown", [("7", "7"), ("4294967296", "4294967295"), ("-1", "4294967295"),
                                          ("99999999999999999999", "4294967295")])
def test_a_gpu_index_beyond_the_devices_is_refused(launch, index, shown):
    run = launch(shaders="solid", args=["--gpu", index])
    status, out = run.finish()
    assert status == 1
    assert re.fullmatch(r"Init XCB\nWrong GPU index %s, max devices count 1\nCould not enumerate devices\n"
                        r"vk_utils/[\w.]+:\d+: Incompatible driver \(VkResult -9\)\n" % shown, out), out


@pytest.mark.parametrize("display", [None, ""], ids=["unset", "empty"])
def test_without_a_display(launch, display):
    run = launch(shaders="solid", env={"DISPLAY": display})
    status, out = run.finish()
    assert status == 1
    assert out == "Init XCB\nEnvironment variable DISPLAY requires a valid value.\nExiting ...\n"


def test_a_display_without_a_server_is_named(launch):
    run = launch(shaders="solid", env={"DISPLAY": ":65432"})
    status, out = run.finish()
    assert status == 1
    assert out == ('Init XCB\nCannot open the X display ":65432"\n'
                   "Cannot find a compatible Vulkan installable client driver (ICD).\nExiting ...\n")


def test_without_a_vulkan_driver(launch):
    run = launch(shaders="solid", env={"VK_DRIVER_FILES": "/nonexistent.json"})
    status, out = run.finish()
    assert status == 1
    assert re.fullmatch(r"Could not initialize Vulkan\nvk_utils/[\w.]+:\d+: Incompatible driver \(VkResult -9\)\n",
                        out), out


@pytest.mark.parametrize("mode", [0, 1, 2, 3, 9])
def test_every_present_mode_starts_and_draws(launch, mode):
    run = launch(shaders="solid", args=["--present_mode", str(mode)])
    run.find_window()
    shot = run.screenshot()
    assert (shot.width, shot.height) == (1280, 720)
    for x, y in [(0, 0), (1279, 719), (640, 360)]:
        assert shot.pixel(x, y) == (255, 0, 0, 255)
    assert run.quit_with_key("Escape")[0] == 0


def check_readout_size(shot, width, height):
    assert (shot.width, shot.height) == (width, height)
    assert readout(shot, 0, 3) == 0x5A3C1E0F
    assert FLOAT(readout(shot, 4, 0)) == width
    assert FLOAT(readout(shot, 5, 0)) == height


@pytest.mark.parametrize("sizes", [
    [(640, 480)],
    [(1, 1), (1280, 720)],
    [(1, 400), (800, 600)],
    [(500, 1), (1280, 720)],
    [(1, 1), (8, 4)],
    [(1920, 1080), (8, 4), (333, 217)],
], ids=lambda sizes: "-".join(f"{w}x{h}" for w, h in sizes))
def test_resizes_rebuild_and_the_next_screenshot_has_the_new_size(launch, sizes):
    run = launch(shaders="readout")
    run.find_window()
    for width, height in sizes:
        run.resize(width, height)
        assert run.geometry()[2:] == (width, height)
        if width <= 1 or height <= 1:
            time.sleep(0.3)  # some passes in the minimized state
    shot = run.screenshot()
    check_readout_size(shot, *sizes[-1])
    assert run.quit_with_key("Escape")[0] == 0


def test_a_two_by_two_window_still_draws(launch):
    run = launch(shaders="solid")
    run.find_window()
    run.resize(2, 2)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (2, 2)
    assert {shot.pixel(x, y) for x in (0, 1) for y in (0, 1)} == {(255, 0, 0, 255)}
    assert run.quit_with_key("Escape")[0] == 0


def auto_repeat_is_on(run):
    out = subprocess.run(["xset", "q"], env=run.env, capture_output=True, text=True, check=True).stdout
    return re.search(r"auto repeat:\s+on", out) is not None


# Cells of the readout probe: row 0, column 0 shader_toggle, 1 state_flags,
# 6 and 7 the presses of 0 and space that the buffer pass has counted.
@pytest.mark.parametrize("keys, presses_0, presses_space, toggle, paused", [
    ([("0", 1.5)], 1, 0, 1, 0),
    ([("space", 1.5)], 0, 1, 0, 1),
    ([("0", 1.2), ("0", 1.8)], 2, 0, 0, 0),
    ([("space", 1.3), ("0", 1.6)], 1, 1, 1, 1),
    ([("0", 0.4), ("0", 0.4), ("0", 0.4)], 3, 0, 1, 0),  # taps shorter than the repeat delay: each counts
], ids=["hold-0", "hold-space", "hold-0-twice", "hold-space-then-0", "tap-0-three-times"])
def test_a_held_key_is_one_press_despite_auto_repeat(launch, keys, presses_0, presses_space, toggle, paused):
    run = launch(shaders="readout")
    run.find_window()
    assert auto_repeat_is_on(run)
    run.screenshot()  # drawing: from here on every batch is one quick pass
    for name, hold in keys:
        run.key(name, hold=hold, after=0.4)
    shot = run.screenshot()
    assert readout(shot, 6, 0) == presses_0
    assert readout(shot, 7, 0) == presses_space
    assert readout(shot, 0, 0) == toggle
    assert readout(shot, 1, 0) == paused
    assert run.quit_with_key("Escape")[0] == 0


@pytest.mark.parametrize("how", ["SIGTERM", "SIGKILL"])
@pytest.mark.parametrize("paused", [False, True], ids=["running", "paused"])
def test_losing_the_x_server_ends_the_program_with_status_1(paused, how):
    """Paused, the loop blocks in the event wait, which then returns at once:
    the program must notice the lost connection instead of spinning."""
    server = Xserver()
    try:
        run = Run(server, shaders="readout")
        run.find_window()
        if paused:
            pause(run)
        else:
            run.screenshot()  # drawing works before the server goes
        os.kill(server.proc.pid, getattr(signal, how))
        server.proc.wait()
    finally:
        server.stop()
    try:
        status, out = run.finish(timeout=10)
    finally:
        run.kill()
    assert status == 1  # not the user's request
    assert out.endswith("The connection to the X server was lost.\n"), out
    assert out.count("The connection to the X server was lost.") == 1
