"""The four file textures as the shaders see them, through probes/textures:
size, mip level count, texel order (row 0 is the file's bottom row), the
last mip level, and what a missing or unreadable file turns into. The PNG
files are made here."""

import pytest

from harness import png_bytes, working_dir

ZERO = (0, 0, 0, 0)


def solid(width, height, pixel):
    return [[pixel] * width for _ in range(height)]


def distinct(width, height):
    """Every pixel different, top row first: (x, y) -> a colour that names it."""
    return [[((16 * x + 1) % 256, (32 * y + 2) % 256, (100 + x + 7 * y) % 256, (255 - 3 * x - 11 * y) % 256)
             for x in range(width)] for y in range(height)]


def bottom_row_apart(width, height, bottom, rest):
    return solid(width, height - 1, rest) + solid(width, 1, bottom)


def rgba(rows, color_type):
    """What the file's pixels become when decoded to four components."""
    if color_type == 6:
        return rows
    if color_type == 2:
        return [[(*p, 255) for p in row] for row in rows]
    return [[(p, p, p, 255) for p in row] for row in rows]  # grey


class Texture:
    def __init__(self, rows, levels, color_type=6, last_level=None):
        self.rows = rows
        self.levels = levels  # mip levels: the bit length of the larger side
        self.color_type = color_type
        self.height = len(rows)
        self.width = len(rows[0])
        self.last_level = last_level  # the one colour of the last mip level, when known

    def file(self):
        return png_bytes(self.width, self.height, self.rows, color_type=self.color_type)

    def texels(self):
        """Row-major from texel row 0, which is the file's bottom row."""
        pixels = rgba(self.rows, self.color_type)
        return [p for row in reversed(pixels) for p in row]


BROKEN = b"this is no PNG file at all"

CASES = {
    "flip": {1: Texture(distinct(4, 3), 3), 3: Texture(distinct(1, 5), 3)},
    "mip-levels": {
        1: Texture(bottom_row_apart(1024, 512, (250, 10, 20, 255), (5, 6, 7, 8)), 11),
        2: Texture(solid(300, 200, (12, 34, 56, 78)), 9, last_level=(12, 34, 56, 78)),
        3: Texture(solid(1, 1, (201, 202, 203, 204)), 1, last_level=(201, 202, 203, 204)),
        4: Texture(distinct(7, 255), 8),
    },
    "tall-and-odd": {
        2: Texture(bottom_row_apart(3, 1024, (1, 2, 3, 4), (9, 9, 9, 9)), 11),
        4: Texture(solid(2, 1, (77, 66, 55, 44)), 2, last_level=(77, 66, 55, 44)),
    },
    "formats-and-failures": {
        2: BROKEN,
        3: Texture([[(10 * x, 20 * y, 30) for x in range(5)] for y in range(7)], 3, color_type=2),
        4: Texture([[x * 40 + y for x in range(3)] for y in range(2)], 2, color_type=0),
    },
}


@pytest.mark.parametrize("case", list(CASES))
def test_textures_as_the_shaders_see_them(launch, tmp_path, case):
    slots = CASES[case]
    files = {f"{slot}.png": (t if isinstance(t, bytes) else t.file()) for slot, t in slots.items()}
    run = launch(workdir=working_dir(tmp_path, "textures", files))
    run.find_window()
    shot = run.screenshot()
    for slot in (1, 2, 3, 4):
        i = slot - 1
        texture = slots.get(slot)
        size = (shot.word(4 * i, 0), shot.word(4 * i + 1, 0))
        levels = shot.word(4 * i + 2, 0)
        if not isinstance(texture, Texture):
            # Missing or unreadable: a 1 x 1 texture that reads (0, 0, 0, 0).
            assert (size, levels) == ((1, 1), 1), f"slot {slot}"
            assert shot.pixel(4 * i + 3, 0) == ZERO
            assert shot.pixel(16 + i, 0) == ZERO
            assert shot.pixel(0, 1 + i) == ZERO
            continue
        assert size == (texture.width, texture.height), f"slot {slot}"
        assert levels == texture.levels, f"slot {slot}"
        texels = texture.texels()[:shot.width]
        seen = [shot.pixel(x, 1 + i) for x in range(len(texels))]
        assert seen == texels, f"slot {slot}: texel order"
        assert shot.pixel(4 * i + 3, 0) == texels[0]
        if texture.last_level is not None:
            assert shot.pixel(16 + i, 0) == texture.last_level, f"slot {slot}: last mip level"
    out = run.output()
    for slot in (1, 2, 3, 4):
        failed = f"Error in loading image textures/{slot}.png" in out
        assert failed == (not isinstance(slots.get(slot), Texture)), f"slot {slot}"
    status, _ = run.quit_with_key("Escape")
    assert status == 0
