"""The bounds every run of the end-to-end suites is held to (harness
BoundedProcess): a process that hangs or grows past them is killed and
its test fails, one within them passes with its figures read from wait4."""

import sys

import pytest

from harness import BoundedProcess, RunBounds, check_bounds

SMALL = RunBounds(seconds=3, peak_kib=300 * 1024)


def python(code):
    return [sys.executable, "-c", code]


def test_a_run_within_its_bounds_passes_with_its_figures():
    process = BoundedProcess(python("b = bytearray(64 << 20)"), SMALL)
    assert process.wait(timeout=30) == 0
    seconds, kib = process.figures()
    assert 0 < seconds < SMALL.seconds
    assert 64 * 1024 < kib < SMALL.peak_kib  # the 64 MiB were touched, so resident
    assert process.bound_problems() == []
    check_bounds("within", [process])


@pytest.mark.parametrize("code, problem", [
    ("import time; time.sleep(600)", "still ran after"),
    # Grows by 32 MiB a tenth of a second, to 3 GiB: the watcher stops it on the way.
    ("import time\nb = []\nfor _ in range(96): b.append(bytearray(32 << 20)); time.sleep(0.1)", "grew to"),
    # Its child takes 400 MiB at once and ends: its peak comes from wait4 if no sample saw it.
    ("import subprocess, sys; subprocess.run([sys.executable, '-c', 'b = bytearray(400 << 20)'])",
     "past the bound of 307200 KiB"),
], ids=["a hang", "a runaway", "a child's brief peak"])
def test_a_hang_or_a_runaway_is_stopped_and_fails(code, problem):
    process = BoundedProcess(python(code), SMALL)
    process.wait(timeout=60)  # the bound, not this time-out, ends it
    problems = process.bound_problems()
    assert len(problems) == 1 and problem in problems[0], problems
    with pytest.raises(AssertionError, match="run 0"):
        check_bounds("beyond", [process])
