"""Texture files the program must refuse without hanging, overflowing or
taking memory (tests/fixtures/textures), beside good kinds of PNG that must
arrive as before. A refused file that exists gets its reason on the line
after "Error in loading image ..."; its slot reads as transparent black and
drawing goes on, with the validation layer silent."""

import sys
from pathlib import Path

from harness import BUILD_DIR, peak_rss_kib, readout, readout_pixel, working_dir

SOURCE = Path(__file__).resolve().parents[1] / "fixtures" / "textures"
MADE = BUILD_DIR / "fixtures" / "textures"
sys.path.insert(0, str(SOURCE))
import make_textures  # noqa: E402  (the generator of the good fixtures: their pixel rules)

NOT_PNG = "is not a PNG file (no PNG signature)"


def run_with(launch, tmp_path, textures):
    workdir = working_dir(tmp_path / "run", "readout", {f"{slot}.png": path.read_bytes()
                                                       for slot, path in textures.items()})
    run = launch(workdir=workdir)
    run.find_window()
    shot = run.screenshot()
    rss = peak_rss_kib(run)
    status, out = run.quit_with_key("Escape")
    assert status == 0, out
    return shot, rss, out.splitlines()


def check_refused(lines, slot, reason):
    at = lines.index(f"Error in loading image textures/{slot}.png")
    assert lines[at + 1] == f"textures/{slot}.png {reason}", lines


def check_slot(shot, slot, first, last, size):
    assert readout_pixel(shot, slot - 1, 1) == first, f"slot {slot} first texel"
    assert readout_pixel(shot, slot + 3, 1) == last, f"slot {slot} last texel"
    assert readout(shot, slot - 1, 2) == size[0] | size[1] << 16, f"slot {slot} size"


def test_hostile_decoder_inputs_are_refused_before_decoding(launch, tmp_path):
    """The HDR that hangs stb_image 2.27, the PGM that overflows its heap,
    the JPEG that indexes past its Huffman table, and a zlib bomb that makes
    it take 1 GiB: each is refused, quickly and in little memory."""
    shot, rss, lines = run_with(launch, tmp_path, {
        1: SOURCE / "hostile_hdr_truncated_rle.png",
        2: SOURCE / "hostile_pgm_16bit.png",
        3: SOURCE / "hostile_jpeg_huffman_counts.png",
        4: MADE / "bad_zlib_bomb.png",
    })
    for slot in (1, 2, 3):
        check_refused(lines, slot, NOT_PNG)
    check_refused(lines, 4, "has image data that is damaged or inflates past the size its header declares")
    for slot in (1, 2, 3, 4):
        check_slot(shot, slot, (0, 0, 0, 0), (0, 0, 0, 0), (1, 1))
    # The old decoder peaked at 1 GiB on the bomb alone.
    assert rss < 512 * 1024, rss


def rgba(kind, depth, samples):
    """What the decoder makes of one pixel's samples: RGBA8."""
    eight = [s >> 8 for s in samples] if depth == 16 else [s * 255 // ((1 << depth) - 1) for s in samples]
    if kind == 0:
        return (eight[0], eight[0], eight[0], 255)
    if kind == 6:
        return tuple(eight)
    raise ValueError(kind)


def test_palette_indices_past_the_palette_are_refused_and_good_kinds_arrive_as_before(launch, tmp_path):
    shot, _, lines = run_with(launch, tmp_path, {
        1: MADE / "bad_palette_index.png",
        2: MADE / "good_type6_16bit_interlaced.png",
        3: MADE / "good_type0_4bit.png",
        4: MADE / "good_palette_8bit_trns_interlaced.png",
    })
    check_refused(lines, 1, "has a palette index past the entries of its PLTE chunk")
    check_slot(shot, 1, (0, 0, 0, 0), (0, 0, 0, 0), (1, 1))
    assert [line for line in lines if line.startswith("Error in loading")] == [
        "Error in loading image textures/1.png"]

    # The first texel uploaded is the file's bottom-left pixel, the last its top-right one.
    def sample_pixel(kind, depth, x, y):
        return rgba(kind, depth, [make_textures.sample(x, y, c, depth) for c in range(make_textures.CHANNELS[kind])])

    check_slot(shot, 2, sample_pixel(6, 16, 0, 10), sample_pixel(6, 16, 12, 0), (13, 11))
    check_slot(shot, 3, sample_pixel(0, 4, 0, 10), sample_pixel(0, 4, 12, 0), (13, 11))

    entries = 200
    palette = [((i * 53) % 256, (i * 97) % 256, (i * 31 + 7) % 256) for i in range(entries)]
    alpha = [(255 - i * 11) % 256 for i in range(entries // 2 + 1)]

    def palette_pixel(x, y):
        i = (x * 5 + y * 3) % entries
        return (*palette[i], alpha[i] if i < len(alpha) else 255)

    check_slot(shot, 4, palette_pixel(0, 8), palette_pixel(16, 0), (17, 9))
