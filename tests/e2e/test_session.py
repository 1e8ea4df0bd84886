"""A scripted session of more than 1,000 frames with every key action,
resizes down to 1 x 1 and back, pause, screenshots, the pointer and the
window manager's close request, run under the validation layer and once more
with synchronisation validation; both logs must stay empty."""

import time

import pytest

from harness import RUN_BOUNDS, png_bytes, push_block, tap, tap_until, wait_for_count, working_dir

# The session lasts as long as its steps take the test to drive: about a
# minute on a quiet machine, so its run gets five times the usual bound.
SESSION_BOUNDS = RUN_BOUNDS._replace(seconds=5 * RUN_BOUNDS.seconds)


def gradient(width, height):
    return [[(x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x ^ y) & 255, 255)
             for x in range(width)] for y in range(height)]


TEXTURES = {
    "1.png": png_bytes(64, 32, gradient(64, 32)),
    "2.png": png_bytes(300, 200, gradient(300, 200)),
    "4.png": png_bytes(1, 1, [[(9, 8, 7, 6)]]),
}  # 3.png is missing


@pytest.mark.parametrize("sync_validation", [False, True], ids=["validation", "synchronisation"])
def test_scripted_session_keeps_the_validation_log_empty(launch, tmp_path, sync_validation):
    run = launch(workdir=working_dir(tmp_path, "session", TEXTURES), args=["--present_mode", "0"],
                 sync_validation=sync_validation, bounds=SESSION_BOUNDS)
    run.find_window()
    start = push_block(run.screenshot())
    assert (start["width"], start["height"], start["state_flags"]) == (1280.0, 720.0, 0)

    # Letters and arrows reach only the keyboard texture; 0 flips the toggle;
    # 1 locks the frame rate and unlocks it again.
    for key in ["a", "Left", "Up", "Right", "Down", "q", "0", "1"]:
        tap(run, key)
    time.sleep(0.5)
    tap(run, "1")
    assert push_block(run.screenshot())["shader_toggle"] == 1

    # Pause: frames go on with the input, time does not.
    paused = tap_until(run, "space", "state_flags", 1)
    run.move(200, 100)
    run.click(1)
    run.move(220, 140)
    again = push_block(run.screenshot())
    assert paused["state_flags"] == again["state_flags"] == 1
    assert paused["time"] == again["time"] and again["frame"] > paused["frame"]
    # Paused, the launcher draws only when input comes; the steps below
    # count on frames that come without it.
    tap_until(run, "space", "state_flags", 0)

    # Resizes, down to the minimized 1 x 1 and back.
    run.resize(640, 480)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (640, 480)
    run.resize(1, 1)
    time.sleep(0.3)
    done = run.output().count("screenshot done")
    tap(run, "z")  # asked for while nothing is drawn: the next drawn frame saves it
    time.sleep(0.2)
    assert run.output().count("screenshot done") == done
    run.resize(1280, 720)
    wait_for_count(run, "screenshot done", done + 1)
    run.resize(2, 2)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (2, 2)

    # The bulk of the frames in a small window, which draws quickly; Z held
    # through the auto-repeat saves one picture.
    run.resize(320, 180)
    run.move(100, 100)
    run.mouse_down(1)
    time.sleep(0.3)
    run.mouse_up(1)
    done = run.output().count("screenshot done")
    run.key_down("z")
    time.sleep(1.0)
    run.key_up("z")
    time.sleep(0.3)
    assert run.output().count("screenshot done") == done + 1
    deadline = time.time() + 120
    while push_block(run.screenshot())["frame"] < 1000:
        assert time.time() < deadline, "fewer than 1,000 frames in two minutes"
        time.sleep(1.0)

    run.resize(1280, 720)
    last = push_block(run.screenshot())
    assert (last["width"], last["height"]) == (1280.0, 720.0)
    assert last["frame"] >= 1000
    assert last["shader_toggle"] == 1 and last["state_flags"] == 0

    run.close_request()
    status, out = run.finish(timeout=30)
    assert status == 0
    for word in ("Failed", "failed", "Could not", "Couldn't"):
        assert word not in out
    assert out.count("Error in loading image") == 1  # 3.png
    assert len(list(run.dir.glob("screenshot_*.bmp"))) == out.count("screenshot done")
