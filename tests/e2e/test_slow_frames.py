"""A frame that takes longer than a second is waited for: the program says
so once, reads its events between the one-second steps and draws on; a
quit request ends it in order once the frame is done, or at once when the
frame is still not done a few seconds later."""

import os
import re
import signal
import subprocess
import time

import pytest

from harness import quit_cleanly

STILL_WORKING = "The GPU is still working on the frame; waiting for it.\n"
FORCED_EXIT = "The frame is still not done 3 s after the request to quit; ending at once.\n"
RED = (255, 0, 0, 255)


@pytest.fixture
def no_auto_repeat(xserver):
    """X auto-repeat off while a test runs. Between the steps of a long wait
    the program reads a second's worth of events as one batch, and a press
    that shares its batch with its own repeats is taken for one of them."""
    env = dict(os.environ, DISPLAY=xserver.display)
    subprocess.run(["xset", "r", "off"], env=env, check=True, timeout=10)
    yield
    subprocess.run(["xset", "r", "on"], env=env, check=True, timeout=10)


def test_a_pass_of_two_seconds_draws_on_saves_pictures_and_quits_with_0(launch, no_auto_repeat):
    """probes/slow's BUF0 takes about two seconds on one lavapipe thread."""
    run = launch(shaders="slow", env={"LP_NUM_THREADS": "1"})
    run.find_window()
    for _ in range(2):
        assert run.screenshot(timeout=60).pixel(10, 10) == RED
    status, out = run.quit_with_key("Escape", timeout=60)
    assert status == 0
    assert out.count(STILL_WORKING) == 1, out
    # Z is pressed again when a picture takes more than two seconds, which
    # a frame on a busy machine may: one more picture, never one less.
    assert out.count("screenshot done\n") >= 2
    assert "fail" not in out, out
    # Escape ends the program once the frame in flight is done, or at once
    # if that takes more than 3 s, as it may on a busy machine: both are
    # the user's quit, with status 0.
    assert re.fullmatch(r"(?s).*screenshot done\n(?:" + re.escape(FORCED_EXIT) + r")?", out), out


@pytest.mark.parametrize("how", ["Escape", "close request"])
def test_a_frame_that_never_ends_quits_at_once_soon_after_the_request(launch, no_auto_repeat, how):
    run = launch(shaders="endless", env={"LP_NUM_THREADS": "1"})
    run.find_window()
    assert run.wait_output(STILL_WORKING), run.describe()
    if how == "Escape":
        run.hold_until("Escape", lambda: run.proc.poll() is not None, timeout=30)
    else:
        run.close_request()
    status, out = run.finish(timeout=30)
    assert status == 0
    assert out.endswith(STILL_WORKING + FORCED_EXIT), out


def test_five_stops_of_three_seconds_leave_it_drawing(launch):
    """SIGSTOP and SIGCONT (Ctrl-Z and fg, a debugger): every deadline that
    passed while the program was stopped fires at once, which is no failure."""
    run = launch(shaders="solid")
    run.find_window()
    run.screenshot()
    for _ in range(5):
        os.kill(run.proc.pid, signal.SIGSTOP)
        time.sleep(3)
        os.kill(run.proc.pid, signal.SIGCONT)
        time.sleep(0.2)  # a few frames between the stops
    assert run.screenshot().pixel(10, 10) == RED
    out = quit_cleanly(run)
    assert "fail" not in out, out
