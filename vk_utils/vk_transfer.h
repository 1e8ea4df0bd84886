// One-shot, synchronous transfer work on the render essentials' command
// buffer and fence: staging uploads, copies, layout transitions, mipmaps.
#pragma once

#include "vk_utils/vk_memory.h"
#include "vk_utils/vk_render_essentials.h"

constexpr uint32_t vk_staging_name_size = 50;

// Resets the command buffer and begins it for one submission, printing nothing.
vk_error vk_render_begin_one_shot(vk_render_essentials *ess);
// Ends the command buffer, submits it alone with the fence and waits until
// it has run (vk_wait.h). Every failure is reported; `what` completes "a
// command buffer to ..." (say, "copy the iKeyboard image"), and a failed
// wait prints `wait_failure` instead when one is given.
vk_error vk_render_submit_and_wait(vk_device *dev, vk_render_essentials *ess, const char *what,
                                   const char *wait_failure);

vk_error vk_render_copy_begin(vk_render_essentials *ess, const char *kind, const char *name);
vk_error vk_render_copy_end(vk_device *dev, vk_render_essentials *ess);
vk_error vk_render_fill_memory(vk_device *dev, VkDeviceMemory memory, const void *source, uint64_t size,
                               const char *kind, const char *name);
vk_error vk_render_fill_buffer(vk_device *dev, vk_buffer *buffer, const void *source, uint64_t size,
                               const char *name);
vk_error vk_render_create_staging_buffer(vk_physical_device *phy, vk_device *dev, vk_buffer *staging,
                                         const void *source, uint32_t size, const char *name);
vk_error vk_render_copy_buffer(vk_device *dev, vk_render_essentials *ess, vk_buffer *to, vk_buffer *from,
                               uint64_t size, const char *name);
vk_error vk_render_copy_buffer_to_image(vk_device *dev, vk_render_essentials *ess, vk_image *to,
                                        VkImageLayout to_layout, vk_buffer *from, VkBufferImageCopy *region,
                                        const char *name);
vk_error vk_render_copy_image(vk_device *dev, vk_render_essentials *ess, vk_image *to, VkImageLayout to_layout,
                              vk_image *from, VkImageLayout from_layout, VkImageCopy *region, const char *name);
vk_error vk_render_init_buffer(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                               vk_buffer *buffer, const void *source, const char *name);
vk_error vk_render_transition_images(vk_device *dev, vk_render_essentials *ess, vk_image *images,
                                     uint32_t count, VkImageLayout from, VkImageLayout to,
                                     VkImageAspectFlags aspect, const char *name);
vk_error vk_render_create_mipmaps(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                                  vk_image *image, VkImageAspectFlags aspect, const char *name);
vk_error vk_render_init_texture(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                                vk_image *image, VkImageLayout layout, const uint8_t *contents, const char *name);
vk_error vk_render_update_texture(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                                  vk_image *image, VkImageLayout layout, const uint8_t *contents,
                                  const char *name);

// The staging buffer's name: "staging <name>", cut to fit vk_staging_name_size.
void vk_staging_name(char out[vk_staging_name_size], const char *name);
