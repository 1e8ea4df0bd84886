// Failures lavapipe does not produce, injected at the Vulkan call boundary.
//
// This binary defines vkAllocateMemory and vkCreateFramebuffer itself. The
// executable's definitions come before the loader's exported ones, so the
// calls in the statically linked utilities reach them. Each counts its calls,
// fails the one it is armed for, and otherwise forwards to the function that
// vkGetDeviceProcAddr gives (the validation layer's, then the driver's), so
// that everything made is still tracked and checked for leaks.
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/vulkan/vulkan_device.h"
#include "vk_utils/vk_memory.h"
#include "vk_utils/vk_render_pass.h"

namespace {

// Makes a chosen Vulkan call fail and checks that the buffer, image and offscreen utilities report
// it and leave records that can still be freed. A test arms one of two global faults and calls a
// utility; the utility's Vulkan call lands in the replacement function, where strike() decides
// between the stored result and forwarding. Arming restarts the count, so it must come directly
// before the utility call that it is meant for. The fixture disarms both faults around device
// setup and teardown. The failing tests arm call 2, so the first object is complete and the second
// stops halfway.
struct Fault {
    uint32_t calls = 0;
    uint32_t fail_on = 0;  // 1-based call number to fail; 0 for none
    VkResult result = VK_SUCCESS;

    // True when this call is the one to fail.
    bool strike()
    {
        // Counted even when nothing is armed, so a test can also use the counter just to see
        // whether calls arrive.
        ++calls;
        // Equality makes the fault strike once: with fail_on 2, calls 1, 2 and 3 give false, true,
        // false.
        return fail_on != 0 && calls == fail_on;
    }
    void arm(uint32_t call, VkResult with)
    {
        // Call numbers are relative to the latest arming, so allocations made earlier, such as
        // during device setup, do not shift them.
        calls = 0;
        fail_on = call;
        result = with;
    }
};

// Global because the replaced functions have fixed Vulkan signatures, with no parameter through
// which a test could pass its fault.
Fault allocate_fault, framebuffer_fault;

template <typename F>
F next_in_chain(VkDevice device, const char *name, F self)
{
    // Looked up again on every call, since the pointer belongs to this device and each test may
    // run on a new one.
    F next = reinterpret_cast<F>(vkGetDeviceProcAddr(device, name));
    // Were the loader to hand back our own definition, forwarding would recurse.
    if (next == self)
        abort();
    return next;
}

}  // namespace

// Defined outside the unnamed namespace and with C linkage: inside it the symbol would be
// internal, and the utilities' calls would never be bound to it.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo *info,
                                                           const VkAllocationCallbacks *allocator,
                                                           VkDeviceMemory *memory)
{
    // A struck call returns before *memory is written and before the driver sees it, so the
    // caller's handle keeps its earlier value and there is nothing to free.
    if (allocate_fault.strike())
        return allocate_fault.result;
    return next_in_chain<PFN_vkAllocateMemory>(device, "vkAllocateMemory", vkAllocateMemory)(device, info,
                                                                                              allocator, memory);
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo *info,
                                                              const VkAllocationCallbacks *allocator,
                                                              VkFramebuffer *framebuffer)
{
    if (framebuffer_fault.strike())
        return framebuffer_fault.result;
    return next_in_chain<PFN_vkCreateFramebuffer>(device, "vkCreateFramebuffer", vkCreateFramebuffer)(
        device, info, allocator, framebuffer);
}

