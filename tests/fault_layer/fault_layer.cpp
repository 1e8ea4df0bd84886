// A test-only Vulkan layer that makes chosen Vulkan calls fail, for the
// failures lavapipe never produces. It is loaded by the tests through the
// Vulkan loader and is never linked into the programs. It runs on the host,
// so it also sees the calls of the Windows program under Wine (winevulkan
// passes them to the host's loader).
//
// Environment:
//   VK_ADD_LAYER_PATH=<build>/tests/fault_layer
//   VK_INSTANCE_LAYERS=VK_LAYER_LAUNCHER_fault_injection:VK_LAYER_KHRONOS_validation
//       (first in the list is closest to the program, so the validation layer
//       sees only the calls that really reach the driver)
//   LAUNCHER_FAULTS=CALL:N:RESULT[,CALL:N:RESULT...]
//       the Nth call (counted from 1) of the Vulkan function CALL returns
//       RESULT, a VkResult name (VK_ERROR_DEVICE_LOST) or number (-4).
//       A negative result or VK_TIMEOUT / VK_NOT_READY stands for a call
//       that did nothing: the driver is not called. A positive status such
//       as VK_SUBOPTIMAL_KHR or VK_INCOMPLETE stands for a call that
//       worked: the driver is called and its success replaced. A
//       presentation always reaches the driver, since a refused one still
//       waits on its semaphores. N may be "N+" for the Nth and every later call.
//   LAUNCHER_FAULT_LOG=FILE
//       appends the name of every call the layer can fail, one a line, in
//       call order; tests count the calls of a run to choose N.
// The calls it can fail are listed in FAULT_CALLS below; every other call
// passes through untouched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>
#include <vulkan/vk_layer.h>

#include <xcb/xcb.h>
#include <vulkan/vulkan_xcb.h>
// Only the function type of the Xlib surface is needed (winevulkan makes
// its surfaces with it), not Xlib itself.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long VisualID;
#include <vulkan/vulkan_xlib.h>

// X(name, level): level is instance or device, the handle the next layer's
// function is looked up with.
#define FAULT_CALLS(X)                                   \
    X(vkEnumeratePhysicalDevices, instance)              \
    X(vkCreateDevice, instance)                          \
    X(vkCreateXcbSurfaceKHR, instance)                   \
    X(vkCreateXlibSurfaceKHR, instance)                  \
    X(vkCreateHeadlessSurfaceEXT, instance)              \
    X(vkGetPhysicalDeviceSurfaceSupportKHR, instance)    \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, instance) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR, instance)    \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR, instance) \
    X(vkCreateCommandPool, device)                       \
    X(vkAllocateCommandBuffers, device)                  \
    X(vkResetCommandBuffer, device)                      \
    X(vkBeginCommandBuffer, device)                      \
    X(vkEndCommandBuffer, device)                        \
    X(vkQueueSubmit, device)                             \
    X(vkQueueWaitIdle, device)                           \
    X(vkDeviceWaitIdle, device)                          \
    X(vkCreateFence, device)                             \
    X(vkResetFences, device)                             \
    X(vkWaitForFences, device)                           \
    X(vkCreateSemaphore, device)                         \
    X(vkCreateSwapchainKHR, device)                      \
    X(vkGetSwapchainImagesKHR, device)                   \
    X(vkAcquireNextImageKHR, device)                     \
    X(vkQueuePresentKHR, device)                         \
    X(vkCreateBuffer, device)                            \
    X(vkCreateImage, device)                             \
    X(vkCreateImageView, device)                         \
    X(vkCreateSampler, device)                           \
    X(vkAllocateMemory, device)                          \
    X(vkBindBufferMemory, device)                        \
    X(vkBindImageMemory, device)                         \
    X(vkMapMemory, device)                               \
    X(vkCreateRenderPass, device)                        \
    X(vkCreateFramebuffer, device)                       \
    X(vkCreateShaderModule, device)                      \
    X(vkCreateDescriptorSetLayout, device)               \
    X(vkCreatePipelineLayout, device)                    \
    X(vkCreateDescriptorPool, device)                    \
    X(vkAllocateDescriptorSets, device)                  \
    X(vkCreateGraphicsPipelines, device)                 \
    X(vkCreateQueryPool, device)                         \
    X(vkGetQueryPoolResults, device)

