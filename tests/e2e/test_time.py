"""Time under the author's hand: the time keys in a window, read from the
report probe's push-constant cells (time, time_delta, frame) and BUF0's
frame counter in screenshots; --start-time and --time-scale in headless
frames of the clock probe."""

import struct

import pytest

from harness import push_block, quit_cleanly, start_report, tap, tap_until, read_png
from test_scripted import NO_DISPLAY, cells, f32_bits

BUF0_FRAMES = 0  # the report probe's BUF0 counter of the frames it ran in


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def buf0_frames(shot):
    return shot.float_at(BUF0_FRAMES, 4)


def test_step_speed_and_restart_keys_under_a_fixed_clock(launch):
    """--fixed-fps 60 makes every time exact: paused, '.' adds one frame's
    time at the speed, ']' and '[' double and halve it (and say so once),
    Backspace starts again at time 0 and frame 0 over cleared buffers."""
    run = start_report(launch, args=["--fixed-fps", "60"])
    tap_until(run, "space", "state_flags", 1)
    before = push_block(run.screenshot())
    frames = round(before["time"] * 60)
    assert before["time"] == f32(frames / 60)

    tap(run, "period")
    stepped = push_block(run.screenshot())
    assert stepped["time"] == f32((frames + 1) / 60)
    assert stepped["time_delta"] == f32(1 / 60)
    # Paused frames without the key leave the time where it is.
    assert push_block(run.screenshot())["time"] == stepped["time"]

    tap(run, "bracketright")
    assert run.wait_output("Time runs at 2 times the clock\n")
    tap(run, "period")
    faster = push_block(run.screenshot())
    assert faster["time"] == f32((frames + 1) / 60 + 2 / 60)
    assert faster["time_delta"] == f32(2 / 60)

    tap(run, "bracketleft")
    tap(run, "bracketleft")
    assert run.wait_output("Time runs at 0.5 times the clock\n")
    assert run.output().count("Time runs at") == 3  # once per change

    counted = buf0_frames(run.screenshot())
    assert counted > 5
    tap(run, "BackSpace")
    restarted_shot = run.screenshot()
    restarted = push_block(restarted_shot)
    assert restarted["time"] == 0.0
    assert 0 < restarted["frame"] < before["frame"]
    # BUF0 counts again from its cleared image: one per frame since the restart.
    assert buf0_frames(restarted_shot) == restarted["frame"] + 1

    # Running again at half speed: the exact count goes on from 0.
    tap_until(run, "space", "state_flags", 0)
    running = push_block(run.screenshot())
    assert running["time_delta"] == f32(0.5 / 60)
    assert running["time"] > 0.0
    out = quit_cleanly(run)
    assert "Time runs at 1 times the clock\n" in out


def test_keys_on_the_real_clock_move_time_at_the_new_speed(launch):
    run = start_report(launch, args=["--time-scale", "4", "--start-time", "100"])
    first = push_block(run.screenshot())
    assert first["time"] >= 100.0
    tap_until(run, "space", "state_flags", 1)
    paused = push_block(run.screenshot())
    tap(run, "period")
    stepped = push_block(run.screenshot())
    assert stepped["time"] == f32(paused["time"] + f32((1 / 60) * 4))
    tap(run, "BackSpace")
    assert push_block(run.screenshot())["time"] == 100.0
    quit_cleanly(run)


@pytest.mark.parametrize("fps, start, scale", [(30, 10, 2), (60, 0, 0.25), (24, 3.5, 1)])
def test_start_time_and_time_scale_in_headless_frames(launch, fps, start, scale):
    frames = 4
    run = launch(shaders="clock", env=NO_DISPLAY,
                 args=["--headless", "--size", "64x32", "--frames", str(frames), "--fixed-fps", str(fps),
                       "--start-time", str(start), "--time-scale", str(scale), "--output", "f%d.png"])
    status, out = run.finish()
    assert status == 0, out
    for frame in range(frames):
        top, _ = cells(read_png(run.dir / f"f{frame}.png"))
        assert top[2] == frame
        time_bits, delta_bits = f32_bits(start + scale * frame / fps), f32_bits(scale / fps)
        assert top[3:7] == [time_bits & 0xFFFF, time_bits >> 16, delta_bits & 0xFFFF, delta_bits >> 16], frame


@pytest.mark.parametrize("args, text", [
    (["--time-scale", "0"], '--time-scale needs a number from 0.001 to 1000, not "0"'),
    (["--time-scale", "fast"], '--time-scale needs a number from 0.001 to 1000, not "fast"'),
    (["--start-time", "-5"], '--start-time needs a number of seconds from 0 to 1000000, not "-5"'),
])
def test_time_option_errors_give_one_line_and_status_1(launch, args, text):
    run = launch(shaders="clock", env=NO_DISPLAY, split_stderr=True,
                 args=["--headless", "--frames", "2"] + args)
    status, messages = run.finish()
    assert status == 1
    assert messages == text + "\n"
