#include "vk_utils/vk_pipeline.h"

#include <cerrno>
#include <cstdlib>

#include "vk_utils/vk_spirv_check.h"

vk_error vk_create_shader_module(vk_device *dev, const char *code, VkShaderModule *shader_module, size_t size)
{
    vk_error retval = {};
    VkShaderModuleCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.flags = 0;
    info.codeSize = size;
    info.pCode = reinterpret_cast<const uint32_t *>(code);
    VkResult res = vkCreateShaderModule(dev->device, &info, nullptr, shader_module);
    vk_error_set_vkresult_here(&retval.error, res);
    return retval;
}

vk_error vk_create_checked_shader_module(vk_device *dev, const char *name, const void *code, size_t size,
                                         VkShaderStageFlagBits stage, VkShaderModule *shader_module,
                                         bool *may_discard)
{
    vk_error retval = {};
    *shader_module = VK_NULL_HANDLE;
    if (may_discard != nullptr)
        *may_discard = true;
    const char *problem = vk_spirv_problem(code, size, stage);
    if (problem != nullptr) {
        printf("Refusing shader file %s: %s\n", name, problem);
        vk_error_set_errno_here(&retval.error, EINVAL);
        return retval;
    }
    retval = vk_create_shader_module(dev, static_cast<const char *>(code), shader_module, size);
    if (may_discard != nullptr && vk_error_is_success(&retval))
        *may_discard = stage == VK_SHADER_STAGE_FRAGMENT_BIT && vk_spirv_may_discard(code, size);
    return retval;
}

vk_error vk_load_shader(vk_device *dev, const char *spirv_file, VkShaderModule *shader_module,
                        VkShaderStageFlagBits stage, bool *may_discard)
{
    vk_error retval = {};
    *shader_module = VK_NULL_HANDLE;
    if (may_discard != nullptr)
        *may_discard = true;

    FILE *file = fopen(spirv_file, "rb");
    if (file == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        printf("Cannot open shader file %s\n", spirv_file);
        return retval;
    }

    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0) {
        // A directory or an unseekable file cannot be read whole.
        vk_error_set_errno_here(&retval.error, errno ? errno : EIO);
        printf("Cannot read shader file %s\n", spirv_file);
        fclose(file);
        return retval;
    }

    // Room for at least one word, so that an empty file still gets a buffer.
    char *code = static_cast<char *>(malloc(size > 0 ? static_cast<size_t>(size) : 4));
    if (code == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        printf("Cannot read shader file %s\n", spirv_file);
        fclose(file);
        return retval;
    }

    size_t done = 0;
    while (done < static_cast<size_t>(size)) {
        size_t got = fread(code + done, 1, static_cast<size_t>(size) - done, file);
        if (got == 0) {
            vk_error_set_errno_here(&retval.error, errno ? errno : EIO);
            printf("Cannot read shader file %s\n", spirv_file);
            free(code);
            fclose(file);
            return retval;
        }
        done += got;
    }

    retval = vk_create_checked_shader_module(dev, spirv_file, code, static_cast<size_t>(size), stage, shader_module,
                                             may_discard);
    free(code);
    fclose(file);
    return retval;
}

vk_error vk_load_shaders(vk_device *dev, vk_shader *shaders, uint32_t count)
{
    vk_error retval = {};
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < count; ++i) {
        vk_error res = vk_load_shader(dev, shaders[i].spirv_file, &shaders[i].shader_module, shaders[i].stage,
                                      &shaders[i].may_discard);
        vk_error_merge(&retval.cause, &res.error);
        if (vk_error_is_success(&res))
            ++loaded;
    }
    if (loaded < count)
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
    return retval;
}

void vk_free_shaders(vk_device *dev, vk_shader *shaders, uint32_t count)
{
    vkDeviceWaitIdle(dev->device);
    for (uint32_t i = 0; i < count; ++i)
        vkDestroyShaderModule(dev->device, shaders[i].shader_module, nullptr);
}

static bool is_descriptor_image(const vk_image *image)
{
    return (image->usage & (VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT)) != 0;
}

static VkDescriptorType image_descriptor_type(const vk_image *image)
{
    return (image->usage & VK_IMAGE_USAGE_SAMPLED_BIT) ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER
                                                        : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
}

