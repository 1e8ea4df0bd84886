// The error band's text and pixels: what fits, how long lines wrap, what
// the band says when lines are left out, and that it paints light glyphs
// on its dark backing in the window's byte order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/overlay_text.h"

namespace {

TEST(OverlayText, GeometryFitsTheWindow)
{
    struct row {
        uint32_t width, height;
    };
    for (row r : {row{640, 360}, row{1920, 1080}, row{300, 200}, row{100, 30}}) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        overlay_geometry g = overlay_geometry_for(r.width, r.height);
        ASSERT_GT(g.scale, 0u);
        EXPECT_LE(g.columns * g.cell_width + 2 * g.padding, r.width);
        EXPECT_LE(overlay_band_height(g, g.rows), r.height);
        EXPECT_GT(overlay_band_height(g, g.rows + 1), r.height);
    }
    EXPECT_EQ(overlay_geometry_for(640, 360).columns, 52u);
    overlay_geometry none = overlay_geometry_for(4, 4);
    EXPECT_EQ(none.rows, 0u);
    EXPECT_TRUE(fit_overlay_lines({"shaders/main.frag:3: x"}, none.columns, none.rows).empty());
}

TEST(OverlayText, LinesWrapAndUnprintableCharactersShow)
{
    std::vector<std::string> lines = fit_overlay_lines({"abcdefghijklmnopqrst", "tab\there\x01\xff  "}, 12, 10);
    std::vector<std::string> expected = {"abcdefghijkl", "  mnopqrst", "tab here??"};
    EXPECT_EQ(lines, expected);
    // An empty message keeps its row.
    EXPECT_EQ(fit_overlay_lines({""}, 12, 10), std::vector<std::string>{""});
}

TEST(OverlayText, TooManyLinesSayHowManyMore)
{
    std::vector<std::string> messages;
    for (int i = 0; i < 30; ++i)
        messages.push_back("shaders/main.frag:" + std::to_string(i + 1) + ": error");
    std::vector<std::string> lines = fit_overlay_lines(messages, 80, 5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "shaders/main.frag:1: error");
    EXPECT_EQ(lines[3], "shaders/main.frag:4: error");
    EXPECT_EQ(lines[4], "... 26 more lines in the terminal");
    // All that fit are shown whole.
    EXPECT_EQ(fit_overlay_lines(messages, 80, 30).size(), 30u);
}

TEST(OverlayText, FontHasAGlyphForEveryPrintableCharacter)
{
    for (char c = 33; c < 127; ++c) {
        int set = 0;
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                set += overlay_font_pixel(c, x, y) ? 1 : 0;
        EXPECT_GT(set, 0) << c;
    }
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_FALSE(overlay_font_pixel(' ', x, y));
    EXPECT_FALSE(overlay_font_pixel('A', 5, 0));
    // A capital I: the bar down the middle, nothing at the sides of it.
    EXPECT_TRUE(overlay_font_pixel('I', 2, 3));
    EXPECT_FALSE(overlay_font_pixel('I', 0, 3));
}

TEST(OverlayText, PaintsInkOnTheBackingInTheImagesByteOrder)
{
    overlay_geometry g = overlay_geometry_for(640, 360);
    std::vector<std::string> lines = {"I", ""};
    uint32_t width = 64, height = overlay_band_height(g, 2);
    for (bool bgra : {false, true}) {
        SCOPED_TRACE(bgra);
        std::vector<uint8_t> band(static_cast<size_t>(width) * height * 4, 7);
        paint_overlay_band(band.data(), width, g, lines, bgra);
        auto at = [&](uint32_t x, uint32_t y) { return &band[4 * (static_cast<size_t>(y) * width + x)]; };
        // The backing, opaque and dark, at a corner.
        const uint8_t *corner = at(0, 0);
        EXPECT_LT(corner[0] + corner[1] + corner[2], 100);
        EXPECT_EQ(corner[3], 255);
        // Inside the bar of the I (font pixel 2, 3 of the first cell).
        const uint8_t *ink = at(g.padding + 2 * g.scale, g.padding + g.scale + 3 * g.scale);
        EXPECT_GT(ink[0] + ink[1] + ink[2], 500);
        // Red is the strongest colour of the ink: first in RGBA, third in BGRA.
        EXPECT_GT(ink[bgra ? 2 : 0], ink[bgra ? 0 : 2]);
        // Nothing of the band is left unpainted.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(at(x, y)[3], 255);
    }
}

}  // namespace
