"""The key state that the shaders see, read from captures of the window
(no key press needed to look): probes/heavy shows every key's texels in row 0
and BUF0's count of frames with each key pressed in row 1. Its BUF1 is heavy
on purpose, so that on one lavapipe thread a frame takes long enough for a
whole tap to arrive between two frames."""

import shutil
import time

import pytest

from harness import quit_cleanly, shader_set

KEY_A, KEY_B, KEY_C = 65, 66, 67
DOWN, TOGGLED = (255, 0, 0), (0, 0, 255)
PROBE_ROWS = 2
PROBE_WIDTH = 260


def drawn(rows):
    return rows[0][256] == (0, 255, 255)


def texels(rows, code):
    """(down, pressed, toggled) of a key as 0 or 1."""
    r, g, b = rows[0][code]
    assert {r, g, b} <= {0, 255}, (code, r, g, b)
    return (r // 255, g // 255, b // 255)


def pressed_frames(rows, code):
    return rows[1][code][0]


def start(launch, **kwargs):
    run = launch(shaders="heavy", **kwargs)
    run.find_window()
    run.wait_capture(PROBE_WIDTH, PROBE_ROWS, drawn, timeout=60)
    return run


def tap(run, name, seconds):
    """Down and up again within one xdotool call, so the hold is exact."""
    run.focus()
    run.xdotool("keydown", name, "sleep", seconds, "keyup", name)


@pytest.mark.parametrize("hold", [0.03, 0.04])
def test_every_short_tap_counts_at_slow_frames(launch, hold):
    """Frames of a tenth of a second or more and taps of 30 or 40 ms: most
    taps arrive whole inside one event batch. Each is one press, shown for
    one frame, and toggles the key."""
    run = start(launch, env={"LP_NUM_THREADS": "1"})
    for count in range(1, 11):
        tap(run, "a", hold)
        rows = run.wait_capture(PROBE_WIDTH, PROBE_ROWS, lambda rows: pressed_frames(rows, KEY_A) >= count)
        assert pressed_frames(rows, KEY_A) == count
        assert texels(rows, KEY_A)[2] == count % 2  # the frame may be one in which the key is still down
    rows = run.wait_capture(PROBE_WIDTH, PROBE_ROWS, lambda rows: texels(rows, KEY_A)[1] == 0)
    assert texels(rows, KEY_A) == (0, 0, 0)
    assert pressed_frames(rows, KEY_A) == 10
    quit_cleanly(run)


def test_a_release_behind_real_repeats_lets_go(launch):
    """Held keys repeat (release and press pairs with one time stamp, every
    40 ms after 660 ms); at slow frames several pairs and the real release
    share a batch. Each hold is one press, and the key ends up released."""
    run = start(launch, env={"LP_NUM_THREADS": "1"})
    for count, seconds in enumerate((0.9, 1.3, 2.0), start=1):
        tap(run, "a", seconds)
        rows = run.wait_capture(PROBE_WIDTH, PROBE_ROWS,
                                lambda rows: pressed_frames(rows, KEY_A) >= count and texels(rows, KEY_A)[:2] == (0, 0))
        assert texels(rows, KEY_A) == (0, 0, count % 2), f"hold {count}"
        assert pressed_frames(rows, KEY_A) == count
    quit_cleanly(run)


def settled(rows):
    """No key shows as pressed any more."""
    return drawn(rows) and all(texels(rows, code)[1] == 0 for code in range(256))


def test_key_state_shows_after_minimise_and_restore(launch):
    run = start(launch)
    tap(run, "a", 0.05)
    run.focus()
    run.xdotool("keydown", "c")
    run.wait_capture(PROBE_WIDTH, PROBE_ROWS, lambda rows: settled(rows) and texels(rows, KEY_C) == (1, 0, 1))
    run.xdotool("windowsize", "--sync", run.window, 1, 1)
    time.sleep(0.3)  # a few passes of the loop while minimised
    tap(run, "b", 0.05)  # pressed while nothing is drawn
    time.sleep(0.3)
    run.xdotool("windowsize", "--sync", run.window, 1280, 720)
    # Looked at without another key press: A toggled, B toggled and shown
    # pressed in one frame after the restore, C still down.
    rows = run.wait_capture(PROBE_WIDTH, PROBE_ROWS, settled)
    assert texels(rows, KEY_A) == (0, 0, 1)
    assert texels(rows, KEY_B) == (0, 0, 1)
    assert texels(rows, KEY_C) == (1, 0, 1)
    assert pressed_frames(rows, KEY_B) == 1
    run.xdotool("keyup", "c")
    rows = run.wait_capture(PROBE_WIDTH, PROBE_ROWS, lambda rows: texels(rows, KEY_C) == (0, 0, 1))
    quit_cleanly(run)


def test_key_state_shows_after_a_set_up_that_failed_and_recovered(launch):
    """A failed set-up releases the whole scene, the keyboard texture too; the
    one made by the set-up that recovers must show the host's key state."""
    run = start(launch, args=["--reload_shaders"])
    tap(run, "a", 0.05)
    run.focus()
    run.xdotool("keydown", "c")
    run.wait_capture(PROBE_WIDTH, PROBE_ROWS, lambda rows: settled(rows) and texels(rows, KEY_C) == (1, 0, 1))
    path = run.dir / "shaders/spv/buf2.frag.spv"
    path.unlink()
    run.resize(800, 600)
    assert run.wait_output("Could not load the shaders")
    tap(run, "b", 0.05)  # pressed while nothing is drawn
    shutil.copy(shader_set("heavy") / "shaders/spv/buf2.frag.spv", path)
    run.resize(1024, 768)
    rows = run.wait_capture(PROBE_WIDTH, PROBE_ROWS, settled)
    assert texels(rows, KEY_A) == (0, 0, 1)
    assert texels(rows, KEY_B) == (0, 0, 1)
    assert texels(rows, KEY_C) == (1, 0, 1)
    assert pressed_frames(rows, KEY_B) == 1
    run.xdotool("keyup", "c")
    quit_cleanly(run)
