"""Render set-up with good and bad input: textures, shader files, resizes
and the shader reload on resize, seen from outside the real program."""

import random
import shutil
import time

import pytest

from harness import (png_bytes, png_header_only, peak_rss_kib, readout, readout_pixel, shader_set, working_dir)

SHADER_FILES = ["main.vert.spv", "main.frag.spv", "buf.vert.spv", "buf.frag.spv", "buf1.frag.spv", "buf2.frag.spv",
                "buf3.frag.spv"]

# --- texture fixtures ------------------------------------------------------------
# Slot s holds a file of its own size whose pixel (x, y) of the file, y from
# the top row, is pixel_of(s, x, y).
SLOT_SIZES = {1: (2, 2), 2: (3, 1), 3: (1, 4), 4: (5, 3)}


def pixel_of(slot, x, y):
    return (slot * 40 + x * 7, 200 - y * 9, x * 16 + y + 1, 255 - slot * 30 - x)


def good_png(slot):
    width, height = SLOT_SIZES[slot]
    return png_bytes(width, height, [[pixel_of(slot, x, y) for x in range(width)] for y in range(height)])


def good_textures():
    return {f"{slot}.png": good_png(slot) for slot in SLOT_SIZES}


def packed(width, height):
    return width | (height << 16)


def check_slot(shot, slot, first, last, size):
    """Row 1 of the readout grid shows texel (0, 0) of each channel in columns
    0 to 3 and its last texel in columns 4 to 7; row 2 the sizes."""
    assert readout_pixel(shot, slot - 1, 1) == first, f"slot {slot} first texel"
    assert readout_pixel(shot, slot + 3, 1) == last, f"slot {slot} last texel"
    assert readout(shot, slot - 1, 2) == packed(*size), f"slot {slot} size"


def check_good_slot(shot, slot):
    width, height = SLOT_SIZES[slot]
    # The first row uploaded is the file's bottom row.
    check_slot(shot, slot, pixel_of(slot, 0, height - 1), pixel_of(slot, width - 1, 0), (width, height))


def check_empty_slot(shot, slot):
    check_slot(shot, slot, (0, 0, 0, 0), (0, 0, 0, 0), (1, 1))


def error_lines(out):
    return [line for line in out.splitlines() if line.startswith("Error in loading image")]


def quit_with_escape(run):
    status, out = run.quit_with_key("Escape")
    assert status == 0
    return out


# --- textures ----------------------------------------------------------------------
def test_without_a_textures_folder_every_slot_is_empty_and_drawing_goes_on(launch):
    run = launch(shaders="readout", textures=False)
    run.find_window()
    shot = run.screenshot()
    for slot in SLOT_SIZES:
        check_empty_slot(shot, slot)
    out = quit_with_escape(run)
    assert error_lines(out) == [f"Error in loading image textures/{n}.png" for n in (1, 2, 3, 4)]


def test_good_textures_arrive_bottom_row_first(launch, tmp_path):
    workdir = working_dir(tmp_path / "run", "readout", good_textures())
    # BUF0's fragment shader is buf.frag.spv; a buf0.frag.spv is never read.
    (workdir / "shaders/spv/buf0.frag.spv").write_bytes(b"not SPIR-V")
    run = launch(workdir=workdir)
    run.find_window()
    shot = run.screenshot()
    for slot in SLOT_SIZES:
        check_good_slot(shot, slot)
    out = quit_with_escape(run)
    assert error_lines(out) == []
    assert "buf0" not in out


def grey_palette():
    return [(10, 20, 30), (200, 100, 50), (1, 2, 3), (250, 251, 252)]


