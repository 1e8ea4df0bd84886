#include "launcher/frame_readback.h"

#include <cstdlib>

#include "launcher/bmp.h"
#include "vk_utils/vk_barrier.h"

namespace {

constexpr VkPipelineStageFlags transfer = VK_PIPELINE_STAGE_TRANSFER_BIT;

// The host-visible image the picture is copied into, made on first need.
// Without it (no memory, say) there is no picture, but nothing in the frame
// went wrong.
bool make_readback_image(renderer *r, uint32_t image, bool for_screenshot)
{
    vk_image *dst = &r->readback.images[image];
    if (dst->image != VK_NULL_HANDLE)
        return true;
    *dst = {};
    dst->format = VK_FORMAT_R8G8B8A8_UNORM;  // copied as it is: only the byte size must match
    dst->extent = r->target.ops->extent(r->target.self);
    dst->usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    dst->stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    dst->host_visible = true;
    dst->anisotropy = true;
    dst->linear_filter = true;
    vk_error made = vk_create_images(r->phy, r->dev, dst, 1);
    if (vk_error_is_success(&made))
        return true;
    vk_error_printf(stdout, &made, for_screenshot ? "Failed to create dstImage for screenshot\n"
                                                  : "Could not create the read-back image\n");
    vk_free_images(r->dev, dst, 1);
    *dst = {};
    return false;
}

void record_copy(VkCommandBuffer cmd, VkImage src, const vk_image *dst)
{
    vk_cmd_image_barrier(cmd, {src, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, transfer, vk_first_color_level});
    // The whole image is overwritten, so its old contents may go.
    vk_cmd_image_barrier(cmd, {dst->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               VK_ACCESS_HOST_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                               transfer, vk_first_color_level});
    VkImageCopy region = {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {dst->extent.width, dst->extent.height, 1};
    vkCmdCopyImage(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &region);
    vk_cmd_image_barrier(cmd, {dst->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                               VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, transfer,
                               VK_PIPELINE_STAGE_HOST_BIT, vk_first_color_level});
}

bool swaps_red_blue(VkFormat format)
{
    return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
}

// Where the copied picture lies in host memory (mapped on first need and
// kept mapped until the image goes); false when it cannot be mapped.
VkResult copied_picture(renderer *r, uint32_t image, frame_writer_job *job)
{
    vk_device *dev = r->dev;
    const vk_image *dst = &r->readback.images[image];
    VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout;
    vkGetImageSubresourceLayout(dev->device, dst->image, &subresource, &layout);
    if (r->readback.mapped[image] == nullptr) {
        VkResult res = vkMapMemory(dev->device, dst->image_mem, 0, VK_WHOLE_SIZE, 0, &r->readback.mapped[image]);
        if (res != VK_SUCCESS) {
            r->readback.mapped[image] = nullptr;
            return res;
        }
    }
    *job = {};
    job->picture = static_cast<const uint8_t *>(r->readback.mapped[image]) + layout.offset;
    job->row_pitch = layout.rowPitch;
    job->width = dst->extent.width;
    job->height = dst->extent.height;
    job->swap_red_blue = swaps_red_blue(r->target.ops->format(r->target.self));
    job->image = image;
    return VK_SUCCESS;
}

// Packs the copied picture into pixels; false when its memory cannot be mapped.
VkResult read_copied_picture(renderer *r, uint32_t image, uint8_t *pixels)
{
    frame_writer_job job;
    VkResult res = copied_picture(r, image, &job);
    if (res != VK_SUCCESS)
        return res;
    read_back_rgba(pixels, job.picture, job.width, job.height, job.row_pitch, job.swap_red_blue);
    return VK_SUCCESS;
}

// Failures here (memory, mapping, disk) print why and do not end the frame.
void save_screenshot(renderer *r, uint32_t image)
{
    uint32_t width = r->readback.images[image].extent.width, height = r->readback.images[image].extent.height;
    uint8_t *pixels = static_cast<uint8_t *>(malloc(static_cast<size_t>(width) * height * 4));
    if (pixels == nullptr) {
        printf("Could not save screenshot screenshot_%u.bmp: out of memory\n", r->screenshots.next_index);
        return;
    }
    VkResult res = read_copied_picture(r, image, pixels);
    if (vk_error_check_here(res, "Could not save screenshot screenshot_%u.bmp: the image memory cannot be mapped\n",
                            r->screenshots.next_index) &&
        write_bmp(&r->screenshots, width, height, pixels))
        printf("screenshot done\n");
    free(pixels);
}

// Output that cannot go on: the writer (which owns the record while it runs)
// finishes what it has first.
void fail_output(renderer *r)
{
    if (r->readback.writer.output != nullptr)
        frame_writer_drain(&r->readback.writer);
    r->output.failed = true;
}

// Hands the frame in the image to the writer's thread (started on first need).
bool write_output_frame(renderer *r, uint32_t image, int32_t frame)
{
    frame_writer *writer = &r->readback.writer;
    if (writer->output == nullptr)
        frame_writer_start(writer, &r->output);
    if (frame_writer_failed(writer))
        return false;
    frame_writer_job job;
    if (copied_picture(r, image, &job) != VK_SUCCESS) {
        const char *line = "Cannot write frames: the read-back image cannot be mapped\n";
        fputs(line, stdout);
        fail_output(r);
        snprintf(r->output.failure.line, sizeof r->output.failure.line, "%s", line);
        return false;
    }
    job.frame = frame;
    return frame_writer_post(writer, &job);
}

// The pending frame, once its submission has been waited for.
bool write_pending(renderer *r)
{
    frame_readback *readback = &r->readback;
    if (!readback->pending || !readback->pending_drawn)
        return true;
    readback->pending = false;
    return write_output_frame(r, readback->pending_image, readback->pending_frame);
}

bool writer_failed(renderer *r)
{
    frame_writer *writer = &r->readback.writer;
    return writer->output != nullptr ? frame_writer_failed(writer) : r->output.failed;
}

}  // namespace

frame_readback_plan record_frame_readback(renderer *r, uint32_t image_index, VkImageLayout *layout)
{
    frame_readback_plan plan = {};
    bool screenshot = r->screenshot_requested;
    bool output = frame_output_wanted(&r->output, r->window->frame) && !writer_failed(r);
    r->screenshot_requested = false;
    if (!screenshot && !output)
        return plan;

    const render_target *target = &r->target;
    if (!target->ops->readable(target->self)) {
        unsigned long format = static_cast<unsigned long>(target->ops->format(target->self));
        if (screenshot)
            printf("Can not save screenshot, surface has unique format or not supported transfer %lu\n", format);
        if (output) {
            printf("Cannot write frames: the window's images (format %lu) cannot be read back\n", format);
            fail_output(r);
            plan.failed = true;
        }
        return plan;
    }
    // Not the image a pending frame waits in, nor one the writer still reads.
    uint32_t image = r->readback.next_image;
    if (r->readback.writer.output != nullptr)
        frame_writer_wait_for_image(&r->readback.writer, image);
    if (!make_readback_image(r, image, screenshot)) {
        if (output) {
            fail_output(r);
            plan.failed = true;
        }
        return plan;
    }
    record_copy(r->essentials.cmd_buffer, r->essentials.images[image_index], &r->readback.images[image]);
    *layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    plan.screenshot = screenshot;
    plan.output = output;
    plan.image = image;
    return plan;
}

bool finish_frame_readback(renderer *r, const frame_readback_plan *plan)
{
    if (plan->failed)
        return false;
    // The earlier frame first, so that frames are written in order.
    if (!write_pending(r))
        return false;
    if (!plan->screenshot && !plan->output)
        return true;
    frame_readback *readback = &r->readback;
    if (!plan->screenshot) {
        readback->pending = true;
        readback->pending_drawn = false;
        readback->pending_image = plan->image;
        readback->pending_frame = r->window->frame;
        readback->next_image = 1 - plan->image;
        return true;
    }
    if (!flush_frame_readback(r))
        return false;
    vk_error waited = vk_render_wait_for_last_submission(&r->essentials, r->dev);
    if (!vk_error_report_lines(&waited))
        return false;
    save_screenshot(r, plan->image);
    if (!plan->output)
        return true;
    // Written before the image can be copied into again.
    return write_output_frame(r, plan->image, r->window->frame) && frame_writer_drain(&r->readback.writer);
}

void frame_readback_caught_up(renderer *r)
{
    r->readback.pending_drawn = r->readback.pending;
}

bool flush_frame_readback(renderer *r)
{
    frame_readback *readback = &r->readback;
    if (readback->pending && !readback->pending_drawn) {
        vk_error waited = vk_render_wait_for_last_submission(&r->essentials, r->dev);
        if (!vk_error_report_lines(&waited)) {
            readback->pending = false;
            r->exit_status = 1;
            return false;
        }
        readback->pending_drawn = true;
    }
    bool written = write_pending(r);
    if (readback->writer.output != nullptr)
        written = frame_writer_drain(&readback->writer) && written;
    return written;
}

void release_frame_readback(renderer *r)
{
    frame_readback *readback = &r->readback;
    // The writer reads the mapped images: it ends first.
    frame_writer_stop(&readback->writer);
    if (r->dev != nullptr && r->dev->device != VK_NULL_HANDLE) {
        for (uint32_t k = 0; k < 2; ++k)
            if (readback->mapped[k] != nullptr)
                vkUnmapMemory(r->dev->device, readback->images[k].image_mem);
        vk_free_images(r->dev, readback->images, 2);
    }
    *readback = {};
}
