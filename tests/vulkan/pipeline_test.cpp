// Descriptor layouts, pool sizes and graphics pipelines.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/vulkan/vulkan_device.h"
#include "vk_utils/vk_pipeline.h"
#include "vk_utils/vk_render_pass.h"
#include "vk_utils/vk_transfer.h"

namespace {

// What a pass of the launcher sees: four file textures, four buffer
// outputs and the keyboard texture, all sampled; plus the vertex and index
// buffers, which are no descriptors.
struct PassResources {
    vk_image images[9] = {};
    vk_buffer buffers[2] = {};
    vk_resources resources = {};

    PassResources()
    {
        for (vk_image &i : images) {
            i.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
            i.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        }
        buffers[0].usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        buffers[1].usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        resources.images = images;
        resources.image_count = 9;
        resources.buffers = buffers;
        resources.buffer_count = 2;
    }
};

// The launcher's three bindings: the file textures, the buffer outputs and
// the keyboard, described by their counts.
const vk_sampler_binding groups[] = {
    {0, 4, VK_SHADER_STAGE_FRAGMENT_BIT}, {4, 4, VK_SHADER_STAGE_FRAGMENT_BIT}, {8, 1, VK_SHADER_STAGE_FRAGMENT_BIT}};

void use_groups(vk_resources *r, bool grouped)
{
    r->sampler_bindings = grouped ? groups : nullptr;
    r->sampler_binding_count = grouped ? 3 : 0;
}

struct Binding {
    uint32_t binding, count;
    bool operator==(const Binding &o) const { return binding == o.binding && count == o.count; }
};

std::ostream &operator<<(std::ostream &os, const Binding &b)
{
    return os << "{binding " << b.binding << ", count " << b.count << "}";
}

std::vector<Binding> bindings_of(vk_resources r, bool grouped)
{
    use_groups(&r, grouped);
    VkDescriptorSetLayoutBinding out[16];
    EXPECT_LE(vk_layout_binding_room(&r), 16u);
    uint32_t n = vk_layout_bindings(&r, out);
    std::vector<Binding> result;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
        EXPECT_EQ(out[i].stageFlags, static_cast<VkShaderStageFlags>(VK_SHADER_STAGE_FRAGMENT_BIT));
        EXPECT_EQ(out[i].pImmutableSamplers, nullptr);
        result.push_back({out[i].binding, out[i].descriptorCount});
    }
    return result;
}

TEST(LayoutBindings, GroupedAndNotGroupedOverNineSampledImages)
{
    PassResources pass;
    EXPECT_EQ(bindings_of(pass.resources, true), (std::vector<Binding>{{0, 4}, {4, 4}, {8, 1}}));
    std::vector<Binding> each;
    for (uint32_t i = 0; i < 9; ++i)
        each.push_back({i, 1});
    EXPECT_EQ(bindings_of(pass.resources, false), each);
}

TEST(LayoutBindings, GroupsNeedNoImages)
{
    // The groups are counts: the images behind them (the buffer outputs,
    // which change every frame) need not exist when the layout is made.
    PassResources pass;
    pass.resources.image_count = 0;
    EXPECT_EQ(bindings_of(pass.resources, true), (std::vector<Binding>{{0, 4}, {4, 4}, {8, 1}}));
    pass.resources.image_count = 5;
    EXPECT_EQ(bindings_of(pass.resources, true), (std::vector<Binding>{{0, 4}, {4, 4}, {8, 1}}));
}

TEST(LayoutBindings, ImagesThatAreNoDescriptorsGetNone)
{
    PassResources pass;
    // Ungrouped, an image that is a colour attachment only is left out.
    pass.images[4].usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    EXPECT_EQ(bindings_of(pass.resources, false).size(), 8u);
}

TEST(PoolSizes, CountEverySampledImageOncePerSet)
{
    PassResources pass;
    for (bool grouped : {false, true})
    for (uint32_t set_count : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << (grouped ? "grouped, " : "") << set_count << " sets");
        use_groups(&pass.resources, grouped);
        VkDescriptorPoolSize sizes[3] = {};
        ASSERT_EQ(vk_pool_sizes(&pass.resources, set_count, sizes), 1u) << "vertex and index buffers add none";
        EXPECT_EQ(sizes[0].type, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
        EXPECT_EQ(sizes[0].descriptorCount, 9u * set_count);
    }
    // The groups' descriptors count without images.
    use_groups(&pass.resources, true);
    pass.resources.image_count = 0;
    VkDescriptorPoolSize grouped_sizes[3] = {};
    ASSERT_EQ(vk_pool_sizes(&pass.resources, 2, grouped_sizes), 1u);
    EXPECT_EQ(grouped_sizes[0].descriptorCount, 18u);
    // Without images or groups, vertex and index buffers alone ask for nothing.
    use_groups(&pass.resources, false);
    VkDescriptorPoolSize sizes[3] = {};
    EXPECT_EQ(vk_pool_sizes(&pass.resources, 1, sizes), 0u);
    EXPECT_EQ(bindings_of(pass.resources, false).size(), 0u);
}

