"""The push-constant block, as the shaders receive it, read back from real
screenshots of probes/report (row 0: the block word by word; row 4: the
counters that BUF0 carries from frame to frame, see probes/report/buf.frag)."""

import datetime
import time
import zoneinfo

import pytest

from harness import push_block, quit_cleanly, start_report, tap

# Columns of BUF0's counters in row 4 of the picture (probes/report/buf.frag).
FRAMES, CLICK_FRAMES, CLICK_LAST, CLICK_X, CLICK_Y, LEFT_DOWN_FRAMES, FRAME_BREAKS, LAST_FRAME = range(8)
LAST_TIME, LAST_FLAGS, PAUSED_PAIRS, PAUSED_TIME_MOVES, PAUSED_FRAMES, FIRST_PRESS_1, RIGHT_DOWN_FRAMES = range(8, 15)
TIME_AT_0, DELTA_AT_0, TIME_RULE_BREAKS = range(15, 18)


def counter(shot, column):
    return shot.float_at(column, 4)


def test_the_block_is_exact(launch):
    run = start_report(launch)
    time.sleep(0.3)
    shot = run.screenshot()
    assert shot.word(17, 0) == 0x5A3C1E0F  # the probe's own constant: packing is exact
    block = push_block(shot)
    assert (block["width"], block["height"]) == (1280.0, 720.0)
    assert block["frame"] > 0
    assert block["state_flags"] == 0  # running, on a B8G8R8A8_UNORM swapchain
    assert block["shader_toggle"] == 0
    assert (block["left_down"], block["right_down"]) == (0, 0)
    assert block["time"] > 0 and 0 < block["time_delta"] <= 1.0
    quit_cleanly(run)


@pytest.mark.parametrize("width,height", [(640, 480), (333, 217), (1600, 900), (18, 5)])
def test_resolution_is_the_new_window_size(launch, width, height):
    run = start_report(launch)
    run.resize(width, height)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (width, height)
    block = push_block(shot)
    assert (block["width"], block["height"]) == (float(width), float(height))
    quit_cleanly(run)


def test_frame_number_rises_by_one_per_drawn_frame(launch):
    run = start_report(launch, args=["--present_mode", "0"])
    time.sleep(0.5)
    first = run.screenshot()
    time.sleep(0.5)
    second = run.screenshot()
    for shot in (first, second):
        frame = push_block(shot)["frame"]
        # BUF0 ran once in each of the frames 0 .. frame, and each of them
        # had the number of the one before plus one.
        assert counter(shot, FRAMES) == frame + 1
        assert counter(shot, FRAME_BREAKS) == 0
        assert counter(shot, LAST_FRAME) == frame
        # The first frame got time 0 and delta 0; every later one the
        # previous frame's time plus its own time_delta, to the bit.
        assert (counter(shot, TIME_AT_0), counter(shot, DELTA_AT_0)) == (0.0, 0.0)
        assert counter(shot, TIME_RULE_BREAKS) == 0
    assert push_block(second)["frame"] > push_block(first)["frame"]
    assert push_block(second)["time"] > push_block(first)["time"]
    quit_cleanly(run)


def test_paused_time_stands_still_while_frames_go_on(launch):
    run = start_report(launch)
    time.sleep(0.3)
    running = push_block(run.screenshot())
    tap(run, "space")
    first = run.screenshot()
    time.sleep(0.5)
    run.move(10, 10)  # input draws frames while paused
    run.move(20, 20)
    second = run.screenshot()
    paused = [push_block(first), push_block(second)]
    assert [p["state_flags"] for p in paused] == [1, 1]
    assert paused[0]["time"] == paused[1]["time"] >= running["time"]
    assert running["frame"] < paused[0]["frame"] < paused[1]["frame"]
    # Across every pair of paused frames the time stayed where it was.
    assert counter(second, PAUSED_PAIRS) >= 2
    assert counter(second, PAUSED_TIME_MOVES) == 0
    assert counter(second, FRAME_BREAKS) == 0

    tap(run, "space")
    time.sleep(0.3)
    shot = run.screenshot()
    resumed = push_block(shot)
    assert counter(shot, TIME_RULE_BREAKS) == 0
    assert resumed["state_flags"] == 0
    assert resumed["time"] > paused[1]["time"]
    assert resumed["frame"] > paused[1]["frame"]
    quit_cleanly(run)


