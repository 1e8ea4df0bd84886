"""Where the Windows program's text reaches a user: a redirect of its standard
output (from Wine directly, and from a console as cmd.exe hands it on), the
box of a mistake without a console, the reasons and files in the boxes, and
names beyond the ANSI code page."""

import re
import subprocess
import time

import pytest

from test_glsl import PLAIN
from wine_harness import BUILD_DIR, EXE_NAME, files_from, printed_records, usage_text, wait_until

VERSION_LINE = re.compile(r"^Vulkan Lumenvat launcher \d+\.\d+\.\d+$")
START_CAPTION = "Vulkan Lumenvat launcher: cannot start"


def lines(text):
    return text.replace("\r\n", "\n")


def box_lines(seen):
    """The lines of a message box's texts in win_inspect's report: a text's
    first line is a child's value, each further line a report line of its own."""
    out = []
    for key, value in seen:
        if key == "child":
            out.append(value)
        elif value == "" and "=" not in key and out:
            out.append(key)
    return out


@pytest.mark.parametrize("start", [None, "console"], ids=["redirect", "console_redirect"])
@pytest.mark.parametrize("option", ["--help", "--version"])
def test_help_and_version_reach_a_redirect(launch, start, option):
    run = launch(shaders=None, args=[option], start=start)
    # At once: no console of its own that waits 44 s.
    status = run.wait_exit(timeout=30)
    assert status == 0
    out = lines(run.output())
    if option == "--version":
        assert VERSION_LINE.match(out.rstrip("\n")), out
        assert out.count("\n") == 1
    else:
        program = out.split("\n", 1)[0][len("Usage: "):].rstrip(" ")
        assert program.endswith(EXE_NAME), out
        assert out.startswith(usage_text(program) + "\nMore options"), out
        # The whole text, the second paragraph included, is the Linux program's.
        linux = subprocess.run([str(BUILD_DIR / "launcher"), "--help"], capture_output=True, text=True,
                               timeout=30).stdout
        assert out == linux.replace(str(BUILD_DIR / "launcher"), program, 1), out
    assert run.validation_log() is None  # no Vulkan instance


# (arguments, the line on standard error, whether a box shows it without a console)
OPTION_MISTAKES = [
    (["--size", "0x5"], '--size needs WIDTHxHEIGHT of 1 or more each, e.g. 640x360, not "0x5"', True),
    (["--output", "f.png", "--frames", "3"], None, True),
    (["--headless"], "--headless needs --frames N: a headless run must know when to end", False),
]


@pytest.mark.parametrize("args, line, boxed", OPTION_MISTAKES, ids=["size", "output_pattern", "headless"])
def test_an_option_mistake_without_a_console_shows_a_box(launch, args, line, boxed):
    run = launch(shaders=None, args=args, split_stderr=True)
    if boxed:
        seen = run.answer_message_box(START_CAPTION)
        assert ("class", "#32770") in seen
        texts = box_lines(seen)
    status = run.wait_exit(timeout=30)
    assert status == 1
    err = lines(run.errors())
    printed = [text for text in err.splitlines() if text.startswith(args[0])]
    assert len(printed) == 1, err
    if line is not None:
        assert printed[0] == line
    if boxed:
        # The box holds the line that standard error got.
        assert printed[0] in texts, seen
    assert run.output() == ""


def test_an_option_mistake_in_a_console_goes_there_without_a_box(launch):
    run = launch(shaders=None, args=["--size", "0x5"], start="console", split_stderr=True)
    status = run.wait_exit(timeout=30)
    assert status == 1
    assert "--size needs WIDTHxHEIGHT" in run.errors()
    assert not run.window_exists_titled(START_CAPTION)


def test_a_refused_texture_box_names_the_file_and_the_reason(launch):
    run = launch(files=[("textures/2.png", lambda p: (p.parent.mkdir(parents=True, exist_ok=True),
                                                      p.write_bytes(b"not a picture at all")))])
    caption = "Error in loading image textures/2.png"
    seen = run.answer_message_box(caption)
    texts = box_lines(seen)
    assert "textures/2.png is not a PNG file (no PNG signature)" in texts, seen
    assert "File: textures/2.png" in texts, seen
    out = run.output()
    assert "Error in loading image textures/2.png" in out
    assert "textures/2.png is not a PNG file (no PNG signature)" in out
    # The program draws on without the texture.
    run.wait_input_ready()
    run.key("Escape")
    status, _ = run.finish()
    assert status == 0