# Each file is 2 x 2; top row (a, b), bottom row (c, d). Expected are the
# decoded texels (0, 0) = c and (1, 1) = b as RGBA8.
DECODED = {
    "grey-8": (dict(color_type=0, bit_depth=8, rows=[[(11,), (22,)], [(33,), (44,)]]),
               (33, 33, 33, 255), (22, 22, 22, 255)),
    "grey-alpha-8": (dict(color_type=4, bit_depth=8, rows=[[(11, 1), (22, 2)], [(33, 3), (44, 4)]]),
                     (33, 33, 33, 3), (22, 22, 22, 2)),
    "grey-16": (dict(color_type=0, bit_depth=16, rows=[[(0x1180,), (0x22FF,)], [(0x3301,), (0x4400,)]]),
                (0x33, 0x33, 0x33, 255), (0x22, 0x22, 0x22, 255)),
    "grey-alpha-16": (dict(color_type=4, bit_depth=16,
                           rows=[[(0x1100, 0x0100), (0x2200, 0x0200)], [(0x3300, 0x0300), (0x4400, 0x0400)]]),
                      (0x33, 0x33, 0x33, 3), (0x22, 0x22, 0x22, 2)),
    "grey-1": (dict(color_type=0, bit_depth=1, rows=[[(0,), (1,)], [(1,), (0,)]]),
               (255, 255, 255, 255), (255, 255, 255, 255)),
    "rgb-8": (dict(color_type=2, bit_depth=8, rows=[[(1, 2, 3), (4, 5, 6)], [(7, 8, 9), (10, 11, 12)]]),
              (7, 8, 9, 255), (4, 5, 6, 255)),
    "rgb-16": (dict(color_type=2, bit_depth=16,
                    rows=[[(0x0100, 0x0200, 0x0300), (0x04FF, 0x05FF, 0x06FF)],
                          [(0x0701, 0x0802, 0x0903), (0x0A00, 0x0B00, 0x0C00)]]),
               (7, 8, 9, 255), (4, 5, 6, 255)),
    "rgba-16": (dict(color_type=6, bit_depth=16,
                     rows=[[(0x0100, 0x0200, 0x0300, 0x1000), (0x0400, 0x0500, 0x0600, 0x2000)],
                           [(0x0700, 0x0800, 0x0900, 0x3000), (0x0A00, 0x0B00, 0x0C00, 0x4000)]]),
                (7, 8, 9, 0x30), (4, 5, 6, 0x20)),
    "palette-8": (dict(color_type=3, bit_depth=8, palette=grey_palette(), rows=[[0, 1], [2, 3]]),
                  (1, 2, 3, 255), (200, 100, 50, 255)),
    "palette-2": (dict(color_type=3, bit_depth=2, palette=grey_palette(), rows=[[3, 2], [1, 0]]),
                  (200, 100, 50, 255), (1, 2, 3, 255)),
}


@pytest.mark.parametrize("name", list(DECODED))
def test_other_png_kinds_are_decoded_to_rgba8(launch, tmp_path, name):
    fields, first, last = DECODED[name]
    textures = good_textures()
    textures["3.png"] = png_bytes(2, 2, **fields)
    run = launch(workdir=working_dir(tmp_path / "run", "readout", textures))
    run.find_window()
    shot = run.screenshot()
    check_slot(shot, 3, first, last, (2, 2))
    for slot in (1, 2, 4):
        check_good_slot(shot, slot)
    assert error_lines(quit_with_escape(run)) == []


def truncated_png():
    data = good_png(4)
    return data[:len(data) - 20]  # header intact, image data cut short


def make_sparse(path):
    """A real PNG followed by a hole: 300 MiB that take no disk space."""
    path.write_bytes(good_png(2))
    with open(path, "r+b") as f:
        f.truncate(300 * 1024 * 1024)


# slot, what to put there (bytes, None for no file, "dir" or "sparse"), the
# reason printed on the line after "Error in loading image" (None: no line)
BAD_TEXTURES = {
    "missing": (3, None, None),
    "empty": (1, b"", "is empty"),
    "truncated-data": (4, truncated_png(), "has a chunk that claims more bytes than the file holds"),
    "truncated-header": (2, good_png(2)[:20], "has a chunk that claims more bytes than the file holds"),
    "random-bytes": (4, random.Random(4).randbytes(1000), "is not a PNG file (no PNG signature)"),
    "not-png-signature": (1, b"\x89PNX" + good_png(1)[4:], "is not a PNG file (no PNG signature)"),
    "directory": (1, "dir", "is not a regular file"),
    "wider-than-the-device": (2, png_header_only(20000, 1), "is larger than the device allows"),
    "100000x100000": (1, png_header_only(100000, 100000), "is larger than the device allows"),
    "over-64-mpixels": (3, png_header_only(16384, 16384), "has too many pixels"),
    "sparse-300-mib": (2, "sparse", "is too large"),
}


@pytest.mark.parametrize("name", list(BAD_TEXTURES))
def test_a_bad_texture_file_leaves_an_empty_slot_and_drawing_goes_on(launch, tmp_path, name):
    slot, content, reason = BAD_TEXTURES[name]
    textures = good_textures()
    del textures[f"{slot}.png"]
    workdir = working_dir(tmp_path / "run", "readout", textures)
    target = workdir / "textures" / f"{slot}.png"
    if content == "dir":
        target.mkdir()
    elif content == "sparse":
        make_sparse(target)
    elif content is not None:
        target.write_bytes(content)

    run = launch(workdir=workdir)
    run.find_window()
    shot = run.screenshot()
    check_empty_slot(shot, slot)
    for other in set(SLOT_SIZES) - {slot}:
        check_good_slot(shot, other)
    # Nothing near the size of the declared image was ever allocated.
    assert peak_rss_kib(run) < 1024 * 1024, name
    out = quit_with_escape(run)
    assert error_lines(out) == [f"Error in loading image textures/{slot}.png"]
    lines = out.splitlines()
    after = lines[lines.index(f"Error in loading image textures/{slot}.png") + 1]
    if reason is None:
        assert not after.startswith(f"textures/{slot}.png"), out
    else:
        assert after == f"textures/{slot}.png {reason}", out


