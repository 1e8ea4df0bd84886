"""launcher_win32.exe under Wine: its window, frames, screenshots, input,
resizing and the ways it ends."""


import pytest

from wine_harness import BUILD_DIR, WINDOW_TITLE, bmp_header

WIDTH, HEIGHT = 1280, 720
BACKGROUND = (64, 128, 191, 255)
KEY_A, KEY_SPACE, KEY_0, KEY_Z = 65, 32, 48, 90

# Row 0 of the "report" probe: what each pixel holds.
RES_X, RES_Y, FRAME, STATE_FLAGS, SHADER_TOGGLE, TIME = 0, 1, 2, 3, 4, 5
MOUSE_X, MOUSE_Y, MOUSE_Z, MOUSE_W, LEFT_DOWN, RIGHT_DOWN = 6, 7, 8, 9, 10, 11
BUF0_X, BUF0_Y, BUF1_X, BUF2_X, BUF3_X, A_PRESSED_FRAMES = 12, 13, 14, 15, 16, 17
TEXEL_00, TEXEL_01, YEAR = 18, 19, 20

# textures/1.png for the flip check: its top row red, its bottom row blue.
RED, BLUE = (255, 0, 0, 255), (0, 0, 255, 255)
FLIP_TEXTURE = {"1.png": [[RED, RED], [BLUE, BLUE]]}


