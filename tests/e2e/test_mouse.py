"""--mouse: a scripted held left button, as iMouse sees it, in headless
frames of the pointer probe (its cells: mouse x, y, z and w shifted by 2^23,
left and right button, frame) and over the real pointer in a window (the
report probe's push-constant cells in a screenshot)."""

import time

import pytest

from harness import push_block, quit_cleanly, read_png, start_report
from test_scripted import NO_DISPLAY

SHIFT = 1 << 23


def pointer_cells(picture):
    w, h = picture.width, picture.height
    return [picture.word24(int((c + 0.5) * w / 8), h // 2) for c in range(8)]


# (the --mouse value, frames, the (x, y) expected in each frame)
PATHS = [
    ("30,12", 3, [(30, 12)] * 3),
    ("8,6:48,26", 5, [(8, 6), (18, 11), (28, 16), (38, 21), (48, 26)]),
    ("0,0:40,0:40,40", 5, [(0, 0), (20, 0), (40, 0), (40, 20), (40, 40)]),
]


@pytest.mark.parametrize("path, frames, positions", PATHS, ids=[p[0] for p in PATHS])
def test_a_scripted_mouse_in_headless_frames(launch, path, frames, positions):
    run = launch(shaders="pointer", env=NO_DISPLAY,
                 args=["--headless", "--size", "64x32", "--frames", str(frames), "--mouse", path,
                       "--output", "f%d.png"])
    status, out = run.finish()
    assert status == 0, out
    first_x, first_y = positions[0]
    for frame, (x, y) in enumerate(positions):
        cells = pointer_cells(read_png(run.dir / f"f{frame}.png"))
        assert cells[7] == 0x5A3C1E
        assert cells[6] == frame
        assert cells[0:2] == [x, y], frame
        # Held since the first frame at the first point: w is positive in
        # that frame only, as Shadertoy shows a click.
        click_y = first_y if frame == 0 else -first_y
        assert cells[2:6] == [first_x + SHIFT, click_y + SHIFT, 1, 0], frame


def test_without_the_option_the_headless_mouse_stays_at_rest(launch):
    run = launch(shaders="pointer", env=NO_DISPLAY,
                 args=["--headless", "--size", "64x32", "--frames", "2", "--output", "f%d.png"])
    status, out = run.finish()
    assert status == 0, out
    assert pointer_cells(read_png(run.dir / "f1.png"))[0:6] == [0, 0, SHIFT, SHIFT, 0, 0]


def test_a_scripted_mouse_overrides_the_pointer_in_a_window(launch):
    run = start_report(launch, args=["--mouse", "30,40"])
    run.move(200, 100)
    time.sleep(0.2)
    block = push_block(run.screenshot())
    assert (block["mouse_x"], block["mouse_y"]) == (30, 40)
    assert (block["click_x"], block["click_y"]) == (30, -40)
    assert block["left_down"] == 1
    quit_cleanly(run)


@pytest.mark.parametrize("args, text", [
    (["--headless", "--frames", "2", "--mouse", "10"], '--mouse needs X,Y or X0,Y0:X1,Y1:...'),
    (["--headless", "--frames", "2", "--mouse", "1,2:3"], '--mouse needs X,Y or X0,Y0:X1,Y1:...'),
    # A window without --frames: the points have no frames to be spread over.
    (["--mouse", "1,2:3,4"], "--mouse with more than one point needs --frames N"),
])
def test_mouse_option_errors_give_one_line_and_status_1(launch, args, text):
    run = launch(shaders="pointer", env=NO_DISPLAY, split_stderr=True, args=args)
    status, messages = run.finish()
    assert status == 1
    assert messages.count("\n") == 1 and messages.startswith(text), messages
