// The swapchain's pure choices: image count, surface format, present mode
// and extent, against surface data that a real driver rarely reports.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "vk_utils/vk_swapchain.h"

namespace {

// Feeds hand-filled surface data to the swapchain's choice functions and compares each answer with
// an expected one, so no window, surface or device is needed. Most tests walk a local table: a row
// is turned into the Vulkan structures or arrays that the function takes, and SCOPED_TRACE names
// the row when a check fails. Rows share nothing but the constants between the tests, so they can
// be added or reordered freely. A requested present mode takes two steps: the plain number first
// becomes an enum value, and that value is then looked for among the reported modes.
TEST(SwapchainChoice, ImageCount)
{
    // The expected counts follow min_count + held - 1, cut to max_count unless that is 0. With
    // minimum 2 and 3 held this gives 4, which stays 4 without a limit but becomes 3 under a
    // maximum of 3. Minimum 4 with 2 held gives 5, cut to 4.
    const struct {
        uint32_t min_count, max_count, held;
        uint32_t expected;
    } cases[] = {
        {2, 0, 1, 2},  // no upper limit
        {3, 3, 1, 3},
        {2, 8, 1, 2},
        {1, 1, 1, 1},
        {2, 0, 3, 4},  // more held images ask for more
        {2, 3, 3, 3},  // capped at the maximum
        {4, 4, 2, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.min_count << " max " << c.max_count << " held " << c.held);
        // Zeroed for each row, so nothing carries over and only the two limits set below differ
        // from 0.
        VkSurfaceCapabilitiesKHR caps = {};
        caps.minImageCount = c.min_count;
        caps.maxImageCount = c.max_count;
        EXPECT_EQ(vk_choose_image_count(&caps, c.held), c.expected);
    }
}

constexpr VkColorSpaceKHR srgb_nonlinear = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
// A second colour space tells apart entries that share a format, which shows which of them was
// picked.
constexpr VkColorSpaceKHR other_space = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;

TEST(SwapchainChoice, SurfaceFormat)
{
    // The rows fix a ranking: the last B8G8R8A8_UNORM entry, else the last B8G8R8A8_SRGB entry,
    // else the first entry as it stands. The replacement of UNDEFINED applies only to a list of
    // exactly one entry. In the last row UNDEFINED comes first, yet the later sRGB entry is taken
    // with its own colour space.
    const struct {
        const char *name;
        std::vector<VkSurfaceFormatKHR> formats;
        VkSurfaceFormatKHR expected;
    } cases[] = {
        {"B8G8R8A8_UNORM wins over sRGB",
         {{VK_FORMAT_R8G8B8A8_UNORM, srgb_nonlinear},
          {VK_FORMAT_B8G8R8A8_SRGB, srgb_nonlinear},
          {VK_FORMAT_B8G8R8A8_UNORM, srgb_nonlinear}},
         {VK_FORMAT_B8G8R8A8_UNORM, srgb_nonlinear}},
        {"B8G8R8A8_SRGB without UNORM",
         {{VK_FORMAT_B8G8R8A8_SRGB, srgb_nonlinear}, {VK_FORMAT_R8G8B8A8_UNORM, srgb_nonlinear}},
         {VK_FORMAT_B8G8R8A8_SRGB, srgb_nonlinear}},
        {"only other formats keep the first",
         {{VK_FORMAT_R8G8B8A8_UNORM, other_space}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb_nonlinear}},
         {VK_FORMAT_R8G8B8A8_UNORM, other_space}},
        {"the last matching entry, colour space included",
         {{VK_FORMAT_B8G8R8A8_UNORM, srgb_nonlinear},
          {VK_FORMAT_R8G8B8A8_SRGB, srgb_nonlinear},
          {VK_FORMAT_B8G8R8A8_UNORM, other_space}},
         {VK_FORMAT_B8G8R8A8_UNORM, other_space}},
        {"the last sRGB entry",
         {{VK_FORMAT_B8G8R8A8_SRGB, other_space}, {VK_FORMAT_B8G8R8A8_SRGB, srgb_nonlinear}},
         {VK_FORMAT_B8G8R8A8_SRGB, srgb_nonlinear}},
        {"a single UNDEFINED becomes R8G8B8_UNORM with its colour space",
         {{VK_FORMAT_UNDEFINED, other_space}},
         {VK_FORMAT_R8G8B8_UNORM, other_space}},
        {"a single other format is kept", {{VK_FORMAT_R8G8B8A8_SRGB, srgb_nonlinear}},
         {VK_FORMAT_R8G8B8A8_SRGB, srgb_nonlinear}},
        {"UNDEFINED among others is not replaced",
         {{VK_FORMAT_UNDEFINED, srgb_nonlinear}, {VK_FORMAT_R8G8B8A8_UNORM, srgb_nonlinear}},
         {VK_FORMAT_UNDEFINED, srgb_nonlinear}},
        {"UNDEFINED first, B8G8R8A8_SRGB later",
         {{VK_FORMAT_UNDEFINED, srgb_nonlinear}, {VK_FORMAT_B8G8R8A8_SRGB, other_space}},
         {VK_FORMAT_B8G8R8A8_SRGB, other_space}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VkSurfaceFormatKHR chosen = vk_choose_surface_format(c.formats.data(), static_cast<uint32_t>(c.formats.size()));
        // VkSurfaceFormatKHR is a C structure without operator==, so its two fields are compared
        // one by one.
        EXPECT_EQ(chosen.format, c.expected.format);
        EXPECT_EQ(chosen.colorSpace, c.expected.colorSpace);
    }
    EXPECT_EQ(VK_FORMAT_R8G8B8_UNORM, 23);  // the three-channel format, not R8G8B8A8_UNORM
}

TEST(SwapchainChoice, SurfaceFormatSeesAllOf183Entries)
{
    // The filler is neither of the preferred formats, so it could be returned only as the fallback
    // to the first entry.
    std::vector<VkSurfaceFormatKHR> formats(vk_max_surface_formats, {VK_FORMAT_R16G16B16A16_SFLOAT, srgb_nonlinear});
    // The sole preferred entry sits at the very end. A scan that stopped one short would return
    // the filler with srgb_nonlinear, and both checks would fail.
    formats.back() = {VK_FORMAT_B8G8R8A8_UNORM, other_space};
    VkSurfaceFormatKHR chosen = vk_choose_surface_format(formats.data(), vk_max_surface_formats);
    EXPECT_EQ(chosen.format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(chosen.colorSpace, other_space);
}

// These are constexpr because they initialise int32_t fields inside braces, where an enum value
// that is not constant can be rejected as narrowing.
constexpr VkPresentModeKHR immediate = VK_PRESENT_MODE_IMMEDIATE_KHR;
constexpr VkPresentModeKHR mailbox = VK_PRESENT_MODE_MAILBOX_KHR;
constexpr VkPresentModeKHR fifo = VK_PRESENT_MODE_FIFO_KHR;
constexpr VkPresentModeKHR relaxed = VK_PRESENT_MODE_FIFO_RELAXED_KHR;

TEST(SwapchainChoice, PresentMode)
{
    // The requested mode wins if it is offered. Otherwise the order is FIFO, mailbox, immediate,
    // and if none of these is offered the request itself comes back. Asking for relaxed with
    // {mailbox, immediate} therefore gives mailbox, while 9 with only {relaxed} stays what 9 was
    // converted to.
    const struct {
        const char *name;
        // A plain number rather than the enum, so that rows can hold requests such as 9, -1 or
        // INT32_MIN that name no mode.
        int32_t requested;
        // For the empty list the count is 0 and data() may be null, so the function must not read
        // through the pointer in that row.
        std::vector<VkPresentModeKHR> modes;
        int32_t expected;
    } cases[] = {
        {"mailbox not offered falls back to FIFO", mailbox, {fifo, immediate}, fifo},
        {"FIFO relaxed stays when offered", relaxed, {fifo, relaxed}, relaxed},
        {"immediate stays when offered", immediate, {immediate, fifo}, immediate},
        {"mailbox stays when offered", mailbox, {immediate, mailbox, fifo}, mailbox},
        {"unknown mode falls back to FIFO", 9, {immediate, mailbox, fifo}, fifo},
        {"without FIFO, mailbox", 9, {immediate, mailbox}, mailbox},
        {"without FIFO and mailbox, immediate", 9, {relaxed, immediate}, immediate},
        {"FIFO relaxed is never a fallback", 9, {relaxed}, 9},
        {"relaxed requested, not offered", relaxed, {mailbox, immediate}, mailbox},
        {"nothing reported leaves the request", fifo, {}, fifo},
        {"a negative request falls back", -1, {fifo}, fifo},
        {"the int32 extremes fall back", INT32_MIN, {immediate, fifo}, fifo},
        {"the int32 extremes fall back", INT32_MAX, {immediate, mailbox}, mailbox},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected number goes through the same conversion as the request. An expected 9 thus
        // means VK_PRESENT_MODE_MAX_ENUM_KHR, not an enum holding 9.
        EXPECT_EQ(vk_choose_present_mode(vk_present_mode_from_request(c.requested), c.modes.data(),
                                         static_cast<uint32_t>(c.modes.size())),
                  vk_present_mode_from_request(c.expected));
    }
}

// Only 0 to 3 are taken as modes; every other number becomes one value that
// no surface reports, never an enum value outside the type.
TEST(SwapchainChoice, PresentModeFromTheRequestedNumber)
{
    EXPECT_EQ(vk_present_mode_from_request(0), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(vk_present_mode_from_request(1), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(vk_present_mode_from_request(2), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(vk_present_mode_from_request(3), VK_PRESENT_MODE_FIFO_RELAXED_KHR);
    // -1 and 4 lie directly on either side of the accepted range, so an off-by-one in either bound
    // shows here. INT32_MAX has the same numeric value as VK_PRESENT_MODE_MAX_ENUM_KHR.
    for (int32_t other : {-1, 4, 9, 1000111000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(vk_present_mode_from_request(other), VK_PRESENT_MODE_MAX_ENUM_KHR) << other;
}

// Vulkan reports this value in both fields of currentExtent when the surface takes its size from
// the swapchain.
constexpr uint32_t from_swapchain = 0xFFFFFFFFu;

TEST(SwapchainChoice, Extent)
{
    const struct {
        const char *name;
        // A real current extent takes precedence over the window's size: 1280x720 is expected even
        // though the window says 800x600. Only from_swapchain brings the window's size into play,
        // clamped between min_extent and max_extent.
        VkExtent2D current, min_extent, max_extent;
        bool limit_known;
        // The largest image the format allows, which lowers the upper bound further: a 20000 wide
        // window on a surface allowing 32768 still ends at 16384.
        VkExtent2D limit;
        // Signed as a window reports them, but compared as unsigned: -5 becomes 4294967291 and is
        // cut to the maximum of 4096, not raised to the minimum of 1.
        int32_t window_width, window_height;
        VkExtent2D expected;
        // too_large concerns a current extent that cannot be used as it is, or whose limit is
        // unknown. It stays false when an oversized window is merely clamped on a surface sized by
        // the swapchain.
        bool window_takes_extent, too_large;
        // Set when the surface's minimum exceeds the limit in at least one dimension. With minimum
        // 20000 and limit 16384 the expected width is 16384, below what the surface accepts, and
        // window_takes_extent is false as well.
        bool none_fits;
    } cases[] = {
        {"surface sized by the swapchain clamps the window's size", {from_swapchain, from_swapchain}, {1, 1},
         {4096, 4096}, true, {16384, 16384}, 5000, 100, {4096, 100}, false, false, false},
        {"clamped up to the minimum", {from_swapchain, from_swapchain}, {64, 32}, {4096, 4096}, true,
         {16384, 16384}, 10, 10, {64, 32}, false, false, false},
        {"a minimized window gives an empty extent", {from_swapchain, from_swapchain}, {0, 0}, {4096, 4096}, true,
         {16384, 16384}, 0, 0, {0, 0}, false, false, false},
        {"negative sizes compare unsigned", {from_swapchain, from_swapchain}, {1, 1}, {4096, 4096}, true,
         {16384, 16384}, -5, 100, {4096, 100}, false, false, false},
        {"the current extent when the format allows it", {1280, 720}, {1, 1}, {4096, 4096}, true, {16384, 16384},
         800, 600, {1280, 720}, true, false, false},
        {"the limit equal to the current extent", {1280, 720}, {1, 1}, {4096, 4096}, true, {1280, 720}, 1280, 720,
         {1280, 720}, true, false, false},
        {"a current extent beyond the limit is clamped", {20000, 720}, {1, 1}, {20000, 20000}, true,
         {16384, 16384}, 20000, 720, {16384, 720}, true, true, false},
        {"too high as well as too wide", {20000, 30000}, {1, 1}, {30000, 30000}, true, {16384, 8192}, 1, 1,
         {16384, 8192}, true, true, false},
        {"an unknown limit is treated as too large", {1280, 720}, {1, 1}, {4096, 4096}, false, {4096, 4096}, 1280,
         720, {1280, 720}, true, true, false},
        {"an empty current extent", {0, 0}, {0, 0}, {4096, 4096}, true, {16384, 16384}, 1280, 720, {0, 0}, true,
         false, false},
        {"a surface sized by the swapchain is clamped to the format's limit too", {from_swapchain, from_swapchain},
         {1, 1}, {32768, 32768}, true, {16384, 16384}, 20000, 600, {16384, 600}, false, false, false},
        {"a current extent beyond the surface's maximum is clamped to it", {5000, 100}, {1, 1}, {4096, 4096}, true,
         {16384, 16384}, 5000, 100, {4096, 100}, true, true, false},
        {"the window's size as both bounds, beyond the limit: nothing fits", {20000, 600}, {20000, 600},
         {20000, 600}, true, {16384, 16384}, 20000, 600, {16384, 600}, false, true, true},
        {"a minimum beyond the limit in height only", {800, 20000}, {800, 20000}, {800, 20000}, true,
         {16384, 16384}, 800, 20000, {800, 16384}, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the three extents are filled in; all other capabilities stay 0.
        VkSurfaceCapabilitiesKHR caps = {};
        caps.currentExtent = c.current;
        caps.minImageExtent = c.min_extent;
        caps.maxImageExtent = c.max_extent;
        vk_extent_choice choice = vk_choose_extent(&caps, c.limit_known, c.limit, c.window_width, c.window_height);
        EXPECT_EQ(choice.extent.width, c.expected.width);
        EXPECT_EQ(choice.extent.height, c.expected.height);
        EXPECT_EQ(choice.window_takes_extent, c.window_takes_extent);
        EXPECT_EQ(choice.too_large, c.too_large);
        EXPECT_EQ(choice.none_fits, c.none_fits);
    }
}

}  // namespace