@pytest.mark.parametrize("keys,field,expected", [
    ([], "shader_toggle", 0),
    (["0"], "shader_toggle", 1),
    (["0", "0"], "shader_toggle", 0),
    (["0", "0", "0"], "shader_toggle", 1),
    ([], "state_flags", 0),
    (["space"], "state_flags", 1),
    (["space", "space"], "state_flags", 0),
])
def test_key_flags_reach_the_shaders(launch, keys, field, expected):
    run = start_report(launch)
    for key in keys:
        tap(run, key)
    assert push_block(run.screenshot())[field] == expected
    quit_cleanly(run)


@pytest.mark.parametrize("x,y", [(100, 50), (640, 360), (0, 0), (1279, 719)])
def test_mouse_from_the_bottom_edge_and_the_click_rule(launch, x, y):
    run = start_report(launch)
    up = 720 - y  # measured from the bottom edge
    run.move(x, y)
    time.sleep(0.2)
    block = push_block(run.screenshot())
    assert (block["mouse_x"], block["mouse_y"]) == (x, up)
    assert block["left_down"] == 0

    for press in (1, 2):
        run.mouse_down(1)
        time.sleep(0.3)
        held = run.screenshot()
        block = push_block(held)
        assert block["left_down"] == 1
        # Positive only in the first frame after the press: BUF0 saw it once,
        # with the press position; now, still held, w is negative.
        assert (block["click_x"], block["click_y"]) == (x, -up)
        assert counter(held, CLICK_FRAMES) == press
        assert (counter(held, CLICK_X), counter(held, CLICK_Y)) == (x, up)
        assert counter(held, CLICK_LAST) < block["frame"]
        assert counter(held, LEFT_DOWN_FRAMES) >= 2 * press

        run.mouse_up(1)
        time.sleep(0.2)
        released = run.screenshot()
        block = push_block(released)
        assert block["left_down"] == 0
        assert (block["click_x"], block["click_y"]) == (-x, -up)
        assert counter(released, CLICK_FRAMES) == press

    run.mouse_down(3)
    time.sleep(0.2)
    block = push_block(run.screenshot())
    assert (block["right_down"], block["left_down"]) == (1, 0)
    assert (block["click_x"], block["click_y"]) == (-x, -up)  # the right button is no click
    run.mouse_up(3)
    time.sleep(0.2)
    shot = run.screenshot()
    assert push_block(shot)["right_down"] == 0
    assert counter(shot, RIGHT_DOWN_FRAMES) >= 1
    assert counter(shot, CLICK_FRAMES) == 2
    quit_cleanly(run)


def seconds_of_day(moment):
    return moment.hour * 3600 + moment.minute * 60 + moment.second + moment.microsecond / 1e6


@pytest.mark.parametrize("zone", ["UTC", "Asia/Kathmandu", "Pacific/Kiritimati", "America/St_Johns"])
def test_date_is_the_local_date_and_time(launch, zone):
    run = start_report(launch, env={"TZ": zone})
    time.sleep(0.2)
    before = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
    block = push_block(run.screenshot())
    after = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
    assert block["year"] >= 2000
    days = {(m.year, m.month, m.day) for m in (before, after)}
    assert (block["year"], block["month"], block["day"]) in days
    if len(days) == 1:
        assert seconds_of_day(before) - 2 <= block["seconds"] <= seconds_of_day(after) + 2
    quit_cleanly(run)


def test_frame_rate_lock_holds_ninety_frames_to_three_seconds(launch):
    run = launch(shaders="report", args=["--present_mode", "0", "--frames", "90"])
    run.find_window()
    run.key_down("1")
    pressed = time.monotonic()
    # Held until a frame has been drawn, so that the first pass of the loop
    # cannot take the press and its release together.
    shot = run.screenshot()
    run.key_up("1")
    assert 0 <= counter(shot, FIRST_PRESS_1) <= 3, "the lock came on late"
    # A small window draws quickly, so that the lock is what sets the pace.
    run.resize(64, 64)
    status, _ = run.finish(timeout=30)
    elapsed = time.monotonic() - pressed
    assert status == 0
    assert elapsed >= 2.9, f"90 frames took only {elapsed:.2f} s with the lock on"
