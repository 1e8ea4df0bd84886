"""What the Windows program shows besides its window: a message box for each
printed error record, the "--debug" console and the "--help" console."""

import os
import re
import time

from harness import cpu_use
from wine_harness import CONSOLE_TITLE, EXE_NAME, WINDOW_TITLE, printed_records, usage_text, wait_until


def escape_until_exit(run, tries=10):
    """Presses Escape until the program ends. Without frames there is no
    screenshot to tell when Wine starts taking keys, so the first presses may
    be lost; only Escape ends the program."""
    for _ in range(tries):
        if run.proc.poll() is not None:
            break
        run.activate()
        run.key("Escape", after=0)
        wait_until(lambda: run.proc.poll() is not None, 3.0)
    return run.finish()


def test_missing_shader_shows_its_message_boxes_and_runs_on(launch):
    run = launch(remove=["shaders/spv/buf2.frag.spv"])
    # The incomplete shader set, resulting from the file that was not found:
    # one box per record, the second only after the first was answered.
    # The box of the record about the file names it: without a console it is all the user sees.
    expected = [("Incomplete (VkResult 5)\n", ": ", ""),
                ("No such file or directory (errno 2)\n", ":     Resulting from this error: ",
                 "File: shaders/spv/buf2.frag.spv\n")]
    for index, (text, caption_end, names) in enumerate(expected):
        assert wait_until(lambda: len(printed_records(run.output())) > index, 30), run.output()
        time.sleep(1.0)
        records = printed_records(run.output())
        assert len(records) == index + 1, "a message box did not wait for its answer"
        caption, printed = records[index]
        assert printed == text
        assert caption.endswith(caption_end)
        seen = run.answer_message_box(caption)
        assert ("class", "#32770") in seen
        assert ("child", text.rstrip("\n")) in seen, seen
        if names:
            # The box's second line reaches the inspector's report as a line of its own.
            after = seen[seen.index(("child", text.rstrip("\n"))) + 1]
            assert after == (names.rstrip("\n"), ""), seen
    out = run.output()
    assert "Cannot open shader file shaders/spv/buf2.frag.spv" in out
    assert "Could not load the shaders" in out
    # Nothing is drawn, but the program goes on until Escape.
    time.sleep(1.0)
    assert run.proc.poll() is None, out
    run.find_window()
    status, _ = escape_until_exit(run)
    assert status == 0


def console_report(wine, needle, timeout=20):
    """(fields, text) of the program's console once its text holds needle
    (or at the time-out). The lines wrap at the buffer width, so they are
    joined without separators."""
    deadline = time.time() + timeout
    while True:
        seen = wine.inspect("console", EXE_NAME)
        fields = dict(pair for pair in seen if pair[0] != "line")
        text = "".join(value for key, value in seen if key == "line")
        if needle in text or time.time() >= deadline:
            return fields, text
        time.sleep(0.3)


def test_debug_opens_the_console_and_prints_there(launch, wine):
    run = launch(args=["--debug", "--no-such-option"], split_stderr=True)
    run.find_window(CONSOLE_TITLE)
    run.find_window(WINDOW_TITLE)
    fields, text = console_report(wine, "Using GPU device 0")
    assert fields.get("title") == CONSOLE_TITLE
    assert fields.get("buffer", "").endswith("x9999")
    assert "Using GPU device 0" in text
    assert "Using GPU device 0" not in run.output()  # standard output now goes to the console
    # Standard error too.
    assert 'Unknown option "--no-such-option", ignored' in text
    assert "Unknown option" not in run.errors()
    status, _ = escape_until_exit(run)
    assert status == 0


def test_help_shows_the_usage_in_a_console_and_exits_0_after_44_s(launch, wine):
    """Started as Explorer starts it: no console to attach to, no standard
    output to write to (a redirect gets the text: test_console.py)."""
    run = launch(args=["--help", "--gpu", "1"], start="explorer")
    run.find_window(CONSOLE_TITLE)
    fields, text = console_report(wine, "Space-pause")
    assert fields.get("title") == CONSOLE_TITLE
    assert fields.get("buffer", "").endswith("x9999")
    assert text.startswith("Usage: ") and EXE_NAME in text
    # The console shows the tabs as blanks and wraps the lines: every piece
    # between them is there.
    for piece in re.split(r"[\t\n]+", usage_text("")):
        assert piece.strip() in text, piece
    status = run.wait_exit(timeout=90)
    elapsed = time.time() - run.started
    assert status == 0
    assert elapsed > 40, f"exited after {elapsed:.1f} s"
    # Nothing else was made: no window, no Vulkan instance.
    assert run.validation_log() in (None, "")
    assert run.output() == ""


def answer_boxes(run, count):
    """Answers the next count message boxes, one after the other."""
    for index in range(count):
        assert wait_until(lambda: len(printed_records(run.output())) > index, 30), run.output()
        caption, _ = printed_records(run.output())[index]
        run.answer_message_box(caption)


def test_a_failed_rebuild_shows_its_boxes_once_and_waits_for_the_next_resize(launch):
    """A rebuild that fails is not tried again on every paint (each try would
    show its boxes again), only after the next resize."""
    run = launch(args=["--reload_shaders"])
    run.wait_input_ready()
    path = run.dir / "shaders/spv/buf2.frag.spv"
    saved = path.read_bytes()
    path.unlink()
    run.resize(800, 600)
    answer_boxes(run, 2)
    time.sleep(3.0)  # time for many paints
    out = run.output()
    assert len(printed_records(out)) == 2, out
    assert out.count("Could not load the shaders") == 1
    path.write_bytes(saved)
    run.resize(1024, 600)
    shot = run.screenshot_until(lambda s: s.width == 1024)
    assert (shot.width, shot.height) == (1024, 600)
    status, out = escape_until_exit(run)
    assert status == 0
    assert len(printed_records(out)) == 2


def test_frames_ends_with_status_1_when_nothing_can_be_drawn(launch):
    run = launch(args=["--frames", "100"], remove=["shaders/spv/buf2.frag.spv"])
    answer_boxes(run, 2)
    status, out = run.finish()
    assert status == 1
    assert out.splitlines()[-1] == "Nothing can be drawn, so the run ends before its 100 frames (--frames)."


def test_nothing_to_draw_waits_without_spinning(launch):
    run = launch(remove=["shaders/spv/buf2.frag.spv"])
    answer_boxes(run, 2)
    time.sleep(0.5)  # let the set-up's own work end
    used, elapsed = cpu_use(run.proc.pid)
    # A loop that polled would use most of a core; waiting uses next to nothing.
    assert used < 0.1 * elapsed, f"{used:.2f} CPU seconds in {elapsed:.1f} s with nothing to draw"
    status, _ = escape_until_exit(run)
    assert status == 0


def test_screenshots_take_the_next_free_name(launch, wine):
    """Names held by a file and by a link are skipped, neither is written."""
    target = wine.tmp / "target.txt"
    target.write_bytes(b"keep me")
    files = [("screenshot_0.bmp", lambda p: p.write_bytes(b"old")),
             ("screenshot_1.bmp", lambda p: os.symlink(target, p))]
    run = launch(files=files)
    run.wait_input_ready()
    status, _ = escape_until_exit(run)
    assert status == 0
    assert (run.dir / "screenshot_0.bmp").read_bytes() == b"old"
    assert target.read_bytes() == b"keep me"
    saved = run.dir / "screenshot_2.bmp"
    assert saved.stat().st_size == 122 + 1280 * 720 * 4
    assert not list(run.dir.glob(".partial-*"))