namespace {

enum call_id {
#define AS_ID(name, level) id_##name,
    FAULT_CALLS(AS_ID)
#undef AS_ID
    call_count
};

enum call_level { instance, device };

struct call_entry {
    const char *name;
    call_level level;
    PFN_vkVoidFunction ours;
    uint32_t calls;
};

// The layer below, for one instance (with its physical devices) or one
// device (with its queues and command buffers); found by the dispatch key
// that all those handles share.
struct chain {
    VkInstance instance;
    VkDevice device;
    PFN_vkGetInstanceProcAddr gipa;
    PFN_vkGetDeviceProcAddr gdpa;
    PFN_vkVoidFunction next[call_count];  // looked up on first use
};

struct fault {
    int call;
    uint32_t nth;
    bool and_later;
    VkResult result;
};

struct result_name {
    const char *name;
    VkResult value;
};

constexpr result_name result_names[] = {
    {"VK_SUCCESS", VK_SUCCESS},
    {"VK_NOT_READY", VK_NOT_READY},
    {"VK_TIMEOUT", VK_TIMEOUT},
    {"VK_INCOMPLETE", VK_INCOMPLETE},
    {"VK_SUBOPTIMAL_KHR", VK_SUBOPTIMAL_KHR},
    {"VK_ERROR_OUT_OF_HOST_MEMORY", VK_ERROR_OUT_OF_HOST_MEMORY},
    {"VK_ERROR_OUT_OF_DEVICE_MEMORY", VK_ERROR_OUT_OF_DEVICE_MEMORY},
    {"VK_ERROR_INITIALIZATION_FAILED", VK_ERROR_INITIALIZATION_FAILED},
    {"VK_ERROR_DEVICE_LOST", VK_ERROR_DEVICE_LOST},
    {"VK_ERROR_MEMORY_MAP_FAILED", VK_ERROR_MEMORY_MAP_FAILED},
    {"VK_ERROR_TOO_MANY_OBJECTS", VK_ERROR_TOO_MANY_OBJECTS},
    {"VK_ERROR_FORMAT_NOT_SUPPORTED", VK_ERROR_FORMAT_NOT_SUPPORTED},
    {"VK_ERROR_SURFACE_LOST_KHR", VK_ERROR_SURFACE_LOST_KHR},
    {"VK_ERROR_NATIVE_WINDOW_IN_USE_KHR", VK_ERROR_NATIVE_WINDOW_IN_USE_KHR},
    {"VK_ERROR_OUT_OF_DATE_KHR", VK_ERROR_OUT_OF_DATE_KHR},
};

call_entry entries[call_count];
std::vector<fault> faults;
FILE *call_log;
std::mutex lock;  // the loader may call from any thread
std::once_flag entries_filled;
std::unordered_map<void *, chain> chains;

template <typename Handle>
void *dispatch_key(Handle handle)
{
    return *reinterpret_cast<void **>(handle);
}

chain *chain_of(void *key)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = chains.find(key);
    return found == chains.end() ? nullptr : &found->second;
}

[[noreturn]] void refuse(const char *what, const char *text)
{
    fprintf(stderr, "fault layer: %s: %s\n", what, text);
    abort();
}

int call_by_name(const char *name, size_t length)
{
    for (int i = 0; i < call_count; ++i)
        if (strlen(entries[i].name) == length && strncmp(entries[i].name, name, length) == 0)
            return i;
    return -1;
}

VkResult result_by_text(const char *text, size_t length)
{
    for (const result_name &r : result_names)
        if (strlen(r.name) == length && strncmp(r.name, text, length) == 0)
            return r.value;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (end != text + length || length == 0)
        refuse("unknown result", text);
    return static_cast<VkResult>(value);
}