uint32_t vk_layout_bindings(const vk_resources *resources, bool grouped, const uint32_t *group_sizes,
                            uint32_t group_count, VkDescriptorSetLayoutBinding *out)
{
    uint32_t count = 0;
    uint32_t next_binding = 0;
    if (grouped) {
        uint32_t start = 0;
        for (uint32_t j = 0; j < group_count && start < resources->image_count; ++j) {
            const vk_image *first = &resources->images[start];
            if (is_descriptor_image(first)) {
                out[count] = {};
                out[count].binding = start;
                out[count].descriptorType = image_descriptor_type(first);
                out[count].descriptorCount = group_sizes[j];
                out[count].stageFlags = first->stage;
                ++count;
            }
            start += group_sizes[j];
        }
        // Buffers follow every image slot, clear of the groups' binding ranges.
        next_binding = start > resources->image_count ? start : resources->image_count;
    } else {
        for (uint32_t i = 0; i < resources->image_count; ++i) {
            const vk_image *image = &resources->images[i];
            if (!is_descriptor_image(image))
                continue;
            out[count] = {};
            out[count].binding = count;
            out[count].descriptorType = image_descriptor_type(image);
            out[count].descriptorCount = 1;
            out[count].stageFlags = image->stage;
            ++count;
        }
        next_binding = count;
    }
    for (uint32_t i = 0; i < resources->buffer_count; ++i) {
        const vk_buffer *buffer = &resources->buffers[i];
        if ((buffer->usage & (VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)) == 0)
            continue;
        out[count] = {};
        out[count].binding = next_binding++;
        out[count].descriptorType = (buffer->usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)
                                        ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                        : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        out[count].descriptorCount = 1;
        out[count].stageFlags = buffer->stage;
        ++count;
    }
    return count;
}

vk_error vk_create_layouts(vk_device *dev, vk_layout *layouts, uint32_t count, bool grouped,
                           const uint32_t *group_sizes, uint32_t group_count)
{
    vk_error retval = {};
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        vk_layout *layout = &layouts[i];
        const vk_resources *r = layout->resources;
        layout->set_layout = VK_NULL_HANDLE;
        layout->pipeline_layout = VK_NULL_HANDLE;

        VkDescriptorSetLayoutBinding *bindings = static_cast<VkDescriptorSetLayoutBinding *>(
            calloc(r->image_count + r->buffer_count + 1, sizeof *bindings));
        if (bindings == nullptr) {
            vk_error_set_errno_here(&retval.cause, errno);
            continue;
        }
        uint32_t binding_count = vk_layout_bindings(r, grouped, group_sizes, group_count, bindings);

        VkDescriptorSetLayoutCreateInfo set_info = {};
        set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        set_info.flags = 0;
        set_info.bindingCount = binding_count;
        set_info.pBindings = bindings;
        VkResult res = vkCreateDescriptorSetLayout(dev->device, &set_info, nullptr, &layout->set_layout);
        vk_error_set_vkresult_here(&retval.cause, res);
        if (res != VK_SUCCESS) {
            free(bindings);
            continue;
        }

        VkPipelineLayoutCreateInfo pipeline_info = {};
        pipeline_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pipeline_info.flags = 0;
        pipeline_info.setLayoutCount = 1;
        pipeline_info.pSetLayouts = &layout->set_layout;
        pipeline_info.pushConstantRangeCount = r->push_constant_count;
        pipeline_info.pPushConstantRanges = r->push_constants;
        res = vkCreatePipelineLayout(dev->device, &pipeline_info, nullptr, &layout->pipeline_layout);
        vk_error_set_vkresult_here(&retval.cause, res);
        free(bindings);
        if (res == VK_SUCCESS)
            ++made;
    }
    if (made < count)
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
    return retval;
}

void vk_free_layouts(vk_device *dev, vk_layout *layouts, uint32_t count)
{
    vkDeviceWaitIdle(dev->device);
    for (uint32_t i = 0; i < count; ++i) {
        vkDestroyPipelineLayout(dev->device, layouts[i].pipeline_layout, nullptr);
        vkDestroyDescriptorSetLayout(dev->device, layouts[i].set_layout, nullptr);
    }
}

uint32_t vk_pool_sizes(const vk_resources *resources, uint32_t set_count, VkDescriptorPoolSize out[3])
{
    uint32_t sampled = 0, uniform = 0, storage = 0;
    for (uint32_t i = 0; i < resources->image_count; ++i)
        if (resources->images[i].usage & VK_IMAGE_USAGE_SAMPLED_BIT)
            ++sampled;
    for (uint32_t i = 0; i < resources->buffer_count; ++i) {
        VkBufferUsageFlags usage = resources->buffers[i].usage;
        if (usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)
            ++uniform;
        else if (usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)
            ++storage;
    }
    uint32_t count = 0;
    if (sampled)
        out[count++] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sampled * set_count};
    if (uniform)
        out[count++] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniform * set_count};
    if (storage)
        out[count++] = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage * set_count};
    return count;
}

bool vk_can_leave_pixels_unwritten(const vk_shader *shaders, uint32_t count, bool blend)
{
    if (blend)
        return true;
    for (uint32_t i = 0; i < count; ++i)
        if (shaders[i].stage == VK_SHADER_STAGE_FRAGMENT_BIT && shaders[i].may_discard)
            return true;
    return false;
}

