"""What the loop does while nothing can be drawn: a set-up that failed (a
missing shader file) or a window beyond the largest swapchain. It waits for
the window to change instead of spinning, comes back when a resize makes
drawing possible, and a "--frames" run ends at once with status 1."""

import time

import pytest

from harness import cpu_use, quit_cleanly, shader_set, working_dir

FRAMES_MESSAGE = "Nothing can be drawn, so the run ends before its {} frames (--frames)."


def test_a_failed_set_up_waits_without_spinning(launch, tmp_path):
    workdir = working_dir(tmp_path, "readout")
    path = workdir / "shaders/spv/buf2.frag.spv"
    saved = path.read_bytes()
    path.unlink()
    run = launch(workdir=workdir)
    run.find_window()
    assert run.wait_output("Could not load the shaders")
    time.sleep(0.5)  # let the set-up's own work end
    used, elapsed = cpu_use(run.proc.pid)
    # A loop that polled would use all of a core; waiting uses next to nothing.
    assert used < 0.1 * elapsed, f"{used:.2f} CPU seconds in {elapsed:.1f} s with nothing to draw"
    # It still wakes for the window: the file back and a resize, and it draws.
    path.write_bytes(saved)
    run.resize(800, 600)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (800, 600)
    out = quit_cleanly(run)
    assert out.count("Could not load the shaders") == 1


def test_a_window_beyond_the_largest_swapchain_and_back(launch):
    """lavapipe takes swapchain images up to 16384 pixels and reports an X
    window's size as the only extent it allows, so at 20000 pixels no valid
    swapchain exists: nothing is drawn (no invalid swapchain, no stream of
    suboptimal presents) until the window is smaller again."""
    run = launch(shaders="readout")
    run.find_window()
    run.screenshot()
    run.resize(20000, 600)
    assert run.wait_output("Error: too large resolution")
    time.sleep(0.5)
    run.resize(900, 500)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (900, 500)
    out = quit_cleanly(run)  # and the validation layer saw no invalid swapchain
    assert out.count("Error: too large resolution") == 1
    assert out.count("presentation is suboptimal.") <= 2, out


@pytest.mark.parametrize("reload", [False, True], ids=["at-start", "after-a-resize"])
def test_frames_ends_with_status_1_when_nothing_can_be_drawn(launch, tmp_path, reload):
    workdir = working_dir(tmp_path, "readout")
    path = workdir / "shaders/spv/main.frag.spv"
    if not reload:
        path.unlink()
    run = launch(workdir=workdir, args=["--frames", "100000"] + (["--reload_shaders"] if reload else []))
    if reload:
        run.find_window()
        run.screenshot()
        path.unlink()
        run.resize(800, 600)
    status, out = run.finish(timeout=60)
    assert status == 1
    lines = out.splitlines()
    assert "Cannot open shader file shaders/spv/main.frag.spv" in lines
    assert lines[-1] == FRAMES_MESSAGE.format(100000)
