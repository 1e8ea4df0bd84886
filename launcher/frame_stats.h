// "--stats": frame rate, CPU frame time and the GPU time of each pass, once
// a second and as a summary (median and 95th percentile) at exit.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

constexpr uint32_t stats_pass_count = 5;  // BUF0 to BUF3, then the image pass
constexpr const char *stats_pass_names[stats_pass_count] = {"BUF0", "BUF1", "BUF2", "BUF3", "image"};

// A run's worth of one figure in logarithmic bins 1 % wide, from 0.1 µs to
// 100 s: a summary of any number of frames in fixed memory, each percentile
// within 1 % of the exact one.
constexpr double stats_bin_low_ms = 1e-4;
constexpr double stats_bin_ratio = 1.01;
constexpr uint32_t stats_bin_count = 2084;  // 1e-4 * 1.01^2084 > 1e5

struct stats_histogram {
    std::array<uint32_t, stats_bin_count> bins;
    uint64_t count;
};

void histogram_add(stats_histogram *histogram, double ms);
// The value at fraction q (0.5 for the median) by nearest rank, as the
// middle of its bin; 0 when empty.
double histogram_quantile(const stats_histogram *histogram, double q);

// One frame's figures; GPU times only where the queue has timestamps.
struct frame_sample {
    double cpu_ms;  // from the end of the previous frame to the end of this one
    bool has_gpu;
    double pass_ms[stats_pass_count];
    double gpu_frame_ms;  // from BUF0's start to the image pass's end
};

struct frame_stats {
    bool timestamps;  // the queue has them; else CPU figures only
    // The current one-second window.
    double window_start_ms;
    uint32_t window_frames;
    uint32_t window_gpu_frames;
    double window_pass_ms[stats_pass_count];
    // The whole run.
    stats_histogram cpu;
    stats_histogram gpu_frame;
    stats_histogram pass[stats_pass_count];
};

// Starts the first window at now_ms.
void stats_start(frame_stats *stats, bool timestamps, double now_ms);
void stats_add(frame_stats *stats, const frame_sample *sample);
// Once at least a second has passed since the window began: prints the line
// for it and begins the next one at now_ms.
void stats_tick(frame_stats *stats, double now_ms, FILE *out);
void stats_print_summary(const frame_stats *stats, FILE *out);