# --- shader files ------------------------------------------------------------------
def test_a_missing_buffer_shader_stops_drawing_but_not_the_program(launch, tmp_path):
    workdir = working_dir(tmp_path / "run", "readout")
    (workdir / "shaders/spv/buf2.frag.spv").unlink()
    run = launch(workdir=workdir)
    run.find_window()
    assert run.geometry() == (100, 100, 1280, 720)
    assert run.wait_output("Could not load the shaders")
    run.key("z", hold=1.0)  # would save a screenshot if a frame were drawn
    out = quit_with_escape(run)
    assert "screenshot done" not in out and not list(workdir.glob("screenshot_*.bmp"))
    lines = out.splitlines()
    assert [line for line in lines if "buf2.frag.spv" in line] == ["Cannot open shader file shaders/spv/buf2.frag.spv"]
    assert lines.count("Could not load the shaders") == 1
    # The report: VK_INCOMPLETE, then the cause, errno 2 of the missing file.
    report = lines[lines.index("Could not load the shaders") + 1:][:2]
    assert "(VkResult 5)" in report[0], report
    assert report[1].startswith("vk_utils/") and "Resulting from this error: " in report[1], report
    assert "No such file or directory" in report[1], report


def patched_entry_name(data):
    assert data.count(b"main\0\0\0\0") >= 1
    return data.replace(b"main\0\0\0\0", b"mane\0\0\0\0")


def spv(name):
    return (shader_set("readout") / "shaders/spv" / name).read_bytes()


# file to break, its new content (None: a directory of that name), the reason printed
BAD_SHADERS = {
    "empty": ("main.frag.spv", lambda: b"", "the file is empty"),
    "size-not-a-multiple-of-4": ("buf3.frag.spv", lambda: spv("buf3.frag.spv")[:-2],
                                 "its size is not a multiple of 4 bytes"),
    "shorter-than-a-header": ("buf1.frag.spv", lambda: spv("buf1.frag.spv")[:12],
                              "it is too short to hold a SPIR-V header"),
    "bad-magic": ("buf1.frag.spv", lambda: b"\x04" + spv("buf1.frag.spv")[1:],
                  "it does not start with the SPIR-V magic number"),
    "byte-swapped": ("main.frag.spv", lambda: bytes(b for i in range(0, len(spv("main.frag.spv")), 4)
                                                    for b in reversed(spv("main.frag.spv")[i:i + 4])),
                     "it is SPIR-V in the other byte order"),
    "fragment-for-vertex": ("main.vert.spv", lambda: spv("main.frag.spv"),
                            'its entry point "main" is for another shader stage'),
    "vertex-for-fragment": ("buf2.frag.spv", lambda: spv("buf.vert.spv"),
                            'its entry point "main" is for another shader stage'),
    "no-main": ("buf.frag.spv", lambda: patched_entry_name(spv("buf.frag.spv")), 'it has no entry point "main"'),
    "garbage-after-header": ("main.frag.spv", lambda: spv("main.frag.spv")[:20] + b"\xff" * (len(spv("main.frag.spv")) - 20),
                             "it holds a malformed instruction (opcode 65535, 65535 words) at word 5"),
    "directory": ("main.frag.spv", None, "it is a directory, not a regular file"),
}


@pytest.mark.parametrize("name", list(BAD_SHADERS))
def test_a_bad_shader_file_is_refused_by_name(launch, tmp_path, name):
    file, content, reason = BAD_SHADERS[name]
    workdir = working_dir(tmp_path / "run", "readout", good_textures())
    path = workdir / "shaders/spv" / file
    path.unlink()
    if content is None:
        path.mkdir()
    else:
        path.write_bytes(content())
    run = launch(workdir=workdir)
    run.find_window()
    assert run.wait_output("Could not load the shaders")
    run.key("z", hold=1.0)
    out = quit_with_escape(run)
    assert "screenshot done" not in out
    naming = [line for line in out.splitlines() if file in line]
    assert naming == [f"Refusing shader file shaders/spv/{file}: {reason}"]
    assert out.count("Could not load the shaders") == 1


