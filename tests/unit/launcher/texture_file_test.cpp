// Texture files: the PNG check before decoding, the fixtures of
// tests/fixtures/textures, and the decoded pixels of every good kind of PNG
// against the decoder the program used before (Debian's libstb, all formats).
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>  // the reference: Debian's libstb

#include "launcher/png_check.h"
#include "launcher/texture_file.h"

namespace {

using bytes = std::vector<uint8_t>;
constexpr uint32_t no_limit = 1u << 30;

bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> fixtures(const char *prefix)
{
    std::vector<std::string> names;
    DIR *dir = opendir(FIXTURE_DIR "/textures");
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir))
        if (strncmp(entry->d_name, prefix, strlen(prefix)) == 0)
            names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// --- hand-built PNGs ------------------------------------------------------------
void put32(bytes &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t crc(const uint8_t *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void chunk(bytes &out, const char *type, const bytes &data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks: no compressor needed.
bytes zlib_stored(const bytes &raw)
{
    bytes z = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    return z;
}

bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0)
{
    bytes d;
    put32(d, w);
    put32(d, h);
    d.insert(d.end(), {depth, type, 0, 0, interlace});
    return d;
}

struct png_parts {
    bytes header = ihdr(2, 2, 8, 6);
    bytes raw = bytes(2 * (1 + 8), 0);  // two rows of filter 0 and two RGBA pixels
    std::vector<std::pair<const char *, bytes>> before_data;
    std::vector<std::pair<const char *, bytes>> after_data;
    bool end = true;
};

bytes build(const png_parts &p)
{
    bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(out, "IHDR", p.header);
    for (const auto &c : p.before_data)
        chunk(out, c.first, c.second);
    chunk(out, "IDAT", zlib_stored(p.raw));
    for (const auto &c : p.after_data)
        chunk(out, c.first, c.second);
    if (p.end)
        chunk(out, "IEND", {});
    return out;
}

const char *problem_of(const bytes &png, uint32_t max_dimension = no_limit, uint64_t max_pixels = 1ull << 26)
{
    png_header header = {};
    return png_problem(png.data(), png.size(), max_dimension, max_pixels, &header);
}

TEST(PngCheck, HandBuiltFiles)
{
    png_parts good;
    png_parts palette;  // 2-bit, 3 entries, indices 0..2 in a 4x1 row
    palette.header = ihdr(4, 1, 2, 3);
    palette.before_data = {{"PLTE", bytes(9, 7)}};
    palette.raw = {0, 0x24};  // 00 10 01 00: indices 0, 2, 1, 0
    png_parts index_past = palette;
    index_past.raw = {0, 0x2C};  // 00 10 11 00: index 3 with 3 entries
    png_parts index_past_filtered = palette;
    index_past_filtered.raw = {1, 0x2C};  // Sub filter of a 1-byte row: unchanged, still index 3
    png_parts padding_bits = palette;
    padding_bits.header = ihdr(3, 1, 2, 3);
    padding_bits.raw = {0, 0x27};  // indices 0, 2, 1 and padding bits 11: not an index
    png_parts no_palette = palette;
    no_palette.before_data = {};
    png_parts long_palette = palette;
    long_palette.before_data = {{"PLTE", bytes(15, 7)}};  // 5 entries for a 2-bit image
    png_parts palette_after_data = palette;
    palette_after_data.before_data = {};
    palette_after_data.after_data = {{"PLTE", bytes(9, 7)}};
    png_parts split = good;
    split.after_data = {{"tEXt", {'a', 0, 'b'}}, {"IDAT", zlib_stored({})}};
    png_parts no_end = good;
    no_end.end = false;
    png_parts cgbi = good;
    cgbi.before_data = {{"CgBI", {0, 0, 0, 0}}};
    png_parts critical = good;
    critical.before_data = {{"ABCD", {}}};
    png_parts ancillary = good;
    ancillary.before_data = {{"abCD", {1, 2}}};
    png_parts too_little = good;
    too_little.raw.pop_back();
    png_parts too_much = good;
    too_much.raw.push_back(0);
    png_parts bad_filter = good;
    bad_filter.raw[9] = 5;
    png_parts zero_width = good;
    zero_width.header = ihdr(0, 2, 8, 6);
    png_parts bad_depth = good;
    bad_depth.header = ihdr(2, 2, 4, 6);
    png_parts bad_method = good;
    bad_method.header[10] = 1;
    png_parts bad_interlace = good;
    bad_interlace.header[12] = 2;
    png_parts huge = good;
    huge.header = ihdr(100000, 100000, 8, 6);
    png_parts beyond_png = good;
    beyond_png.header = ihdr(0x80000000u, 1, 8, 6);
    png_parts interlaced = good;  // 2x2 Adam7: passes 1, 6 and 7 hold pixels
    interlaced.header = ihdr(2, 2, 8, 6, 1);
    interlaced.raw = bytes((1 + 4) + (1 + 4) + (1 + 8), 0);

    bytes bad_crc = build(good);
    bad_crc[bad_crc.size() - 20] ^= 1;  // a byte of the image data
    bytes long_chunk = build(good);
    long_chunk[33 + 3] = 0xF0;  // the IDAT length, past the end of the file
    bytes no_signature = build(good);
    no_signature[1] = 'Q';
    bytes header_only = build(good);
    header_only.resize(8 + 25);

    const struct {
        const char *name;
        bytes png;
        const char *expected;  // nullptr: accepted
    } cases[] = {
        {"good RGBA", build(good), nullptr},
        {"good palette", build(palette), nullptr},
        {"padding bits are no index", build(padding_bits), nullptr},
        {"an ancillary chunk of no known kind", build(ancillary), nullptr},
        {"interlaced", build(interlaced), nullptr},
        {"palette index past the entries", build(index_past), "has a palette index past the entries"},
        {"palette index past the entries, Sub filter", build(index_past_filtered), "has a palette index past"},
        {"no signature", no_signature, "is not a PNG file (no PNG signature)"},
        {"header only", header_only, "ends before its IEND chunk"},
        {"a damaged CRC", bad_crc, "CRC does not match"},
        {"a chunk longer than the file", long_chunk, "claims more bytes than the file holds"},
        {"no IEND", build(no_end), "ends before its IEND chunk"},
        {"palette type without PLTE", build(no_palette), "no PLTE chunk"},
        {"more entries than the depth indexes", build(long_palette), "more palette entries than its bit depth"},
        {"PLTE after the image data", build(palette_after_data), "PLTE chunk out of place"},
        {"image data split by another chunk", build(split), "split by other chunks"},
        {"Apple CgBI", build(cgbi), "CgBI"},
        {"an unknown critical chunk", build(critical), "critical chunk"},
        {"too little image data", build(too_little), "less image data"},
        {"a byte more than declared", build(too_much), "inflates past the size its header declares"},
        {"an unknown row filter", build(bad_filter), "unknown filter type"},
        {"no pixels", build(zero_width), "has no pixels"},
        {"a depth the colour type lacks", build(bad_depth), "colour type and bit depth"},
        {"another compression method", build(bad_method), "compression, filter or interlace method"},
        {"another interlace method", build(bad_interlace), "compression, filter or interlace method"},
        {"100000 x 100000", build(huge), "has too many pixels"},
        {"wider than PNG allows", build(beyond_png), "beyond what PNG allows"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *problem = problem_of(c.png);
        if (c.expected == nullptr)
            EXPECT_EQ(problem, nullptr) << problem;
        else
            EXPECT_NE(problem != nullptr ? strstr(problem, c.expected) : nullptr, nullptr)
                << (problem ? problem : "accepted");
    }
    EXPECT_STREQ(problem_of(build(good), 1), "is larger than the device allows");
    EXPECT_STREQ(problem_of(build(good), no_limit, 3), "has too many pixels");
}

TEST(PngCheck, RawSizeCountsEveryPassRowAndFilterByte)
{
    png_header h = {13, 11, 4, 0, 0, 0};
    EXPECT_EQ(png_raw_size(&h), 11u * (1 + 7));  // 13 samples of 4 bits: 7 bytes a row
    h.interlace = 1;
    // Adam7 passes of 13x11: 2x2, 2x2, 4x1, 3x3, 7x3, 6x6, 13x5 pixels; rows of 1, 1, 2, 2, 4, 3, 7 bytes.
    uint64_t rows = 2 * (1 + 1) + 2 * (1 + 1) + 1 * (1 + 2) + 3 * (1 + 2) + 3 * (1 + 4) + 6 * (1 + 3) + 5 * (1 + 7);
    EXPECT_EQ(png_raw_size(&h), rows);
    h = {1, 1, 16, 6, 1, 0};
    EXPECT_EQ(png_raw_size(&h), 1u + 8);  // only the first pass holds a pixel
    h.bit_depth = 3;
    EXPECT_EQ(png_raw_size(&h), 0u);
}

// --- the fixtures, through the loader the program uses ----------------------------
texture_refusal load(const std::string &path, texture_pixels *out)
{
    return load_texture_file(path.c_str(), 16384, out);
}

TEST(TextureFile, GoodFixturesDecodeByteForByteAsBefore)
{
    const std::vector<std::string> names = fixtures("good_");
    ASSERT_GE(names.size(), 40u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string path = FIXTURE_DIR "/textures/" + name;
        texture_pixels ours = {};
        texture_refusal refusal = load(path, &ours);
        ASSERT_EQ(refusal.problem, nullptr) << refusal.problem;

        stbi_set_flip_vertically_on_load(1);
        int width = 0, height = 0, components = 0;
        stbi_uc *before = stbi_load(path.c_str(), &width, &height, &components, 4);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(ours.width, static_cast<uint32_t>(width));
        EXPECT_EQ(ours.height, static_cast<uint32_t>(height));
        EXPECT_EQ(memcmp(ours.pixels, before, static_cast<size_t>(width) * height * 4), 0);
        stbi_image_free(before);
        free_texture_pixels(&ours);
    }
}

TEST(TextureFile, HostileFixturesAreRefusedWithTheirReason)
{
    const struct {
        const char *file;
        const char *dir;
        const char *reason;
    } cases[] = {
        {"hostile_hdr_truncated_rle.png", FIXTURE_SOURCE_DIR "/textures/", "is not a PNG file (no PNG signature)"},
        {"hostile_pgm_16bit.png", FIXTURE_SOURCE_DIR "/textures/", "is not a PNG file (no PNG signature)"},
        {"hostile_jpeg_huffman_counts.png", FIXTURE_SOURCE_DIR "/textures/", "is not a PNG file (no PNG signature)"},
        {"bad_zlib_bomb.png", FIXTURE_DIR "/textures/",
         "has image data that is damaged or inflates past the size its header declares"},
        {"bad_palette_index.png", FIXTURE_DIR "/textures/",
         "has a palette index past the entries of its PLTE chunk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        texture_pixels out = {};
        texture_refusal refusal = load(std::string(c.dir) + c.file, &out);
        EXPECT_STREQ(refusal.problem, c.reason);
        EXPECT_FALSE(refusal.missing);
        EXPECT_EQ(out.pixels, nullptr);
    }
}

TEST(TextureFile, FilesThatAreNoRegularFiles)
{
    char dir_template[] = "/tmp/texture-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    texture_pixels out = {};
    EXPECT_TRUE(load(dir + "/none.png", &out).missing);
    EXPECT_STREQ(load(dir, &out).problem, "is not a regular file");
    std::string fifo = dir + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_STREQ(load(fifo, &out).problem, "is not a regular file");  // and no wait for a writer
    std::string empty = dir + "/empty.png";
    std::ofstream(empty).close();
    EXPECT_STREQ(load(empty, &out).problem, "is empty");
    unlink(fifo.c_str());
    unlink(empty.c_str());
    rmdir(dir.c_str());
}

// Every byte of a good interlaced palette file changed in turn, and every
// length: no crash, no read outside the file (the sanitizer build runs this).
TEST(TextureFile, EveryByteChangedAndEveryLength)
{
    const bytes good = read_file(FIXTURE_DIR "/textures/good_palette_4bit_trns_interlaced.png");
    ASSERT_FALSE(good.empty());
    png_header header = {};
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_NE(png_problem(good.data(), length, no_limit, 1ull << 26, &header), nullptr) << length;
    for (size_t i = 0; i < good.size(); ++i)
        for (uint8_t value : {0x00, 0xFF, 0x80}) {
            bytes changed = good;
            changed[i] = value;
            png_problem(changed.data(), changed.size(), no_limit, 1ull << 26, &header);
        }
}

}  // namespace
