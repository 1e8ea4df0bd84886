#include "vk_utils/vk_instance.h"

vk_error vk_create_instance(VkInstance *instance, const char *const *extensions, uint32_t extension_count)
{
    vk_error retval = {};

    VkApplicationInfo app_info = {};
    app_info.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app_info.pApplicationName = "Vulkan Shader launcher";
    app_info.applicationVersion = 0x10000;
    app_info.pEngineName = "Vulkan Shader launcher";
    app_info.engineVersion = 0x10000;
    app_info.apiVersion = VK_MAKE_VERSION(1, 0, 0);

    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.flags = 0;
    info.pApplicationInfo = &app_info;
    info.enabledLayerCount = 0;
    info.ppEnabledLayerNames = nullptr;
    info.enabledExtensionCount = extension_count;
    info.ppEnabledExtensionNames = extensions;

    VkResult res = vkCreateInstance(&info, nullptr, instance);
    vk_error_set_vkresult_here(&retval.error, res);
    return retval;
}

void vk_destroy_instance(VkInstance instance)
{
    vkDestroyInstance(instance, nullptr);
}