namespace {

class FaultInjectionTest : public VulkanDeviceTest {
protected:
    void SetUp() override
    {
        // Disarmed before the base SetUp, so a fault left over from an earlier test cannot hit the
        // creation of the device.
        allocate_fault.arm(0, VK_SUCCESS);
        framebuffer_fault.arm(0, VK_SUCCESS);
        VulkanDeviceTest::SetUp();
    }
    void TearDown() override
    {
        allocate_fault.arm(0, VK_SUCCESS);
        framebuffer_fault.arm(0, VK_SUCCESS);
        // Destroying the device reports whatever the frees left behind.
        VulkanDeviceTest::TearDown();
    }
};

// Guards the other tests: if the replacements were not linked in front of the loader's functions,
// the count would stay 0 and no fault could strike.
TEST_F(FaultInjectionTest, TheFakesSeeTheUtilitiesCalls)
{
    vk_buffer buffer = {};
    buffer.size = 64;
    buffer.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    // Armed with 0 only to reset the count, so that the 1 expected below is this buffer's single
    // allocation.
    allocate_fault.arm(0, VK_SUCCESS);
    vk_error e = vk_create_buffers(&phy, &dev, &buffer, 1);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    EXPECT_EQ(allocate_fault.calls, 1u);
    vk_free_buffers(&dev, &buffer, 1);
}

TEST_F(FaultInjectionTest, SecondBufferWithoutMemory)
{
    vk_buffer buffers[2] = {};
    for (vk_buffer &b : buffers) {
        b.size = 256;
        // Texel usage, a format and make_view together entitle both buffers to a view, so the
        // second one's missing view comes from the missing memory alone.
        b.usage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        b.format = VK_FORMAT_R8G8B8A8_UNORM;
        b.make_view = true;
    }
    allocate_fault.arm(2, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    vk_error e = vk_create_buffers(&phy, &dev, buffers, 2);

    EXPECT_EQ(e.error.value, VK_INCOMPLETE) << describe(e);
    EXPECT_EQ(e.cause.type, ERROR_TYPE_VKRESULT);
    EXPECT_EQ(e.cause.value, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_NE(buffers[0].buffer, VK_NULL_HANDLE);
    EXPECT_NE(buffers[0].buffer_mem, VK_NULL_HANDLE);
    EXPECT_NE(buffers[0].view, VK_NULL_HANDLE);
    // The buffer handle exists although the allocation failed, because memory requirements can be
    // queried only from a created buffer.
    EXPECT_NE(buffers[1].buffer, VK_NULL_HANDLE);
    EXPECT_EQ(buffers[1].buffer_mem, VK_NULL_HANDLE);
    EXPECT_EQ(buffers[1].view, VK_NULL_HANDLE);
    // The half-made record is passed too: its buffer handle still has to be destroyed, or it would
    // show up as a leak.
    vk_free_buffers(&dev, buffers, 2);
}

TEST_F(FaultInjectionTest, SecondImageWithoutMemory)
{
    vk_image images[2] = {};
    for (vk_image &i : images) {
        i.format = VK_FORMAT_R8G8B8A8_UNORM;
        i.extent = {32, 32};
        i.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        i.make_view = true;
        i.mipmaps = true;
    }
    allocate_fault.arm(2, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    vk_error e = vk_create_images(&phy, &dev, images, 2);

    EXPECT_EQ(e.error.value, VK_INCOMPLETE) << describe(e);
    EXPECT_EQ(e.cause.type, ERROR_TYPE_VKRESULT);
    EXPECT_EQ(e.cause.value, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_NE(images[0].image, VK_NULL_HANDLE);
    EXPECT_NE(images[0].image_mem, VK_NULL_HANDLE);
    EXPECT_NE(images[0].view, VK_NULL_HANDLE);
    EXPECT_NE(images[0].sampler, VK_NULL_HANDLE);
    EXPECT_NE(images[1].image, VK_NULL_HANDLE);
    EXPECT_EQ(images[1].image_mem, VK_NULL_HANDLE);
    EXPECT_EQ(images[1].view, VK_NULL_HANDLE);
    EXPECT_EQ(images[1].sampler, VK_NULL_HANDLE);
    vk_free_images(&dev, images, 2);
}

TEST_F(FaultInjectionTest, OffscreenPairWhoseSecondTargetFails)
{
    struct {
        const char *what;
        Fault *fault;
    } cases[] = {
        {"second colour image without memory", &allocate_fault},
        {"second framebuffer", &framebuffer_fault},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that every case starts from null handles.
        vk_offscreen_buffers targets[2] = {};
        targets[0].surface_size = {16, 16};
        targets[1].surface_size = {16, 16};
        VkRenderPass pass = VK_NULL_HANDLE;
        // Call 2 belongs to targets[1] because each target makes one colour image and one
        // framebuffer here. A further allocation per target would move the fault to another
        // object.
        c.fault->arm(2, VK_ERROR_OUT_OF_DEVICE_MEMORY);
        vk_error e = vk_create_offscreen_buffers(&phy, &dev, VK_FORMAT_R32G32B32A32_SFLOAT, targets, 2, &pass, false,
                                                 false, true);
        c.fault->arm(0, VK_SUCCESS);

        EXPECT_EQ(e.error.value, VK_INCOMPLETE) << describe(e);
        EXPECT_NE(e.cause.type, ERROR_TYPE_NONE) << describe(e);
        // The render pass is shared by both targets and survives the failure, so it has to be
        // handed to the free call below.
        EXPECT_NE(pass, VK_NULL_HANDLE);
        EXPECT_NE(targets[0].framebuffer, VK_NULL_HANDLE);
        EXPECT_NE(targets[0].color.view, VK_NULL_HANDLE);
        EXPECT_NE(targets[1].color.image, VK_NULL_HANDLE);
        EXPECT_EQ(targets[1].framebuffer, VK_NULL_HANDLE);
        if (c.fault == &framebuffer_fault) {
            // The framebuffer's own result is the cause.
            EXPECT_EQ(e.cause.type, ERROR_TYPE_VKRESULT);
            EXPECT_EQ(e.cause.value, VK_ERROR_OUT_OF_DEVICE_MEMORY);
            // A framebuffer is built from image views, so the colour view must already exist when
            // its creation fails.
            EXPECT_NE(targets[1].color.view, VK_NULL_HANDLE);
        } else {
            EXPECT_EQ(targets[1].color.image_mem, VK_NULL_HANDLE);
            EXPECT_EQ(targets[1].color.view, VK_NULL_HANDLE);
        }
        vk_free_offscreen_buffers(&dev, targets, 2, pass);
    }
}

}  // namespace