vk_error vk_create_graphics_pipelines(vk_device *dev, vk_pipeline *pipelines, uint32_t count, bool blend)
{
    vk_error retval = {};
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        vk_pipeline *p = &pipelines[i];
        const vk_layout *layout = p->layout;
        const vk_resources *r = layout->resources;
        p->pipeline = VK_NULL_HANDLE;
        p->set_pool = VK_NULL_HANDLE;

        VkPipelineShaderStageCreateInfo *stages = static_cast<VkPipelineShaderStageCreateInfo *>(
            calloc(r->shader_count + 1, sizeof *stages));
        if (stages == nullptr) {
            vk_error_set_errno_here(&retval.cause, errno);
            continue;
        }
        bool has_tessellation = false;
        for (uint32_t s = 0; s < r->shader_count; ++s) {
            stages[s].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            stages[s].stage = r->shaders[s].stage;
            stages[s].module = r->shaders[s].shader_module;
            stages[s].pName = "main";
            if (r->shaders[s].stage == VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT ||
                r->shaders[s].stage == VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT)
                has_tessellation = true;
        }

        VkPipelineViewportStateCreateInfo viewport = {};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;

        const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic = {};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamic_states;

        VkPipelineRasterizationStateCreateInfo raster = {};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.depthClampEnable = VK_FALSE;
        raster.rasterizerDiscardEnable = VK_FALSE;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_BACK_BIT;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.depthBiasEnable = VK_FALSE;
        raster.lineWidth = 1.0f;

        VkPipelineMultisampleStateCreateInfo multisample = {};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

        VkPipelineDepthStencilStateCreateInfo depth = {};
        depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = VK_TRUE;
        depth.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
        depth.depthBoundsTestEnable = VK_FALSE;
        depth.stencilTestEnable = VK_FALSE;
        depth.minDepthBounds = 0.0f;
        depth.maxDepthBounds = 0.0f;

        VkPipelineColorBlendAttachmentState attachment = {};
        attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                    VK_COLOR_COMPONENT_A_BIT;
        attachment.blendEnable = blend ? VK_TRUE : VK_FALSE;
        if (blend) {
            attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
            attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        } else {
            attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ZERO;
            attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
            attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
            attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        }
        attachment.colorBlendOp = VK_BLEND_OP_ADD;
        attachment.alphaBlendOp = VK_BLEND_OP_ADD;

        VkPipelineColorBlendStateCreateInfo color_blend = {};
        color_blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        color_blend.logicOpEnable = VK_FALSE;
        color_blend.attachmentCount = 1;
        color_blend.pAttachments = &attachment;

        VkGraphicsPipelineCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.flags = VK_PIPELINE_CREATE_ALLOW_DERIVATIVES_BIT;
        info.stageCount = r->shader_count;
        info.pStages = stages;
        info.pVertexInputState = &p->vertex_input_state;
        info.pInputAssemblyState = &p->input_assembly_state;
        info.pTessellationState = has_tessellation ? &p->tessellation_state : nullptr;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &color_blend;
        info.pDynamicState = &dynamic;
        info.layout = layout->pipeline_layout;
        info.renderPass = r->render_pass;
        info.subpass = 0;
        info.basePipelineHandle = VK_NULL_HANDLE;
        info.basePipelineIndex = 0;

        VkResult res = vkCreateGraphicsPipelines(dev->device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline);
        vk_error_set_vkresult_here(&retval.cause, res);
        if (res != VK_SUCCESS) {
            p->pipeline = VK_NULL_HANDLE;
            free(stages);
            continue;
        }

        VkDescriptorPoolSize sizes[3];
        uint32_t size_count = vk_pool_sizes(r, p->set_count, sizes);
        VkDescriptorPoolCreateInfo pool_info = {};
        pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pool_info.flags = 0;
        pool_info.maxSets = p->set_count;
        pool_info.poolSizeCount = size_count;
        pool_info.pPoolSizes = sizes;
        res = vkCreateDescriptorPool(dev->device, &pool_info, nullptr, &p->set_pool);
        vk_error_set_vkresult_here(&retval.cause, res);
        free(stages);
        if (res == VK_SUCCESS)
            ++made;
    }
    if (made < count)
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
    return retval;
}

void vk_free_pipelines(vk_device *dev, vk_pipeline *pipelines, uint32_t count)
{
    vkDeviceWaitIdle(dev->device);
    for (uint32_t i = 0; i < count; ++i) {
        vkDestroyPipeline(dev->device, pipelines[i].pipeline, nullptr);
        vkDestroyDescriptorPool(dev->device, pipelines[i].set_pool, nullptr);
    }
}