// "CALL:N:RESULT[,...]"
void parse_faults(const char *text)
{
    const char *p = text;
    while (*p != '\0') {
        const char *end = strchr(p, ',');
        if (end == nullptr)
            end = p + strlen(p);
        const char *colon1 = static_cast<const char *>(memchr(p, ':', static_cast<size_t>(end - p)));
        const char *colon2 = colon1 ? static_cast<const char *>(memchr(colon1 + 1, ':', static_cast<size_t>(end - colon1 - 1))) : nullptr;
        if (colon2 == nullptr)
            refuse("a fault is CALL:N:RESULT", p);
        fault f = {};
        f.call = call_by_name(p, static_cast<size_t>(colon1 - p));
        if (f.call < 0)
            refuse("this call cannot be failed", p);
        char *number_end = nullptr;
        f.nth = static_cast<uint32_t>(strtoul(colon1 + 1, &number_end, 10));
        f.and_later = number_end != nullptr && *number_end == '+';
        if (f.nth == 0)
            refuse("N counts from 1", colon1 + 1);
        f.result = result_by_text(colon2 + 1, static_cast<size_t>(end - colon2 - 1));
        faults.push_back(f);
        p = *end == ',' ? end + 1 : end;
    }
}

void init_once()
{
    static bool done;
    if (done)
        return;
    done = true;
    if (const char *text = getenv("LAUNCHER_FAULTS"))
        parse_faults(text);
    if (const char *path = getenv("LAUNCHER_FAULT_LOG")) {
        call_log = fopen(path, "a");
        if (call_log == nullptr)
            refuse("cannot open the call log", path);
        setvbuf(call_log, nullptr, _IOLBF, 0);
    }
}

// The fault for this call, counted; null when the call goes through.
const fault *count_call(int id)
{
    std::lock_guard<std::mutex> guard(lock);
    call_entry &e = entries[id];
    uint32_t n = ++e.calls;
    if (call_log != nullptr)
        fprintf(call_log, "%s\n", e.name);
    for (const fault &f : faults)
        if (f.call == id && (n == f.nth || (f.and_later && n > f.nth)))
            return &f;
    return nullptr;
}

PFN_vkVoidFunction next_function(void *key, int id)
{
    chain *c = chain_of(key);
    if (c == nullptr)
        refuse("a handle of no known instance or device calls", entries[id].name);
    if (c->next[id] == nullptr) {
        const call_entry &e = entries[id];
        c->next[id] = e.level == instance ? c->gipa(c->instance, e.name) : c->gdpa(c->device, e.name);
        if (c->next[id] == nullptr)
            refuse("the next layer lacks", e.name);
    }
    return c->next[id];
}

bool reaches_driver(int id, VkResult injected)
{
    if (id == id_vkQueuePresentKHR)
        return true;
    return injected > 0 && injected != VK_TIMEOUT && injected != VK_NOT_READY;
}

template <int Id, typename F>
struct hook;

// Every call the layer can fail takes a dispatchable handle first.
template <int Id, typename First, typename... Rest>
struct hook<Id, VkResult(VKAPI_PTR *)(First, Rest...)> {
    static VKAPI_ATTR VkResult VKAPI_CALL call(First first, Rest... rest)
    {
        auto next = reinterpret_cast<VkResult(VKAPI_PTR *)(First, Rest...)>(next_function(dispatch_key(first), Id));
        const fault *f = count_call(Id);
        if (f == nullptr)
            return next(first, rest...);
        if (!reaches_driver(Id, f->result))
            return f->result;
        VkResult real = next(first, rest...);
        return real < 0 ? real : f->result;
    }
};

