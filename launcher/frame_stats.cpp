#include "launcher/frame_stats.h"

#include <cmath>

namespace {

uint32_t bin_of(double ms)
{
    if (!(ms > stats_bin_low_ms))
        return 0;
    double index = std::log(ms / stats_bin_low_ms) / std::log(stats_bin_ratio);
    if (!(index < stats_bin_count - 1))
        return stats_bin_count - 1;
    return static_cast<uint32_t>(index);
}

double bin_middle(uint32_t bin)
{
    return stats_bin_low_ms * std::pow(stats_bin_ratio, bin + 0.5);
}

void print_figures(FILE *out, const char *name, const stats_histogram *histogram)
{
    fprintf(out, "  %-10s %10.3f %10.3f\n", name, histogram_quantile(histogram, 0.5),
            histogram_quantile(histogram, 0.95));
}

}  // namespace

void histogram_add(stats_histogram *histogram, double ms)
{
    ++histogram->bins[bin_of(ms)];
    ++histogram->count;
}

double histogram_quantile(const stats_histogram *histogram, double q)
{
    if (histogram->count == 0)
        return 0.0;
    // Nearest rank: the smallest value with at least q of all at or below it.
    uint64_t rank = static_cast<uint64_t>(std::ceil(q * static_cast<double>(histogram->count)));
    if (rank == 0)
        rank = 1;
    uint64_t seen = 0;
    for (uint32_t bin = 0; bin < stats_bin_count; ++bin) {
        seen += histogram->bins[bin];
        if (seen >= rank)
            return bin_middle(bin);
    }
    return bin_middle(stats_bin_count - 1);
}

void stats_start(frame_stats *stats, bool timestamps, double now_ms)
{
    *stats = {};
    stats->timestamps = timestamps;
    stats->window_start_ms = now_ms;
}

void stats_add(frame_stats *stats, const frame_sample *sample)
{
    ++stats->window_frames;
    histogram_add(&stats->cpu, sample->cpu_ms);
    if (!sample->has_gpu)
        return;
    ++stats->window_gpu_frames;
    for (uint32_t p = 0; p < stats_pass_count; ++p) {
        stats->window_pass_ms[p] += sample->pass_ms[p];
        histogram_add(&stats->pass[p], sample->pass_ms[p]);
    }
    histogram_add(&stats->gpu_frame, sample->gpu_frame_ms);
}

void stats_tick(frame_stats *stats, double now_ms, FILE *out)
{
    double elapsed = now_ms - stats->window_start_ms;
    if (!(elapsed >= 1000.0))
        return;
    uint32_t frames = stats->window_frames;
    double fps = frames * 1000.0 / elapsed;
    double cpu = frames > 0 ? elapsed / frames : 0.0;
    fprintf(out, "stats: %.1f fps, CPU %.3f ms/frame", fps, cpu);
    if (stats->window_gpu_frames > 0) {
        fprintf(out, ", GPU");
        for (uint32_t p = 0; p < stats_pass_count; ++p)
            fprintf(out, "%s %s %.3f ms", p == 0 ? "" : ",", stats_pass_names[p],
                    stats->window_pass_ms[p] / stats->window_gpu_frames);
    }
    fprintf(out, "\n");
    fflush(out);
    stats->window_start_ms = now_ms;
    stats->window_frames = 0;
    stats->window_gpu_frames = 0;
    for (double &ms : stats->window_pass_ms)
        ms = 0.0;
}

void stats_print_summary(const frame_stats *stats, FILE *out)
{
    fprintf(out, "stats summary over %llu frames, in ms:     median        p95\n",
            static_cast<unsigned long long>(stats->cpu.count));
    if (!stats->timestamps)
        fprintf(out, "  (the queue has no timestamps: CPU figures only)\n");
    for (uint32_t p = 0; stats->timestamps && p < stats_pass_count; ++p)
        print_figures(out, stats_pass_names[p], &stats->pass[p]);
    if (stats->timestamps)
        print_figures(out, "frame GPU", &stats->gpu_frame);
    print_figures(out, "frame CPU", &stats->cpu);
    fflush(out);
}