// ---- On the device: real layouts and pipelines from the probe shaders.

class PipelineTest : public VulkanDeviceTest {
protected:
    void SetUp() override
    {
        VulkanDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        shader_files[0] = probe_spirv("probe.vert.spv");
        shader_files[1] = probe_spirv("probe.frag.spv");
        shaders[0] = {shader_files[0].c_str(), VK_SHADER_STAGE_VERTEX_BIT, VK_NULL_HANDLE, false, nullptr};
        shaders[1] = {shader_files[1].c_str(), VK_SHADER_STAGE_FRAGMENT_BIT, VK_NULL_HANDLE, false, nullptr};
        vk_error e = vk_load_shaders(&dev, shaders, 2, nullptr);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

        // The target: an image of our own that can be read back, under a
        // graphics buffer of the format the buffer passes draw in.
        frame.format = VK_FORMAT_R32G32B32A32_SFLOAT;
        frame.extent = {8, 8};
        frame.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        e = vk_create_images(&phy, &dev, &frame, 1);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        target.surface_size = frame.extent;
        target.swapchain_image = frame.image;
        e = vk_create_graphics_buffers(&phy, &dev, frame.format, &target, 1, &render_pass, false, false);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

        pass.resources.shaders = shaders;
        pass.resources.shader_count = 2;
        pass.resources.push_constants = &push_range;
        pass.resources.push_constant_count = 1;
        pass.resources.render_pass = render_pass;
    }

    void TearDown() override
    {
        if (dev.device != VK_NULL_HANDLE) {
            vk_free_graphics_buffers(&dev, &target, 1, render_pass);
            vk_free_images(&dev, &frame, 1);
            vk_free_shaders(&dev, shaders, 2);
        }
        VulkanDeviceTest::TearDown();
    }

    // The launcher's pipeline record: one binding of three floats, a triangle strip.
    vk_pipeline pipeline_for(vk_layout *layout, uint32_t set_count)
    {
        vk_pipeline p = {};
        p.layout = layout;
        p.vertex_input_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        p.vertex_input_state.vertexBindingDescriptionCount = 1;
        p.vertex_input_state.pVertexBindingDescriptions = &vertex_binding;
        p.vertex_input_state.vertexAttributeDescriptionCount = 1;
        p.vertex_input_state.pVertexAttributeDescriptions = &vertex_attribute;
        p.input_assembly_state.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        p.input_assembly_state.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        p.set_count = set_count;
        return p;
    }

