#include "vk_utils/vk_pipeline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vk_utils/vk_file.h"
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

namespace {
vk_error refuse_file(const char *path, int error_number, const char *reason)
{
    vk_error retval = {};
    vk_error_set_errno_here(&retval.error, error_number);
    vk_error_say_reason(&retval, "Refusing shader file %s: %s\n", path, reason);
    return retval;
}
}  // namespace

vk_error vk_read_shader_file(const char *spirv_file, vk_shader_code *out)
{
    vk_error retval = {};
    *out = {};
    vk_input_file file = vk_open_input_file(spirv_file);
    if (file.fd < 0) {
        vk_error_set_errno_here(&retval.error, file.error_number);
        vk_error_say(&retval, "Cannot open shader file %s\n", spirv_file);
        return retval;
    }
    char reason[96] = "";
    int refusal = EINVAL;
    if (!file.regular) {
        snprintf(reason, sizeof reason, "it is %s, not a regular file", file.kind);
        refusal = strcmp(file.kind, "a directory") == 0 ? EISDIR : EINVAL;
    } else if (file.size == 0) {
        snprintf(reason, sizeof reason, "the file is empty");
    } else if (file.size > vk_max_shader_file_size) {
        snprintf(reason, sizeof reason, "it has %llu bytes, more than the %zu accepted",
                 static_cast<unsigned long long>(file.size), vk_max_shader_file_size);
        refusal = EFBIG;
    } else if (file.size % 4 != 0) {
        snprintf(reason, sizeof reason, "its size is not a multiple of 4 bytes");
    }
    if (reason[0] != '\0') {
        vk_close_input_file(&file);
        return refuse_file(spirv_file, refusal, reason);
    }
    size_t size = static_cast<size_t>(file.size);

    // The magic number first: a file of another kind is refused before the rest is read.
    uint32_t magic = 0;
    if (!vk_read_exactly(&file, &magic, 4)) {
        vk_error_set_errno_here(&retval.error, errno ? errno : EIO);
        vk_error_say(&retval, "Cannot read shader file %s\n", spirv_file);
        vk_close_input_file(&file);
        return retval;
    }
    if (magic != 0x07230203) {
        vk_close_input_file(&file);
        return refuse_file(spirv_file, EINVAL,
                           magic == 0x03022307 ? "it is SPIR-V in the other byte order"
                                               : "it does not start with the SPIR-V magic number");
    }
    char *code = static_cast<char *>(malloc(size));
    if (code == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        vk_error_say(&retval, "Cannot read shader file %s\n", spirv_file);
        vk_close_input_file(&file);
        return retval;
    }
    memcpy(code, &magic, 4);
    if (!vk_read_exactly(&file, code + 4, size - 4)) {
        vk_error_set_errno_here(&retval.error, errno ? errno : EIO);
        vk_error_say(&retval, "Cannot read shader file %s\n", spirv_file);
        free(code);
        vk_close_input_file(&file);
        return retval;
    }
    vk_close_input_file(&file);
    out->code = code;
    out->size = size;
    return retval;
}

void vk_free_shader_code(vk_shader_code *code)
{
    free(code->code);
    *code = {};
}

vk_error vk_create_checked_shader_module(vk_device *dev, const char *name, const void *code, size_t size,
                                         VkShaderStageFlagBits stage, const vk_shader_interface *offered,
                                         VkShaderModule *shader_module, vk_spirv_facts *facts)
{
    vk_error retval = {};
    *shader_module = VK_NULL_HANDLE;
    vk_spirv_facts found = vk_check_spirv(code, size, stage, offered);
    if (!vk_spirv_usable(&found)) {
        vk_error_say_reason(&retval, "Refusing shader file %s: %s\n", name, found.problem);
        vk_error_set_errno_here(&retval.error, EINVAL);
    } else {
        retval = vk_create_shader_module(dev, static_cast<const char *>(code), shader_module, size);
    }
    // A module that was not made may discard, to be safe; only fragment code counts.
    found.may_discard = !vk_error_is_success(&retval) || (stage == VK_SHADER_STAGE_FRAGMENT_BIT && found.may_discard);
    if (facts != nullptr)
        *facts = found;
    return retval;
}

