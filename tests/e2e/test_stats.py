""""--stats": a line a second with the frame rate, the CPU frame time and
each pass's GPU time, and a summary with median and 95th percentile at exit."""

import os
import re

NUMBER = r"\d+\.\d+"
LINE = re.compile(rf"^stats: {NUMBER} fps, CPU {NUMBER} ms/frame, GPU BUF0 {NUMBER} ms, BUF1 {NUMBER} ms, "
                  rf"BUF2 {NUMBER} ms, BUF3 {NUMBER} ms, image {NUMBER} ms$", re.M)


def summary(out):
    """{name: (median, p95)} of the exit summary, and its frame count."""
    head = re.search(r"^stats summary over (\d+) frames, in ms: +median +p95$", out, re.M)
    assert head, out
    rows = {}
    for line in out[head.end():].splitlines()[1:]:
        if line.startswith("  ("):
            continue  # a note, not figures
        match = re.match(rf"^  (\S+(?: \S+)?) +({NUMBER}) +({NUMBER})$", line)
        if not match:
            break
        rows[match[1]] = (float(match[2]), float(match[3]))
    return int(head[1]), rows


def test_lines_and_summary_in_a_window(launch):
    run = launch(shaders="clock", args=["--size", "320x200", "--stats"])
    run.find_window()
    # A line comes once a second of frames has passed.
    assert run.wait_output("stats: ", timeout=60), run.describe()
    assert run.wait_output("ms\n", timeout=10)
    status, out = run.quit_with_key()
    assert status == 0, out
    lines = LINE.findall(out)
    assert lines, out
    frames, rows = summary(out)
    assert frames >= 2
    assert list(rows) == ["BUF0", "BUF1", "BUF2", "BUF3", "image", "frame GPU", "frame CPU"]
    for name, (median, p95) in rows.items():
        assert 0 < median <= p95, (name, out)
    # A pass is part of the frame on the GPU, the frame on the GPU part of the CPU's.
    assert max(rows[p][0] for p in ("BUF0", "image")) <= rows["frame GPU"][1] * 1.02


def test_headless_summary_counts_every_frame(launch):
    run = launch(shaders="clock", env={"DISPLAY": None},
                 args=["--headless", "--size", "64x64", "--frames", "7", "--stats"])
    status, out = run.finish()
    assert status == 0, out
    frames, rows = summary(out)
    assert frames == 7
    assert set(rows) == {"BUF0", "BUF1", "BUF2", "BUF3", "image", "frame GPU", "frame CPU"}


def test_a_queue_without_timestamps_gives_cpu_figures_only(launch):
    run = launch(shaders="clock", split_stderr=True,
                 env={"DISPLAY": None, "LD_PRELOAD": os.environ["NO_TIMESTAMPS_LIB"]},
                 args=["--headless", "--size", "64x64", "--frames", "4", "--stats", "--output", "-"])
    status, out = run.finish()
    assert status == 0, out
    assert "stats: the queue has no timestamps; CPU figures only\n" in out
    frames, rows = summary(out)
    assert frames == 4
    assert list(rows) == ["frame CPU"]
    assert "  (the queue has no timestamps: CPU figures only)\n" in out
    assert not [line for line in out.splitlines() if line.startswith("stats") and "GPU" in line]
    # The figures went to standard error with the other messages; the frames alone to standard output.
    assert len(run.stdout_path.read_bytes()) == 64 * 64 * 4 * 4
