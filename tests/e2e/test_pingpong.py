"""Which buffer outputs each pass reads, proven with probes/pingpong: every
BUFn signs its output with (frame, n) and records the signatures it found in
iBuffer[0..3]; the image pass packs all of it into the top row."""

import time

import pytest

from harness import quit_cleanly, tap


def record(shot, n, c):
    """(frame, pass) in BUFn's texel (c, 0): c = 0 its own signature as the
    image pass sees it, c = 1 + m what BUFn found in iBuffer[m]."""
    entry = 5 * n + c
    return (shot.float_at(2 * entry, 0), shot.float_at(2 * entry + 1, 0))


def check_frame(shot):
    frame = shot.int_at(40, 0)
    assert frame >= 2
    for n in range(4):
        # The image pass reads all four outputs of this frame.
        assert record(shot, n, 0) == (frame, n), f"image pass, iBuffer[{n}]"
        for m in range(4):
            # Passes before n have drawn this frame already; n itself and the
            # passes after it give their output of the previous frame.
            expected = (frame, m) if m < n else (frame - 1, m)
            assert record(shot, n, 1 + m) == expected, f"BUF{n} reading iBuffer[{m}] in frame {frame}"
    return frame


@pytest.mark.parametrize("setting", ["running", "paused", "resized"])
def test_each_pass_reads_the_right_frame_of_every_buffer(launch, setting):
    run = launch(shaders="pingpong")
    run.find_window()
    run.screenshot()
    if setting == "paused":
        tap(run, "space")
    elif setting == "resized":
        run.resize(500, 300)
    time.sleep(0.3)
    parities, shots = set(), []
    deadline = time.time() + 40
    while time.time() < deadline:
        shot = run.screenshot()
        frame = check_frame(shot)
        parities.add(frame % 2)
        shots.append((time.time(), frame))
        if parities == {0, 1} and len(list(run.dir.glob("screenshot_*.bmp"))) >= 4:
            break
        if setting == "paused":
            # One more drawn frame, on its own: each batch of events draws one.
            time.sleep(0.3)
            run.move(5, 5 + len(shots))
            time.sleep(0.3)
        elif len(shots) >= 2:
            # A press is seen in the event batch after the one that took the
            # last picture at the earliest, so presses that follow the files
            # at once fall into step with the frames, every picture from a
            # frame of one parity. The wait before the next press sweeps an
            # eighth of two frames further each time, around and around, so
            # that every phase of the two frames comes in turn.
            (t0, f0), (t1, f1) = shots[0], shots[-1]
            period = (t1 - t0) / max(f1 - f0, 1)
            time.sleep(period * (len(shots) % 8) / 4)
    # Both images of every pair have been the target.
    assert parities == {0, 1}
    status, _ = run.quit_with_key("Escape")
    assert status == 0


def test_every_set_up_starts_the_buffers_from_zero(launch):
    """probes/fresh: every pass counts frames in its own output, from zero, and
    the image pass draws green where a count is exact. Resizes make the images
    again; going back and forth between two sizes reuses their memory."""
    run = launch(shaders="fresh")
    run.find_window()
    green = (0, 255, 0, 255)
    for width, height in [(1280, 720), (640, 480), (1280, 720), (640, 480), (1280, 720)]:
        if run.geometry()[2:] != (width, height):
            run.resize(width, height)
        shot = run.screenshot()
        assert (shot.width, shot.height) == (width, height)
        wrong = [(x, y) for y in range(0, height, 3) for x in range(width) if shot.pixel(x, y) != green]
        assert not wrong, f"{len(wrong)} wrong counts at {width}x{height}, first at {wrong[0]}"
    quit_cleanly(run)


def test_discarded_pixels_read_zero_in_every_frame(launch):
    """probes/discard: BUF0 discards a checkerboard that flips every second
    frame, BUF1 checks in every frame that the discarded half reads zero, and
    the image pass draws green where all is right. It discards one column of
    every pair in its bottom 16 rows itself, and those pixels must be cleared
    too. Under synchronisation validation: the passes that skip their clear
    must not race either."""
    run = launch(shaders="discard", sync_validation=True)
    run.find_window()
    green, cleared = (0, 255, 0, 255), (0, 0, 0, 0)
    for _ in range(2):
        shot = run.screenshot()
        wrong = [(x, y) for y in range(0, shot.height - 16, 3) for x in range(shot.width)
                 if shot.pixel(x, y) != green]
        assert not wrong, f"{len(wrong)} wrong pixels, first at {wrong[0]}"
        for y in range(shot.height - 16, shot.height):
            # Per pair of columns: which one of the two is cleared, or None.
            pairs = []
            for x in range(0, shot.width - 1, 2):
                pair = (shot.pixel(x, y), shot.pixel(x + 1, y))
                pairs.append({(cleared, green): 0, (green, cleared): 1}.get(pair))
            assert None not in pairs, f"image pass band, row {y}, pair {pairs.index(None)}"
            # Even pairs flip together, and so do odd pairs.
            assert len(set(pairs[0::2])) == 1 and len(set(pairs[1::2])) == 1, f"image pass band, row {y}"
        time.sleep(0.2)
    quit_cleanly(run)