def test_a_refused_shader_box_gives_the_reason_not_the_errno_text(launch):
    run = launch(files=[("shaders/spv/buf2.frag.spv", lambda p: p.write_bytes(b"\x01\x02\x03\x04" * 8))])
    boxes = []
    for index in range(2):
        assert wait_until(lambda: len(printed_records(run.output())) > index, 30), run.output()
        caption, printed = printed_records(run.output())[index]
        boxes.append((printed, box_lines(run.answer_message_box(caption))))
    (first_printed, first), (cause_printed, cause) = boxes
    assert first_printed == "Incomplete (VkResult 5)\n" and "Incomplete (VkResult 5)" in first
    # Standard output keeps its record line; the box says what is wrong, and with which file.
    assert cause_printed == "Invalid argument (errno 22)\n"
    assert "Refusing shader file shaders/spv/buf2.frag.spv: it does not start with the SPIR-V magic number" in cause, \
        cause
    assert "File: shaders/spv/buf2.frag.spv" in cause, cause
    assert not any("errno" in text for text in cause), cause
    run.find_window()
    for _ in range(10):
        if run.proc.poll() is not None:
            break
        run.activate()
        run.key("Escape", after=0)
        wait_until(lambda: run.proc.poll() is not None, 3.0)
    status, _ = run.finish()
    assert status == 0


def test_an_output_pattern_beyond_the_ansi_code_page(launch):
    folder = "\u51fa\u529b"  # 出力
    run = launch(shaders=BUILD_DIR / "probes" / "clock", files=[(folder, lambda p: p.mkdir())],
                 args=["--headless", "--size", "24x16", "--frames", "2", "--output", f"{folder}/%d.png"])
    status, out = run.finish()
    assert status == 0, out
    written = sorted(p.name for p in (run.dir / folder).iterdir())
    assert written == ["0.png", "1.png"], out
    assert not [p for p in run.dir.iterdir() if "?" in p.name]


FRAME_CAPTION = "Vulkan Lumenvat launcher: cannot write the frames"


def folder_in_the_frames_place(path):
    (path / "0.png").mkdir(parents=True)


# (the --output pattern, what is put in place first, the line that names the frame's file and the reason)
FRAME_WRITE_FAILURES = [
    ("missing/%d.png", None, "Could not write missing/0.png: No such file or directory"),
    ("taken/%d.png", ("taken", folder_in_the_frames_place),
     "Could not write taken/0.png: it is a folder, and only a regular file is replaced"),
]


@pytest.mark.parametrize("pattern, fixture, line", FRAME_WRITE_FAILURES, ids=["missing_folder", "folder_in_place"])
def test_a_frame_that_cannot_be_written_without_a_console_shows_a_box(launch, pattern, fixture, line):
    run = launch(shaders=BUILD_DIR / "probes" / "clock", files=[fixture] if fixture else [],
                 args=["--size", "24x16", "--frames", "3", "--output", pattern])
    seen = run.answer_message_box(FRAME_CAPTION)
    assert ("class", "#32770") in seen
    texts = box_lines(seen)
    assert line in texts, seen
    assert not any("errno" in text for text in texts), seen
    status = run.wait_exit(timeout=30)
    assert status == 1
    # Standard output has the same line, once.
    out = lines(run.output())
    assert out.count(line + "\n") == 1, out


def broken_source(name, old, new):
    sources = dict(PLAIN)
    sources[name] = PLAIN[name].replace(old, new)
    return files_from(sources)


# (the broken source, the file the box names, the start of the line that says why)
SOURCE_SET_UP_FAILURES = [
    (("shaders/main.frag", "float frames", "flot frames"), "shaders/main.frag",
     "shaders/main.frag:8: 'flot' : undeclared identifier"),
    (("shaders/buf.frag", '#include "launcher.glsl"\n', '#include "launcher.glsl"\n#include "../secret.glsl"\n'),
     "shaders/buf.frag", 'shaders/buf.frag:3: #include "../secret.glsl": outside the shader folder'),
]


@pytest.mark.parametrize("broken, file, reason", SOURCE_SET_UP_FAILURES, ids=["compile_error", "include_outside"])
def test_a_source_that_fails_at_set_up_without_a_console_boxes_the_reason(launch, broken, file, reason):
    run = launch(shaders=None, args=["--size", "32x32", "--frames", "3"], files=broken_source(*broken))
    boxes = []
    for index in range(2):
        assert wait_until(lambda: len(printed_records(run.output())) > index, 60), run.output()
        caption, printed = printed_records(run.output())[index]
        boxes.append((printed, box_lines(run.answer_message_box(caption))))
    (first_printed, first), (cause_printed, cause) = boxes
    assert first_printed == "Incomplete (VkResult 5)\n" and "Incomplete (VkResult 5)" in first
    # Standard output keeps its record line; the box has the file's first line and the file.
    assert cause_printed == "Invalid argument (errno 22)\n"
    assert any(text.startswith(reason) for text in cause), cause
    assert f"File: {file}" in cause, cause
    assert not any("errno" in text for text in cause), cause
    status = run.wait_exit(timeout=30)
    assert status == 1
    assert "Nothing can be drawn, so the run ends before its 3 frames (--frames)." in run.output()


def test_a_headless_frame_that_cannot_be_written_shows_no_box(launch):
    run = launch(shaders=BUILD_DIR / "probes" / "clock",
                 args=["--headless", "--size", "24x16", "--frames", "3", "--output", "missing/%d.png"])
    # A box would wait for an answer that never comes: the run would not end.
    status = run.wait_exit(timeout=60)
    assert status == 1
    assert not run.window_exists_titled(FRAME_CAPTION)
    assert "Could not write missing/0.png: No such file or directory\n" in lines(run.output())