void fill_entries()
{
#define AS_ENTRY(name, level) \
    entries[id_##name] = {#name, level, reinterpret_cast<PFN_vkVoidFunction>(&hook<id_##name, PFN_##name>::call), 0};
    FAULT_CALLS(AS_ENTRY)
#undef AS_ENTRY
}

PFN_vkVoidFunction ours(const char *name)
{
    for (const call_entry &e : entries)
        if (strcmp(e.name, name) == 0)
            return e.ours;
    return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL layer_create_instance(const VkInstanceCreateInfo *info,
                                                     const VkAllocationCallbacks *allocator, VkInstance *instance)
{
    auto *link = static_cast<VkLayerInstanceCreateInfo *>(const_cast<void *>(info->pNext));
    while (link != nullptr &&
           !(link->sType == VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO && link->function == VK_LAYER_LINK_INFO))
        link = static_cast<VkLayerInstanceCreateInfo *>(const_cast<void *>(link->pNext));
    if (link == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    auto create = reinterpret_cast<PFN_vkCreateInstance>(gipa(VK_NULL_HANDLE, "vkCreateInstance"));
    VkResult res = create(info, allocator, instance);
    if (res == VK_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock);
        init_once();
        chain c = {};
        c.instance = *instance;
        c.gipa = gipa;
        chains[dispatch_key(*instance)] = c;
    }
    return res;
}

VKAPI_ATTR VkResult VKAPI_CALL layer_create_device(VkPhysicalDevice physical, const VkDeviceCreateInfo *info,
                                                   const VkAllocationCallbacks *allocator, VkDevice *device)
{
    auto *link = static_cast<VkLayerDeviceCreateInfo *>(const_cast<void *>(info->pNext));
    while (link != nullptr &&
           !(link->sType == VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO && link->function == VK_LAYER_LINK_INFO))
        link = static_cast<VkLayerDeviceCreateInfo *>(const_cast<void *>(link->pNext));
    if (link == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    PFN_vkGetDeviceProcAddr gdpa = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;

    const fault *f = count_call(id_vkCreateDevice);
    if (f != nullptr && !reaches_driver(id_vkCreateDevice, f->result))
        return f->result;
    chain *owner = chain_of(dispatch_key(physical));
    auto create = reinterpret_cast<PFN_vkCreateDevice>(gipa(owner ? owner->instance : VK_NULL_HANDLE, "vkCreateDevice"));
    VkResult res = create(physical, info, allocator, device);
    if (res == VK_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock);
        chain c = {};
        c.instance = owner ? owner->instance : VK_NULL_HANDLE;
        c.device = *device;
        c.gipa = gipa;
        c.gdpa = gdpa;
        chains[dispatch_key(*device)] = c;
    }
    return res;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL layer_gdpa(VkDevice device, const char *name);

// The layer's own names for its entry points: inside a library that the
// program's loader has loaded, vkGetInstanceProcAddr would mean the loader's.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL layer_gipa(VkInstance instance, const char *name)
{
    std::call_once(entries_filled, fill_entries);
    if (strcmp(name, "vkGetInstanceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&layer_gipa);
    if (strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&layer_gdpa);
    if (strcmp(name, "vkCreateInstance") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&layer_create_instance);
    if (strcmp(name, "vkCreateDevice") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&layer_create_device);
    chain *c = instance != VK_NULL_HANDLE ? chain_of(dispatch_key(instance)) : nullptr;
    PFN_vkVoidFunction next = c != nullptr ? c->gipa(instance, name) : nullptr;
    // Only what the layers below offer, so that nothing seems to exist
    // that does not.
    PFN_vkVoidFunction f = ours(name);
    return next != nullptr && f != nullptr ? f : next;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL layer_gdpa(VkDevice device, const char *name)
{
    std::call_once(entries_filled, fill_entries);
    if (strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&layer_gdpa);
    chain *c = device != VK_NULL_HANDLE ? chain_of(dispatch_key(device)) : nullptr;
    PFN_vkVoidFunction next = c != nullptr ? c->gdpa(device, name) : nullptr;
    if (next == nullptr)
        return nullptr;
    for (const call_entry &e : entries)
        if (e.level == call_level::device && strcmp(e.name, name) == 0)
            return e.ours;
    return next;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface *interface)
{
    if (interface->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT || interface->loaderLayerInterfaceVersion < 2)
        return VK_ERROR_INITIALIZATION_FAILED;
    interface->loaderLayerInterfaceVersion = 2;
    interface->pfnGetInstanceProcAddr = layer_gipa;
    interface->pfnGetDeviceProcAddr = layer_gdpa;
    interface->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}

}  // extern "C"
