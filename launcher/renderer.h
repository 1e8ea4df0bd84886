// The one record of a run's drawing: the device it draws with, the target,
// the table of five passes, the textures, the frame's sync objects and what
// the frames carry from one to the next. The entry point owns it and passes
// it to every function that sets up, draws, rebuilds, reloads or shuts down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/bmp.h"
#include "launcher/error_overlay.h"
#include "launcher/frame_output.h"
#include "launcher/frame_timing.h"
#include "launcher/frame_writer.h"
#include "launcher/frame_uniforms.h"
#include "launcher/live_reload.h"
#include "launcher/platform_window.h"
#include "launcher/render_target.h"
#include "launcher/scene_shaders.h"
#include "launcher/scripted_mouse.h"
#include "vk_utils/vk_pipeline.h"
#include "vk_utils/vk_render_essentials.h"
#include "vk_utils/vk_render_pass.h"

struct run_stats;

constexpr uint32_t buffer_pass_count = 4;
constexpr uint32_t image_pass = buffer_pass_count;  // the last entry of the pass table
constexpr uint32_t pass_count = buffer_pass_count + 1;
constexpr uint32_t file_texture_count = 4;
// Binding 0 holds the four file textures, binding 4 the four buffer passes'
// images (written per pass and frame), binding 8 the keyboard. Once the
// folder has a GLSL source, bindings 9 to 12 follow: iChannel0 .. iChannel3
// of the pass, each the image and sampling its channel names.
constexpr uint32_t channel_count = scene_channel_count;
constexpr uint32_t first_channel_binding = scene_first_channel_binding;
constexpr vk_sampler_binding pass_sampler_bindings[7] = {
    {0, file_texture_count, VK_SHADER_STAGE_FRAGMENT_BIT},
    {4, buffer_pass_count, VK_SHADER_STAGE_FRAGMENT_BIT},
    {8, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    {first_channel_binding + 0, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    {first_channel_binding + 1, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    {first_channel_binding + 2, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    {first_channel_binding + 3, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
};
constexpr uint32_t plain_sampler_binding_count = 3;  // a folder of SPIR-V files, as always
constexpr uint32_t channel_sampler_binding_count = 7;
constexpr uint32_t cubemap_count = 4;  // textures/cube1 .. textures/cube4
// The channels' own samplers: nearest, linear, mipmap by clamp, repeat.
constexpr uint32_t channel_filter_count = 3;
constexpr uint32_t channel_wrap_count = 2;
constexpr uint32_t scene_texture_count = file_texture_count + 1;  // the file textures, then the keyboard
constexpr uint32_t keyboard_texture_index = file_texture_count;
constexpr uint32_t command_buffers_needed = 1 + buffer_pass_count;  // the essentials' one and one per buffer pass
constexpr uint32_t all_buffer_passes = (1u << buffer_pass_count) - 1;
constexpr VkFormat offscreen_format = VK_FORMAT_R32G32B32A32_SFLOAT;
// Every pass writes its target without blending.
constexpr bool pass_blend = false;
static_assert(scene_shader_slots == 2 * pass_count && scene_buffer_passes == buffer_pass_count);

// One pass: its shaders, what its layout describes, its pipeline and set,
// the clearing render pass and its overwriting twin, and its targets.
struct pass_record {
    vk_shader shaders[2];  // vertex, fragment; null modules for a pass that is not active
    vk_resources resources;  // the layout points at it
    vk_layout layout;        // points at resources
    vk_pipeline pipeline;    // points at layout
    VkDescriptorSet descriptor_set;
    VkRenderPass clearing_render_pass;
    // The twin that does not clear first, for a pipeline that replaces every
    // pixel of the target anyway.
    VkRenderPass overwriting_render_pass;
    vk_offscreen_buffers images[2];    // a buffer pass's ping-pong pair
    vk_graphics_buffers *framebuffers;  // the image pass: one per target image (malloc)
    uint32_t framebuffer_count;
    // With sources: the layout has bindings 9 to 12, and what they sample.
    bool channel_bindings;
    channel_binding channels[channel_count];
    bool active;      // false: a buffer pass without shaders, not drawn; its images keep their contents
    uint64_t code_hash[2];  // of the vertex and fragment code its modules were made from
    bool overwrites;  // decided with the pipeline: nothing in it can leave a pixel unwritten
};

enum renderer_state : uint8_t {
    RENDERER_NOT_SET_UP,     // nothing to draw until a rebuild (or a reload) succeeds
    RENDERER_SET_UP,         // frames can be drawn
    RENDERER_NEEDS_REBUILD,  // the target (and what depends on its size) must be made again first
};

// The buffer passes' submissions: one command buffer each, the two chain
// semaphores that order them and the image pass, and one fence.
struct frame_sync {
    VkCommandBuffer commands[buffer_pass_count];
    VkQueue queues[buffer_pass_count];
    VkSemaphore wait_render;
    VkSemaphore wait_post_process;
    VkFence buffer_fence;
    // BUF0 waits on the chain only once a frame has signalled it.
    bool chain_signalled;
};

// The host-visible copies of drawn pictures, kept (and mapped) while the
// target's size stays. An output frame is copied into one image and, on the
// next frame, after that frame's submission, handed to the writer's thread,
// which reads it while the GPU draws into the other image; a screenshot's
// frame is read at once.
struct frame_readback {
    vk_image images[2];
    void *mapped[2];      // null until first read
    frame_writer writer;  // started on the first output frame (output set then)
    uint32_t next_image;  // the one the next frame copies into
    bool pending;         // images[pending_image] holds an output frame not written yet
    uint32_t pending_image;
    int32_t pending_frame;
    bool pending_drawn;   // its submission has been waited for since
};

struct gpu_wait_state {
    bool still_working_reported;
    uint32_t seconds_since_quit;  // steps of waiting since quit was set
};

struct renderer {
    VkInstance instance;
    vk_physical_device *phy;
    vk_device *dev;
    platform_window *window;
    render_target target;
    renderer_state state;

    vk_render_essentials essentials;
    pass_record passes[pass_count];
    vk_buffer geometry[2];  // the full-screen triangle: vertices, indices
    vk_image textures[scene_texture_count];
    // Made when a pass first samples them; a null image until then.
    vk_image cubemaps[cubemap_count];
    vk_image unflipped[file_texture_count];  // the file textures top row first, for "novflip"
    VkSampler channel_samplers[channel_filter_count][channel_wrap_count];
    frame_sync sync;
    frame_readback readback;
    shader_cache shaders;
    shader_set_files shader_files;  // the folder's files, or one fragment shader named on the command line
    // What every pass offers its shaders, from the same description as the layouts.
    VkDescriptorSetLayoutBinding offered_bindings[3];
    vk_shader_interface offered;
    VkDescriptorSetLayoutBinding offered_channel_bindings[7];
    vk_shader_interface offered_with_channels;  // every channel binding 2D; a pass makes its cubes
    VkPushConstantRange push_constants;
    bool surface_not_unorm;

    frame_uniforms uniforms;
    frame_clock clock;
    int32_t pingpong_index;
    bool previous_left_button;
    bool screenshot_requested;
    bool screenshot_key_armed;
    screenshot_counter screenshots;  // one numbering for the whole run
    gpu_wait_state gpu_wait;
    live_reload watch;
    error_overlay overlay;  // the errors the window shows
    // Why the last load of the shaders failed, a line each ("file:line: message").
    std::vector<std::string> load_messages;

    frame_output output;  // "--output"
    int32_t fixed_fps;    // "--fixed-fps N", 0 for the real clock
    int32_t frame_limit;  // "--frames N": the loop ends after this many drawn frames; 0 never
    scripted_mouse mouse; // "--mouse": overrides the pointer in every frame; count 0 without
    run_stats *stats;     // "--stats"; null without
    int exit_status;      // 1 once the run has failed (a frame, the X connection), else 0
    bool lost_connection_reported;
    bool device_released;  // a failed rebuild released everything: nothing may touch the device again
};

// The render passes the frames begin: the overwriting twin where the
// pipeline allows it, else the clearing one.
inline VkRenderPass frame_render_pass(const pass_record *pass)
{
    return pass->overwrites ? pass->overwriting_render_pass : pass->clearing_render_pass;
}