vk_error vk_load_shader(vk_device *dev, const char *spirv_file, VkShaderModule *shader_module,
                        VkShaderStageFlagBits stage, const vk_shader_interface *offered, vk_spirv_facts *facts)
{
    *shader_module = VK_NULL_HANDLE;
    if (facts != nullptr) {
        *facts = {};
        facts->may_discard = true;  // until a module is made
    }
    vk_shader_code file = {};
    vk_error retval = vk_read_shader_file(spirv_file, &file);
    if (vk_error_is_success(&retval)) {
        retval = vk_create_checked_shader_module(dev, spirv_file, file.code, file.size, stage, offered,
                                                 shader_module, facts);
        vk_free_shader_code(&file);
    }
    vk_error_set_subject(&retval, spirv_file);
    return retval;
}

vk_error vk_load_shaders(vk_device *dev, vk_shader *shaders, uint32_t count, const vk_shader_load_hook *hook)
{
    vk_error retval = {};
    uint32_t loaded = 0;
    vk_spirv_facts previous = {};
    bool previous_vertex = false;  // shaders[i - 1] is a vertex shader that was made, checked against an interface
    for (uint32_t i = 0; i < count; ++i) {
        vk_spirv_facts facts = {};
        vk_shader_interface paired = {};
        const vk_shader_interface *offered = shaders[i].offered;
        if (offered != nullptr && previous_vertex && shaders[i].stage == VK_SHADER_STAGE_FRAGMENT_BIT) {
            paired = vk_after_vertex_shader(offered, &previous, shaders[i - 1].spirv_file);
            offered = &paired;
        }
        vk_error res = vk_load_shader(dev, shaders[i].spirv_file, &shaders[i].shader_module, shaders[i].stage,
                                      offered, &facts);
        shaders[i].may_discard = facts.may_discard;
        if (hook != nullptr)
            hook->loaded(hook->user, &res);
        vk_error_merge(&retval.cause, &res.error);
        vk_error_take_lines(&retval, &res);
        if (vk_error_is_success(&res))
            ++loaded;
        previous = facts;
        previous_vertex = vk_error_is_success(&res) && shaders[i].stage == VK_SHADER_STAGE_VERTEX_BIT &&
                          shaders[i].offered != nullptr;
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

uint32_t vk_layout_binding_room(const vk_resources *resources)
{
    return resources->sampler_binding_count + resources->image_count + resources->buffer_count;
}

uint32_t vk_layout_bindings(const vk_resources *resources, VkDescriptorSetLayoutBinding *out)
{
    uint32_t count = 0;
    uint32_t next_binding = 0;
    if (resources->sampler_binding_count > 0) {
        for (uint32_t j = 0; j < resources->sampler_binding_count; ++j) {
            const vk_sampler_binding *group = &resources->sampler_bindings[j];
            out[count] = {};
            out[count].binding = group->binding;
            out[count].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            out[count].descriptorCount = group->count;
            out[count].stageFlags = group->stages;
            ++count;
            if (group->binding + group->count > next_binding)
                next_binding = group->binding + group->count;
        }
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
    // Buffers follow every image binding.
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

vk_error vk_create_layouts(vk_device *dev, vk_layout *layouts, uint32_t count)
{
    vk_error retval = {};
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        vk_layout *layout = &layouts[i];
        const vk_resources *r = layout->resources;
        layout->set_layout = VK_NULL_HANDLE;
        layout->pipeline_layout = VK_NULL_HANDLE;

        VkDescriptorSetLayoutBinding *bindings = static_cast<VkDescriptorSetLayoutBinding *>(
            calloc(vk_layout_binding_room(r) + 1, sizeof *bindings));
        if (bindings == nullptr) {
            vk_error_set_errno_here(&retval.cause, errno);
            continue;
        }
        uint32_t binding_count = vk_layout_bindings(r, bindings);

        VkDescriptorSetLayoutCreateInfo set_info = {};
        set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        set_info.flags = 0;
        set_info.bindingCount = binding_count;
        set_info.pBindings = bindings;
        VkResult res = vkCreateDescriptorSetLayout(dev->device, &set_info, nullptr, &layout->set_layout);
        if (!vk_error_record_result_here(&retval.cause, res)) {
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
    for (uint32_t j = 0; j < resources->sampler_binding_count; ++j)
        sampled += resources->sampler_bindings[j].count;
    if (resources->sampler_binding_count == 0)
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
        if (!vk_error_record_result_here(&retval.cause, res)) {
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