# --- resizes and the shader reload -------------------------------------------------
def test_twenty_resizes_stay_validation_clean(launch):
    sizes = [(640, 480), (1, 1), (1280, 720), (1, 200), (300, 300), (1920, 1080), (2, 2), (800, 1), (800, 600),
             (1279, 719), (64, 48), (1, 1), (1000, 700), (17, 913), (913, 17), (400, 400), (1, 1), (1366, 768),
             (8, 4), (1280, 720)]
    assert len(sizes) == 20
    run = launch(shaders="readout", sync_validation=True)
    run.find_window()
    for width, height in sizes:
        run.resize(width, height)
        if width > 1 and height > 1:
            shot = run.screenshot()
            assert (shot.width, shot.height) == (width, height)
        else:
            time.sleep(0.2)
    assert readout(shot, 0, 3) == 0x5A3C1E0F
    quit_with_escape(run)


def red(shot):
    return all(shot.pixel(x, y) == (255, 0, 0, 255) for x, y in [(0, 0), (shot.width - 1, shot.height - 1)])


@pytest.mark.parametrize("file", ["main.frag.spv", "buf.vert.spv"])
def test_reload_on_resize_stops_drawing_while_a_file_is_missing(launch, tmp_path, file):
    run = launch(workdir=working_dir(tmp_path / "run", "readout"), args=["--reload_shaders"])
    run.find_window()
    run.screenshot()
    (run.dir / "shaders/spv" / file).unlink()
    run.resize(800, 600)
    assert run.wait_output("Could not load the shaders")
    run.key("z", hold=1.0)
    out = quit_with_escape(run)
    assert out.count("screenshot done") == 1
    assert f"Cannot open shader file shaders/spv/{file}" in out


@pytest.mark.parametrize("file", ["main.frag.spv", "buf.vert.spv", "buf3.frag.spv"])
def test_reload_on_resize_resumes_drawing_once_the_file_is_back(launch, tmp_path, file):
    run = launch(workdir=working_dir(tmp_path / "run", "readout"), args=["--reload_shaders"])
    run.find_window()
    run.screenshot()
    path = run.dir / "shaders/spv" / file
    saved = path.read_bytes()
    path.unlink()
    run.resize(800, 600)
    assert run.wait_output("Could not load the shaders")
    path.write_bytes(saved)
    run.resize(1024, 768)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (1024, 768)
    assert readout(shot, 0, 3) == 0x5A3C1E0F
    out = quit_with_escape(run)
    assert out.count("Could not load the shaders") == 1


@pytest.mark.parametrize("reload", [True, False], ids=["reload", "no-reload"])
def test_resize_reads_the_shader_files_only_with_reload(launch, tmp_path, reload):
    """Deleting a file and replacing main.frag.spv with a red one shows only
    with --reload_shaders; without it the modules made at start stay."""
    run = launch(workdir=working_dir(tmp_path / "run", "readout"), args=["--reload_shaders"] if reload else [])
    run.find_window()
    assert not red(run.screenshot())
    (run.dir / "shaders/spv/buf1.frag.spv").unlink()
    run.resize(800, 600)
    if reload:
        assert run.wait_output("Could not load the shaders")
    else:
        shot = run.screenshot()
        assert (shot.width, shot.height) == (800, 600)
        assert readout(shot, 0, 3) == 0x5A3C1E0F
    shutil.copy(shader_set("readout") / "shaders/spv/buf1.frag.spv", run.dir / "shaders/spv/buf1.frag.spv")
    shutil.copy(shader_set("solid") / "shaders/spv/main.frag.spv", run.dir / "shaders/spv/main.frag.spv")
    run.resize(640, 480)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (640, 480)
    assert red(shot) == reload
    out = quit_with_escape(run)
    assert "Cannot open shader file" in out if reload else "shader file" not in out
    assert out.count("Could not load the shaders") == (1 if reload else 0)


@pytest.mark.parametrize("reload", [True, False], ids=["reload", "no-reload"])
def test_a_failed_start_draws_after_a_resize_with_the_file_restored(launch, tmp_path, reload):
    """A failed set-up releases the whole scene, so the rebuild after a resize
    makes all of it again and reads the shader files in either case."""
    workdir = working_dir(tmp_path / "run", "readout", good_textures())
    path = workdir / "shaders/spv/buf2.frag.spv"
    saved = path.read_bytes()
    path.unlink()
    run = launch(workdir=workdir, args=["--reload_shaders"] if reload else [])
    run.find_window()
    assert run.wait_output("Could not load the shaders")
    path.write_bytes(saved)
    run.resize(900, 500)
    shot = run.screenshot()
    assert (shot.width, shot.height) == (900, 500)
    for slot in SLOT_SIZES:
        check_good_slot(shot, slot)
    out = quit_with_escape(run)
    assert out.count("Could not load the shaders") == 1
    assert error_lines(out) == []
