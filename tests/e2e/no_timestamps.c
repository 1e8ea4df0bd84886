/* A test-only interposer, loaded with LD_PRELOAD and never linked into the
 * programs: every queue family reports no timestamp bits, as on a queue
 * without timestamps, which lavapipe does not have. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <vulkan/vulkan.h>

typedef void (*properties_fn)(VkPhysicalDevice, uint32_t *, VkQueueFamilyProperties *);

VKAPI_ATTR void VKAPI_CALL vkGetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice device, uint32_t *count,
                                                                    VkQueueFamilyProperties *properties)
{
    properties_fn next = (properties_fn)dlsym(RTLD_NEXT, "vkGetPhysicalDeviceQueueFamilyProperties");
    next(device, count, properties);
    if (properties != NULL)
        for (uint32_t i = 0; i < *count; ++i)
            properties[i].timestampValidBits = 0;
}
