// The figures of "--stats": percentiles from the histogram, the line a
// second and the summary.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher/frame_stats.h"

namespace {

std::string printed(void (*print)(FILE *, void *), void *context)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    print(stream, context);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST(FrameStats, QuantilesAreWithinOnePercent)
{
    auto histogram = std::make_unique<stats_histogram>();
    *histogram = {};
    EXPECT_EQ(histogram_quantile(histogram.get(), 0.5), 0.0);
    // 1 to 1000 ms in 1 ms steps: median 500, 95th percentile 950.
    for (int ms = 1000; ms >= 1; --ms)
        histogram_add(histogram.get(), ms);
    EXPECT_NEAR(histogram_quantile(histogram.get(), 0.5), 500.0, 5.0);
    EXPECT_NEAR(histogram_quantile(histogram.get(), 0.95), 950.0, 9.5);
    EXPECT_NEAR(histogram_quantile(histogram.get(), 1.0), 1000.0, 10.0);
    EXPECT_NEAR(histogram_quantile(histogram.get(), 0.0), 1.0, 0.01);
}

TEST(FrameStats, OutOfRangeValuesLandInTheEndBins)
{
    auto histogram = std::make_unique<stats_histogram>();
    *histogram = {};
    for (double ms : {0.0, -3.0, static_cast<double>(NAN), 1e-9})
        histogram_add(histogram.get(), ms);
    EXPECT_EQ(histogram->bins[0], 4u);
    histogram_add(histogram.get(), 1e12);
    histogram_add(histogram.get(), static_cast<double>(INFINITY));
    EXPECT_EQ(histogram->bins[stats_bin_count - 1], 2u);
    EXPECT_EQ(histogram->count, 6u);
}

struct stats_case {
    frame_stats *stats;
    double now_ms;
};

TEST(FrameStats, ALineOnceASecondWithTheWindowsAverages)
{
    auto stats = std::make_unique<frame_stats>();
    stats_start(stats.get(), true, 5000.0);
    frame_sample sample = {};
    sample.cpu_ms = 20.0;
    sample.has_gpu = true;
    for (uint32_t p = 0; p < stats_pass_count; ++p)
        sample.pass_ms[p] = 1.0 + p;
    sample.gpu_frame_ms = 16.0;
    for (int i = 0; i < 49; ++i)
        stats_add(stats.get(), &sample);
    sample.has_gpu = false;  // one frame whose timestamps are still out
    stats_add(stats.get(), &sample);

    stats_case early = {stats.get(), 5999.0};
    auto tick = [](FILE *out, void *context) {
        stats_case *c = static_cast<stats_case *>(context);
        stats_tick(c->stats, c->now_ms, out);
    };
    EXPECT_EQ(printed(tick, &early), "");
    stats_case due = {stats.get(), 6000.0};
    EXPECT_EQ(printed(tick, &due), "stats: 50.0 fps, CPU 20.000 ms/frame, GPU BUF0 1.000 ms, BUF1 2.000 ms, "
                                   "BUF2 3.000 ms, BUF3 4.000 ms, image 5.000 ms\n");
    // The next window starts empty.
    stats_case next = {stats.get(), 7000.0};
    EXPECT_EQ(printed(tick, &next), "stats: 0.0 fps, CPU 0.000 ms/frame\n");
}

TEST(FrameStats, SummaryWithAndWithoutTimestamps)
{
    auto stats = std::make_unique<frame_stats>();
    stats_start(stats.get(), true, 0.0);
    frame_sample sample = {};
    sample.cpu_ms = 10.0;
    sample.has_gpu = true;
    for (uint32_t p = 0; p < stats_pass_count; ++p)
        sample.pass_ms[p] = 1.0;
    sample.gpu_frame_ms = 5.0;
    stats_add(stats.get(), &sample);
    auto summary = [](FILE *out, void *context) { stats_print_summary(static_cast<frame_stats *>(context), out); };
    std::string text = printed(summary, stats.get());
    EXPECT_EQ(text.rfind("stats summary over 1 frames, in ms:     median        p95\n", 0), 0u) << text;
    for (const char *name : {"  BUF0 ", "  BUF3 ", "  image ", "  frame GPU ", "  frame CPU "})
        EXPECT_NE(text.find(name), std::string::npos) << name;

    stats_start(stats.get(), false, 0.0);
    sample.has_gpu = false;
    stats_add(stats.get(), &sample);
    text = printed(summary, stats.get());
    EXPECT_NE(text.find("(the queue has no timestamps: CPU figures only)"), std::string::npos);
    EXPECT_EQ(text.find("BUF0"), std::string::npos);
    EXPECT_EQ(text.find("GPU"), std::string::npos);
    EXPECT_NE(text.find("  frame CPU      10.0"), std::string::npos) << text;
}

}  // namespace
