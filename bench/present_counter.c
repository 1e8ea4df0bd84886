/* A preload library for bench/run: counts the presentations of the program
 * it is loaded into and notes the size of its latest swapchain, in a small
 * file that the benchmark reads while the program runs. The file is named by
 * PRESENT_COUNTER_FILE; without it the library only passes the calls on.
 * Programs that look the two functions up (vkcube) get them from the
 * lookups too.
 *
 * The record is written under a sequence number, odd while it changes, so a
 * reader can take a consistent copy: read the sequence, the fields, the
 * sequence again, and retry while it is odd or has moved. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <vulkan/vulkan.h>

struct present_record {
    volatile uint64_t sequence;
    volatile uint64_t presents;
    volatile uint64_t first_present_ns; /* CLOCK_MONOTONIC */
    volatile uint64_t last_present_ns;
    volatile uint64_t swapchains;
    volatile uint32_t width, height;
};

static struct present_record *record;

static struct present_record *the_record(void)
{
    if (record != NULL)
        return record;
    const char *path = getenv("PRESENT_COUNTER_FILE");
    if (path == NULL)
        return NULL;
    int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return NULL;
    if (ftruncate(fd, sizeof(struct present_record)) == 0) {
        void *mapped = mmap(NULL, sizeof(struct present_record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED)
            record = mapped;
    }
    close(fd);
    return record;
}

static uint64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void begin_change(struct present_record *r)
{
    r->sequence = r->sequence + 1;
    __sync_synchronize();
}

static void end_change(struct present_record *r)
{
    __sync_synchronize();
    r->sequence = r->sequence + 1;
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR *info)
{
    static PFN_vkQueuePresentKHR next;
    if (next == NULL)
        next = (PFN_vkQueuePresentKHR)dlsym(RTLD_NEXT, "vkQueuePresentKHR");
    VkResult result = next(queue, info);
    struct present_record *r = the_record();
    if (r != NULL) {
        uint64_t t = now_ns();
        begin_change(r);
        if (r->presents == 0)
            r->first_present_ns = t;
        r->presents = r->presents + 1;
        r->last_present_ns = t;
        end_change(r);
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateSwapchainKHR(VkDevice device, const VkSwapchainCreateInfoKHR *info,
                                                    const VkAllocationCallbacks *allocator,
                                                    VkSwapchainKHR *swapchain)
{
    static PFN_vkCreateSwapchainKHR next;
    if (next == NULL)
        next = (PFN_vkCreateSwapchainKHR)dlsym(RTLD_NEXT, "vkCreateSwapchainKHR");
    VkResult result = next(device, info, allocator, swapchain);
    struct present_record *r = the_record();
    if (r != NULL && result == VK_SUCCESS) {
        begin_change(r);
        r->swapchains = r->swapchains + 1;
        r->width = info->imageExtent.width;
        r->height = info->imageExtent.height;
        end_change(r);
    }
    return result;
}

static PFN_vkVoidFunction counted(const char *name)
{
    if (strcmp(name, "vkQueuePresentKHR") == 0)
        return (PFN_vkVoidFunction)vkQueuePresentKHR;
    if (strcmp(name, "vkCreateSwapchainKHR") == 0)
        return (PFN_vkVoidFunction)vkCreateSwapchainKHR;
    return NULL;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device, const char *name)
{
    static PFN_vkGetDeviceProcAddr next;
    if (next == NULL)
        next = (PFN_vkGetDeviceProcAddr)dlsym(RTLD_NEXT, "vkGetDeviceProcAddr");
    PFN_vkVoidFunction found = next(device, name);
    PFN_vkVoidFunction ours = found != NULL ? counted(name) : NULL;
    return ours != NULL ? ours : found;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance, const char *name)
{
    static PFN_vkGetInstanceProcAddr next;
    if (next == NULL)
        next = (PFN_vkGetInstanceProcAddr)dlsym(RTLD_NEXT, "vkGetInstanceProcAddr");
    if (strcmp(name, "vkGetDeviceProcAddr") == 0)
        return (PFN_vkVoidFunction)vkGetDeviceProcAddr;
    PFN_vkVoidFunction found = next(instance, name);
    PFN_vkVoidFunction ours = found != NULL ? counted(name) : NULL;
    return ours != NULL ? ours : found;
}
