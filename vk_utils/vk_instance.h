#pragma once

#include "vk_utils/vk_error.h"

vk_error vk_create_instance(VkInstance *instance, const char *const *extensions, uint32_t extension_count);
void vk_destroy_instance(VkInstance instance);
