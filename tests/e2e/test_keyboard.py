"""The 256 x 3 keyboard texture as the shaders sample it, from real XTEST key
presses, read back from screenshots of probes/report: row 1 of the picture
holds each key's texels (red down, green pressed, blue toggled), rows 2 and
3 BUF0's counts of frames with the key pressed and down."""

import time

import pytest

from harness import quit_cleanly, start_report, tap

KEY_Z = 90


def texels(shot, code):
    """(down, pressed, toggled) of key code as 0 or 1."""
    r, g, b, _ = shot.pixel(code, 1)
    assert {r, g, b} <= {0, 255}, (r, g, b)
    return (r // 255, g // 255, b // 255)


def pressed_frames(shot, code):
    return shot.float_at(code, 2)


def down_frames(shot, code):
    return shot.float_at(code, 3)


def hold(run, name):
    run.key_down(name)


def release(run, name):
    run.key_up(name)
    time.sleep(0.15)


@pytest.mark.parametrize("name,code,presses", [
    ("space", 32, 1),
    ("space", 32, 2),
    ("a", 65, 1),
    ("a", 65, 2),
    ("m", 77, 3),
    ("Left", 37, 1),
    ("Down", 40, 2),
    ("F1", 0x70, 1),
    ("Shift_R", 0x10, 1),
    ("2", 50, 1),
    ("bracketleft", 0xDB, 1),
])
def test_presses_toggle_and_show_pressed_for_one_frame(launch, name, code, presses):
    run = start_report(launch)
    for _ in range(presses):
        tap(run, name)
    shot = run.screenshot()
    assert texels(shot, code) == (0, 0, presses % 2)
    # Each press showed in row 1 in exactly one frame, and the key was down
    # in at least that frame.
    assert pressed_frames(shot, code) == presses
    assert down_frames(shot, code) >= presses
    # Nothing else was pressed but Z, which asked for this screenshot.
    others = [k for k in range(256) if k not in (code, KEY_Z) and pressed_frames(shot, k)]
    assert others == []
    quit_cleanly(run)


def test_the_screenshot_frame_sees_its_own_z_press(launch):
    run = start_report(launch)
    for count in (2, 3, 4):
        shot = run.screenshot()
        # The frame that saves the picture is the frame of the press of Z:
        # pressed and down are set in it, and it is the count-th such frame.
        assert texels(shot, KEY_Z) == (1, 1, count % 2)
        assert pressed_frames(shot, KEY_Z) == count
    quit_cleanly(run)


@pytest.mark.parametrize("name,code,seconds", [("a", 65, 0.3), ("a", 65, 1.5), ("Right", 39, 1.5)])
def test_a_held_key_is_down_and_pressed_once(launch, name, code, seconds):
    run = start_report(launch)
    hold(run, name)
    time.sleep(seconds)  # beyond 0.66 s the X server repeats the key
    held = run.screenshot()
    # Z goes down while the key is held; X stops repeating it then.
    assert texels(held, code) == (1, 0, 1)
    assert pressed_frames(held, code) == 1
    time.sleep(0.2)
    release(run, name)
    after = run.screenshot()
    assert texels(after, code) == (0, 0, 1)
    assert pressed_frames(after, code) == 1
    assert down_frames(after, code) > down_frames(held, code) >= 2
    quit_cleanly(run)


def test_keys_keep_their_state_across_a_resize(launch):
    run = start_report(launch)
    tap(run, "space")  # toggled on
    tap(run, "space")  # unpause
    tap(run, "b")
    hold(run, "c")
    run.resize(640, 480)
    time.sleep(0.3)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (640, 480)
    assert texels(shot, 32) == (0, 0, 0)
    assert texels(shot, 66) == (0, 0, 1)
    assert texels(shot, 67) == (1, 0, 1)
    release(run, "c")
    assert texels(run.screenshot(), 67) == (0, 0, 1)
    quit_cleanly(run)


def test_long_holds_let_go_on_release(launch):
    """The last repeat of a long hold and the real release often arrive in
    one event batch; the key must still end up released, and each hold is
    one press."""
    run = start_report(launch)
    for hold_count in range(1, 7):
        hold(run, "a")
        time.sleep(1.0)
        release(run, "a")
        shot = run.screenshot()
        assert texels(shot, 65) == (0, 0, hold_count % 2), f"hold {hold_count}"
        assert pressed_frames(shot, 65) == hold_count
    quit_cleanly(run)
