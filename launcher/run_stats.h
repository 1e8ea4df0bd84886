// "--stats" on the device: a timestamp before and after every pass of a
// frame, read back once the frame is done, with the CPU frame time beside
// them; the figures go to launcher/frame_stats.
#pragma once

#include <cstdio>

#include "launcher/frame_stats.h"
#include "vk_utils/vk_device.h"

struct run_stats {
    frame_stats figures;
    VkQueryPool pool;  // two timestamps per pass, one set per ping-pong index; null without timestamps
    double period_ns;  // nanoseconds per timestamp tick
    uint64_t mask;     // the timestamps' valid bits
    bool pending[2];   // the set holds a submitted frame that has not been read
    double pending_cpu_ms[2];
    double last_frame_end_ms;  // 0 before the first frame
    bool started;
};

// Once per device: looks at the queue family's timestamps and makes the
// query pool; says so when the queue has none. False when the pool cannot be
// made (reported).
bool stats_setup(run_stats *stats, const vk_physical_device *phy, vk_device *dev, uint32_t queue_family,
                 double now_ms);
void stats_free(run_stats *stats, vk_device *dev);

// Around the commands of pass 0 to 4 of a frame, in its command buffer
// (outside a render pass); nothing without timestamps.
void stats_pass_begin(const run_stats *stats, VkCommandBuffer cmd, uint32_t set, uint32_t pass);
void stats_pass_end(const run_stats *stats, VkCommandBuffer cmd, uint32_t set, uint32_t pass);

// At the end of a drawn frame whose passes used `set`.
void stats_frame_done(run_stats *stats, uint32_t set, double now_ms, FILE *out);
// Reads a set whose frame has finished on the GPU (after its fence).
void stats_collect(run_stats *stats, vk_device *dev, uint32_t set);
// At exit: waits for the device, reads what is left and prints the summary.
void stats_finish(run_stats *stats, vk_device *dev, FILE *out);