    std::string shader_files[2];
    vk_shader shaders[2] = {};
    vk_image frame = {};
    vk_graphics_buffers target = {};
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkPushConstantRange push_range = {VK_SHADER_STAGE_FRAGMENT_BIT, 0, 68};
    VkVertexInputBindingDescription vertex_binding = {0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription vertex_attribute = {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
    PassResources pass;
};

TEST_F(PipelineTest, PoolHoldsSetCountSetsOfTheGroupedLayout)
{
    for (uint32_t set_count : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << set_count << " sets");
        use_groups(&pass.resources, true);
        vk_layout layout = {&pass.resources, VK_NULL_HANDLE, VK_NULL_HANDLE};
        vk_error e = vk_create_layouts(&dev, &layout, 1);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        vk_pipeline pipeline = pipeline_for(&layout, set_count);
        e = vk_create_graphics_pipelines(&dev, &pipeline, 1, false);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        EXPECT_NE(pipeline.pipeline, VK_NULL_HANDLE);
        ASSERT_NE(pipeline.set_pool, VK_NULL_HANDLE);

        // A Vulkan 1.0 pool refuses sets beyond its descriptors, and the
        // validation layer reports it: all set_count sets must fit.
        std::vector<VkDescriptorSetLayout> set_layouts(set_count, layout.set_layout);
        std::vector<VkDescriptorSet> sets(set_count);
        VkDescriptorSetAllocateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = pipeline.set_pool;
        info.descriptorSetCount = set_count;
        info.pSetLayouts = set_layouts.data();
        EXPECT_EQ(vkAllocateDescriptorSets(dev.device, &info, sets.data()), VK_SUCCESS);

        vk_free_pipelines(&dev, &pipeline, 1);
        vk_free_layouts(&dev, &layout, 1);
    }
}

TEST_F(PipelineTest, DrawsThePushedColourWithAndWithoutBlendingAndClear)
{
    // A triangle over the whole target, counter-clockwise on screen.
    const float triangle[9] = {-1, -1, 0, -1, 3, 0, 3, -1, 0};
    vk_buffer vertices = {};
    vertices.size = sizeof triangle;
    vertices.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    vk_error e = vk_create_buffers(&phy, &dev, &vertices, 1);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    e = vk_render_init_buffer(&phy, &dev, &ess, &vertices, triangle, "triangle");
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    e = vk_render_transition_images(&dev, &ess, &frame, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "target");
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    const float clear_colour[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    const float drawn[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    // The overwriting twin of the render pass does not clear; the pipeline
    // made for the clearing one draws in it all the same.
    VkRenderPass twin = VK_NULL_HANDLE;
    e = vk_create_render_pass_loading(dev.device, frame.format, VK_FORMAT_UNDEFINED, &twin,
                                      VK_ATTACHMENT_LOAD_OP_DONT_CARE, false);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    struct {
        bool blend;
        bool overwrite;
        float expected[4];
    } cases[] = {
        {false, false, {0.25f, 0.5f, 0.75f, 0.5f}},
        // Colour mixed by source alpha; alpha taken from the source.
        {true, false, {0.625f, 0.25f, 0.625f, 0.5f}},
        // Every pixel drawn without blending: the clear was never seen.
        {false, true, {0.25f, 0.5f, 0.75f, 0.5f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.blend ? "blend" : c.overwrite ? "no blend, no clear" : "no blend");
        use_groups(&pass.resources, true);
        vk_layout layout = {&pass.resources, VK_NULL_HANDLE, VK_NULL_HANDLE};
        e = vk_create_layouts(&dev, &layout, 1);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        vk_pipeline pipeline = pipeline_for(&layout, 1);
        e = vk_create_graphics_pipelines(&dev, &pipeline, 1, c.blend);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

        e = vk_render_copy_begin(&ess, "image", "draw");
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        VkClearValue clear = {};
        memcpy(clear.color.float32, clear_colour, sizeof clear_colour);
        VkRenderPassBeginInfo begin = {};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = c.overwrite ? twin : render_pass;
        begin.framebuffer = target.framebuffer;
        begin.renderArea = {{0, 0}, target.surface_size};
        begin.clearValueCount = 1;
        begin.pClearValues = &clear;
        vkCmdBeginRenderPass(ess.cmd_buffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(ess.cmd_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        VkViewport viewport = {0, 0, 8, 8, 0, 1};
        VkRect2D scissor = {{0, 0}, target.surface_size};
        vkCmdSetViewport(ess.cmd_buffer, 0, 1, &viewport);
        vkCmdSetScissor(ess.cmd_buffer, 0, 1, &scissor);
        VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(ess.cmd_buffer, 0, 1, &vertices.buffer, &offset);
        float block[17] = {};
        memcpy(block, drawn, sizeof drawn);
        vkCmdPushConstants(ess.cmd_buffer, layout.pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 68, block);
        vkCmdDraw(ess.cmd_buffer, 3, 1, 0, 0);
        vkCmdEndRenderPass(ess.cmd_buffer);
        e = vk_render_copy_end(&dev, &ess);
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);

        std::vector<uint8_t> bytes = read_image_level(frame, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, 16);
        for (size_t p = 0; p < bytes.size(); p += 16) {
            float got[4];
            memcpy(got, bytes.data() + p, 16);
            for (int k = 0; k < 4; ++k)
                ASSERT_FLOAT_EQ(got[k], c.expected[k]) << "pixel " << p / 16 << " channel " << k;
        }
        vk_free_pipelines(&dev, &pipeline, 1);
        vk_free_layouts(&dev, &layout, 1);
    }
    vkDestroyRenderPass(dev.device, twin, nullptr);
    vk_free_buffers(&dev, &vertices, 1);
}

}  // namespace
