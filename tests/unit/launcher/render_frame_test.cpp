// Which off-screen record each pass samples at binding 4.
#include <gtest/gtest.h>

#include "launcher/render_frame.h"

namespace {

TEST(Binding4, RecordPerPassElementAndPingPong)
{
    // Buffer m's output of this frame is record 2m + p, of the previous
    // frame 2m + 1 - p. Buffer pass n reads this frame's outputs of the
    // passes before it and the previous frame's of itself and those after.
    const struct {
        uint32_t pass;
        int32_t p;
        uint32_t records[4];
    } cases[] = {
        {0, 0, {1, 3, 5, 7}}, {1, 0, {0, 3, 5, 7}}, {2, 0, {0, 2, 5, 7}}, {3, 0, {0, 2, 4, 7}},
        {image_pass, 0, {0, 2, 4, 6}},
        {0, 1, {0, 2, 4, 6}}, {1, 1, {1, 2, 4, 6}}, {2, 1, {1, 3, 4, 6}}, {3, 1, {1, 3, 5, 6}},
        {image_pass, 1, {1, 3, 5, 7}},
    };
    for (const auto &c : cases) {
        for (uint32_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(testing::Message() << "pass " << c.pass << ", p " << c.p << ", element " << m);
            EXPECT_EQ(binding4_record(c.pass, m, c.p), c.records[m]);
        }
    }
}

TEST(Binding4, ABufferPassNeverSamplesTheRecordItDrawsInto)
{
    for (int32_t p = 0; p < 2; ++p)
        for (uint32_t n = 0; n < 4; ++n)
            for (uint32_t m = 0; m < 4; ++m)
                EXPECT_NE(binding4_record(n, m, p), 2 * n + static_cast<uint32_t>(p))
                    << "pass " << n << ", p " << p << ", element " << m;
}

}  // namespace