def key_texel(shot, code):
    """(down, pressed, toggled) of a key as the probe shows them."""
    r, g, b, _ = shot.pixel(code, 1)
    return (r // 255, g // 255, b // 255)


def check_exact_bmp(shot, width, height):
    assert len(shot.data) == 122 + width * height * 4
    assert shot.data[:122] == bmp_header(width, height)
    assert (shot.width, shot.height) == (width, height)
    assert (shot.float_at(RES_X, 0), shot.float_at(RES_Y, 0)) == (float(width), float(height))
    for x, y in [(0, 2), (width - 1, 2), (0, height - 1), (width - 1, height - 1), (width // 2, height // 2)]:
        assert shot.pixel(x, y) == BACKGROUND, (x, y)


def quit_with_escape(run):
    if not run.input_ready:
        run.wait_input_ready()
    run.activate()
    run.key("Escape")
    return run.finish()


def test_window_title_class_and_client_size(launch, wine):
    run = launch(textures=FLIP_TEXTURE)
    run.find_window()
    assert run.client_geometry() == (WIDTH, HEIGHT)
    seen = dict(wine.inspect("window", WINDOW_TITLE))
    assert seen["class"] == WINDOW_TITLE
    assert seen["client"] == f"{WIDTH}x{HEIGHT}"
    assert seen["overlapped_window"] == "1" and seen["visible"] == "1"
    status, out = quit_with_escape(run)
    assert status == 0
    assert "Using GPU device 0" in out
    assert "Could not" not in out


def test_frames_screenshot_and_probe_values(launch):
    run = launch(textures=FLIP_TEXTURE)
    first = run.wait_input_ready()
    check_exact_bmp(first, WIDTH, HEIGHT)
    second = run.screenshot()
    check_exact_bmp(second, WIDTH, HEIGHT)
    frame = second.int_at(FRAME, 0)
    assert frame > first.int_at(FRAME, 0) >= 0
    assert second.float_at(TIME, 0) > first.float_at(TIME, 0)
    assert second.word(STATE_FLAGS, 0) == 0  # running, B8G8R8A8_UNORM swapchain
    assert 2000 < second.float_at(YEAR, 0) < 3000
    # Ping-pong: BUF0 wrote this frame's number and read its own previous
    # output; BUF1 read BUF0 of this frame, BUF2 read BUF3 of the frame before.
    assert second.float_at(BUF0_X, 0) == frame
    assert second.float_at(BUF0_Y, 0) == frame - 1
    assert second.float_at(BUF1_X, 0) == frame
    assert second.float_at(BUF3_X, 0) == frame
    assert second.float_at(BUF2_X, 0) == frame - 1
    # The texture is flipped on loading: texel row 0 is the file's bottom row.
    assert second.pixel(TEXEL_00, 0) == BLUE
    assert second.pixel(TEXEL_01, 0) == RED
    status, _ = quit_with_escape(run)
    assert status == 0


def test_the_linux_smoke_probe_draws_the_same(launch):
    """The end-to-end tests' "solid" set (tests/e2e/probes): red everywhere."""
    run = launch(shaders=BUILD_DIR / "probes" / "solid")
    shot = run.wait_input_ready()
    assert (shot.width, shot.height) == (WIDTH, HEIGHT)
    assert len(shot.data) == 122 + WIDTH * HEIGHT * 4
    for x, y in [(0, 0), (WIDTH - 1, 0), (0, HEIGHT - 1), (WIDTH - 1, HEIGHT - 1), (WIDTH // 2, HEIGHT // 2)]:
        assert shot.pixel(x, y) == RED
    status, _ = quit_with_escape(run)
    assert status == 0


@pytest.mark.parametrize("args", [
    ["--frames", "30"],
    ["--present_mode", "0", "--frames", "30"],
    ["--present_mode", "1", "--frames", "30"],
    ["--present_mode", "3", "--frames", "30", "--reload_shaders"],
    ["--\u4e2d\u6587", "caf\u00e9", "--frames", "30"],
], ids=["fifo", "immediate", "mailbox", "fifo_relaxed", "unconvertible_arguments"])
def test_frame_limit_ends_the_loop_with_status_0(launch, args):
    run = launch(args=args)
    status, out = run.finish()
    assert status == 0
    assert "Could not" not in out


def test_escape_exits_0(launch):
    run = launch()
    run.wait_input_ready()
    run.key("Escape")
    status, out = run.finish()
    assert status == 0
    assert "Could not" not in out


def test_window_close_exits_0(launch):
    run = launch()
    run.wait_input_ready()
    run.close_request()
    status, out = run.finish()
    assert status == 0
    assert "Could not" not in out


def test_resize_rebuilds_the_swapchain(launch):
    run = launch(args=["--reload_shaders"])
    run.wait_input_ready()
    for width, height in [(800, 600), (1024, 400)]:
        run.resize(width, height)
        shot = run.screenshot_until(lambda s, w=width: s.width == w)
        check_exact_bmp(shot, width, height)
        assert run.client_geometry() == (width, height)
        assert shot.word(STATE_FLAGS, 0) == 0
    status, out = quit_with_escape(run)
    assert status == 0
    assert "Could not" not in out


def test_minimize_and_restore_resume_drawing(launch, wine):
    run = launch()
    before = run.wait_input_ready()
    wine.xdotool("windowminimize", "--sync", run.window, check=False)
    run.activate()
    after = run.wait_input_ready()
    check_exact_bmp(after, WIDTH, HEIGHT)
    assert after.int_at(FRAME, 0) > before.int_at(FRAME, 0)
    status, _ = quit_with_escape(run)
    assert status == 0


def test_held_key_is_pressed_once_and_toggles_once(launch):
    run = launch()
    run.wait_input_ready()
    run.hold_key("a", 1.6)  # well past the 660 ms repeat delay: about 20 repeats
    shot = run.screenshot()
    assert key_texel(shot, KEY_A) == (0, 0, 1)
    assert shot.float_at(A_PRESSED_FRAMES, 0) == 1
    run.key("a")
    shot = run.screenshot()
    assert key_texel(shot, KEY_A) == (0, 0, 0)
    assert shot.float_at(A_PRESSED_FRAMES, 0) == 2
    status, _ = quit_with_escape(run)
    assert status == 0


def test_keyboard_texels_and_key_actions(launch):
    run = launch()
    shot = run.wait_input_ready()
    assert shot.word(STATE_FLAGS, 0) == 0 and shot.word(SHADER_TOGGLE, 0) == 0
    # Z is pressed in the frame that it saves.
    assert key_texel(shot, KEY_Z)[1] == 1

    run.key("space")
    run.key("0")
    paused = run.screenshot()
    assert key_texel(paused, KEY_SPACE) == (0, 0, 1)
    assert key_texel(paused, KEY_0) == (0, 0, 1)
    assert key_texel(paused, KEY_A) == (0, 0, 0)
    assert paused.word(STATE_FLAGS, 0) == 1
    assert paused.word(SHADER_TOGGLE, 0) == 1
    # Paused: frames come with input, time stands still.
    still = run.screenshot()
    assert still.int_at(FRAME, 0) > paused.int_at(FRAME, 0)
    assert still.float_at(TIME, 0) == paused.float_at(TIME, 0)

    run.key("space")
    resumed = run.screenshot()
    assert key_texel(resumed, KEY_SPACE) == (0, 0, 0)
    assert resumed.word(STATE_FLAGS, 0) == 0
    later = run.screenshot()
    assert later.float_at(TIME, 0) > resumed.float_at(TIME, 0)
    status, _ = quit_with_escape(run)
    assert status == 0


def test_mouse_position_buttons_and_click(launch):
    run = launch()
    run.wait_input_ready()
    run.move(100, 50)
    run.mouse_down(1)
    # The first screenshot may come from the very frame that saw the press;
    # the second is from a later one, where the click y is shown negative.
    run.screenshot()
    held = run.screenshot()
    assert (held.float_at(MOUSE_X, 0), held.float_at(MOUSE_Y, 0)) == (100, HEIGHT - 50)
    assert (held.float_at(MOUSE_Z, 0), held.float_at(MOUSE_W, 0)) == (100, -(HEIGHT - 50))
    assert (held.word(LEFT_DOWN, 0), held.word(RIGHT_DOWN, 0)) == (1, 0)
    run.move(300, 200)
    run.mouse_up(1)
    run.mouse_down(3)
    released = run.screenshot()
    assert (released.float_at(MOUSE_X, 0), released.float_at(MOUSE_Y, 0)) == (300, HEIGHT - 200)
    assert (released.float_at(MOUSE_Z, 0), released.float_at(MOUSE_W, 0)) == (-100, -(HEIGHT - 50))
    assert (released.word(LEFT_DOWN, 0), released.word(RIGHT_DOWN, 0)) == (0, 1)
    run.mouse_up(3)
    status, _ = quit_with_escape(run)
    assert status == 0
