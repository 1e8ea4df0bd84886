#include "launcher/run_stats.h"

namespace {

constexpr uint32_t queries_per_set = 2 * stats_pass_count;

uint32_t first_query(uint32_t set, uint32_t pass)
{
    return set * queries_per_set + 2 * pass;
}

}  // namespace

bool stats_setup(run_stats *stats, const vk_physical_device *phy, vk_device *dev, uint32_t queue_family,
                 double now_ms)
{
    if (!stats->started) {
        uint32_t bits = queue_family < phy->queue_family_count ? phy->queue_families[queue_family].timestampValidBits
                                                               : 0;
        stats_start(&stats->figures, bits > 0, now_ms);
        stats->started = true;
        if (bits == 0) {
            printf("stats: the queue has no timestamps; CPU figures only\n");
            return true;
        }
        stats->mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
        stats->period_ns = phy->properties.limits.timestampPeriod;
    }
    if (!stats->figures.timestamps || stats->pool != VK_NULL_HANDLE)
        return true;

    VkQueryPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2 * queries_per_set;
    vk_error retval = {};
    VkResult res = vkCreateQueryPool(dev->device, &info, nullptr, &stats->pool);
    if (!vk_error_record_result_here(&retval.error, res)) {
        vk_error_printf(stdout, &retval, "Could not create the timestamp query pool\n");
        stats->pool = VK_NULL_HANDLE;
        return false;
    }
    stats->pending[0] = stats->pending[1] = false;
    return true;
}

void stats_free(run_stats *stats, vk_device *dev)
{
    if (stats->pool != VK_NULL_HANDLE && dev->device != VK_NULL_HANDLE)
        vkDestroyQueryPool(dev->device, stats->pool, nullptr);
    stats->pool = VK_NULL_HANDLE;
    stats->pending[0] = stats->pending[1] = false;
}

void stats_pass_begin(const run_stats *stats, VkCommandBuffer cmd, uint32_t set, uint32_t pass)
{
    if (stats->pool == VK_NULL_HANDLE)
        return;
    uint32_t query = first_query(set, pass);
    vkCmdResetQueryPool(cmd, stats->pool, query, 2);
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, stats->pool, query);
}

void stats_pass_end(const run_stats *stats, VkCommandBuffer cmd, uint32_t set, uint32_t pass)
{
    if (stats->pool == VK_NULL_HANDLE)
        return;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, stats->pool, first_query(set, pass) + 1);
}

void stats_frame_done(run_stats *stats, uint32_t set, double now_ms, FILE *out)
{
    // The first frame has no previous end: its time runs from the set-up.
    double cpu_ms = stats->last_frame_end_ms > 0 ? now_ms - stats->last_frame_end_ms
                                                 : now_ms - stats->figures.window_start_ms;
    stats->last_frame_end_ms = now_ms;
    if (stats->pool != VK_NULL_HANDLE) {
        stats->pending[set] = true;
        stats->pending_cpu_ms[set] = cpu_ms;
    } else {
        frame_sample sample = {};
        sample.cpu_ms = cpu_ms;
        stats_add(&stats->figures, &sample);
    }
    stats_tick(&stats->figures, now_ms, out);
}

void stats_collect(run_stats *stats, vk_device *dev, uint32_t set)
{
    if (stats->pool == VK_NULL_HANDLE || !stats->pending[set])
        return;
    stats->pending[set] = false;
    uint64_t ticks[queries_per_set] = {};
    VkResult res = vkGetQueryPoolResults(dev->device, stats->pool, set * queries_per_set, queries_per_set,
                                         sizeof ticks, ticks, sizeof ticks[0],
                                         VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    frame_sample sample = {};
    sample.cpu_ms = stats->pending_cpu_ms[set];
    if (res == VK_SUCCESS) {
        sample.has_gpu = true;
        // Differences within the valid bits, so that a counter that wraps
        // between two timestamps still gives the right span.
        auto span_ms = [stats](uint64_t from, uint64_t to) {
            return static_cast<double>((to - from) & stats->mask) * stats->period_ns / 1e6;
        };
        for (uint32_t p = 0; p < stats_pass_count; ++p)
            sample.pass_ms[p] = span_ms(ticks[2 * p], ticks[2 * p + 1]);
        sample.gpu_frame_ms = span_ms(ticks[0], ticks[queries_per_set - 1]);
    }
    stats_add(&stats->figures, &sample);
}

void stats_finish(run_stats *stats, vk_device *dev, FILE *out)
{
    if (!stats->started)
        return;
    if (dev->device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(dev->device);
        stats_collect(stats, dev, 0);
        stats_collect(stats, dev, 1);
    }
    stats_print_summary(&stats->figures, out);
}
