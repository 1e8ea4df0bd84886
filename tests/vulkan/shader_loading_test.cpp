// Loading a list of SPIR-V files, some of them missing or not SPIR-V.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/vulkan/vulkan_device.h"
#include "vk_utils/vk_pipeline.h"

namespace {

std::vector<char> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class ShaderLoadingTest : public VulkanDeviceTest {
protected:
    void SetUp() override
    {
        VulkanDeviceTest::SetUp();
        std::string pattern = testing::TempDir() + "vulkan-shaders-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        for (const std::string &f : written)
            unlink(f.c_str());
        for (const std::string &d : directories)
            rmdir(d.c_str());
        rmdir(dir.c_str());
        VulkanDeviceTest::TearDown();
    }

    std::string write(const char *name, const std::vector<char> &bytes)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        written.push_back(path);
        return path;
    }

    std::string make_directory(const char *name)
    {
        std::string path = dir + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        directories.push_back(path);
        return path;
    }

    // Loads the list; returns what its report prints (the loader itself
    // prints nothing).
    std::string load(vk_shader *list, uint32_t count, vk_error *result)
    {
        testing::internal::CaptureStdout();
        *result = vk_load_shaders(&dev, list, count, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        testing::internal::CaptureStdout();
        vk_error_report(stdout, result);
        return testing::internal::GetCapturedStdout();
    }

    std::string dir;
    std::vector<std::string> written, directories;
};

TEST_F(ShaderLoadingTest, MissingFileLeavesTheOthersLoaded)
{
    std::string vert = probe_spirv("probe.vert.spv"), frag = probe_spirv("probe.frag.spv");
    std::string missing = dir + "/buf2.frag.spv";
    vk_shader list[3] = {{vert.c_str(), VK_SHADER_STAGE_VERTEX_BIT, VK_NULL_HANDLE, false, nullptr},
                         {missing.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT, VK_NULL_HANDLE, false, nullptr},
                         {frag.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT, VK_NULL_HANDLE, false, nullptr}};
    vk_error e;
    std::string printed = load(list, 3, &e);

    EXPECT_EQ(e.error.type, ERROR_TYPE_VKRESULT_WARNING) << describe(e);
    EXPECT_EQ(e.error.value, VK_INCOMPLETE);
    EXPECT_FALSE(vk_error_is_success(&e));
    EXPECT_EQ(e.cause.type, ERROR_TYPE_ERRNO);
    EXPECT_EQ(e.cause.value, ENOENT);
    EXPECT_NE(list[0].shader_module, VK_NULL_HANDLE);
    EXPECT_EQ(list[1].shader_module, VK_NULL_HANDLE);
    EXPECT_NE(list[2].shader_module, VK_NULL_HANDLE);
    EXPECT_NE(printed.find(missing), std::string::npos) << printed;
    vk_free_shaders(&dev, list, 3);
}

TEST_F(ShaderLoadingTest, FilesThatAreNotSpirvForTheStageAreRefused)
{
    std::vector<char> vert = file_bytes(probe_spirv("probe.vert.spv"));
    ASSERT_GT(vert.size(), 20u);
    std::vector<char> noise(64);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(i * 37 + 11);
    std::vector<char> cut(vert.begin(), vert.end() - 2);

    struct {
        const char *name;
        std::vector<char> bytes;
        VkShaderStageFlagBits stage;
        bool directory;
    } cases[] = {
        {"empty.spv", {}, VK_SHADER_STAGE_VERTEX_BIT, false},
        {"random.spv", noise, VK_SHADER_STAGE_VERTEX_BIT, false},
        {"cut.spv", cut, VK_SHADER_STAGE_VERTEX_BIT, false},
        {"vertex-as-fragment.spv", vert, VK_SHADER_STAGE_FRAGMENT_BIT, false},
        {"directory.spv", {}, VK_SHADER_STAGE_VERTEX_BIT, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.directory ? make_directory(c.name) : write(c.name, c.bytes);
        std::string good = probe_spirv("probe.frag.spv");
        vk_shader list[2] = {{path.c_str(), c.stage, VK_NULL_HANDLE, false, nullptr},
                             {good.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT, VK_NULL_HANDLE, false, nullptr}};
        vk_error e;
        std::string printed = load(list, 2, &e);

        EXPECT_EQ(e.error.value, VK_INCOMPLETE) << describe(e);
        EXPECT_NE(e.cause.type, ERROR_TYPE_NONE) << describe(e);
        EXPECT_EQ(list[0].shader_module, VK_NULL_HANDLE);
        EXPECT_NE(list[1].shader_module, VK_NULL_HANDLE);
        // One line names the refused file.
        size_t at = printed.find(path);
        EXPECT_NE(at, std::string::npos) << printed;
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
        vk_free_shaders(&dev, list, 2);
    }
}

TEST_F(ShaderLoadingTest, MissingSingleFileClearsTheModuleAndRecordsErrno)
{
    VkShaderModule module = reinterpret_cast<VkShaderModule>(uintptr_t{1});
    std::string missing = dir + "/none.spv";
    testing::internal::CaptureStdout();
    vk_error e = vk_load_shader(&dev, missing.c_str(), &module, VK_SHADER_STAGE_VERTEX_BIT, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(module, VK_NULL_HANDLE);
    EXPECT_EQ(e.error.type, ERROR_TYPE_ERRNO);
    EXPECT_EQ(e.error.value, ENOENT);

    std::string vert = probe_spirv("probe.vert.spv");
    e = vk_load_shader(&dev, vert.c_str(), &module, VK_SHADER_STAGE_VERTEX_BIT, nullptr, nullptr);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    EXPECT_NE(module, VK_NULL_HANDLE);
    vkDestroyShaderModule(dev.device, module, nullptr);
}

}  // namespace

// The load notes which fragment modules can end without writing their pixel;
// a vertex module never counts, and a failed load does, to be safe.
TEST_F(ShaderLoadingTest, LoadNotesWhichFragmentModulesMayDiscard)
{
    std::string vert = probe_spirv("probe.vert.spv"), frag = probe_spirv("probe.frag.spv");
    std::string discarding = probe_spirv("discard.frag.spv"), missing = dir + "/none.frag.spv";
    vk_shader list[4] = {{vert.c_str(), VK_SHADER_STAGE_VERTEX_BIT, VK_NULL_HANDLE, true, nullptr},
                         {frag.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT, VK_NULL_HANDLE, true, nullptr},
                         {discarding.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT, VK_NULL_HANDLE, false, nullptr},
                         {missing.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT, VK_NULL_HANDLE, false, nullptr}};
    vk_error e;
    load(list, 4, &e);
    EXPECT_EQ(e.error.value, VK_INCOMPLETE) << describe(e);
    EXPECT_FALSE(list[0].may_discard);
    EXPECT_FALSE(list[1].may_discard);
    EXPECT_TRUE(list[2].may_discard);
    EXPECT_TRUE(list[3].may_discard);
    EXPECT_FALSE(vk_can_leave_pixels_unwritten(list, 2, false));
    EXPECT_TRUE(vk_can_leave_pixels_unwritten(&list[1], 2, false));
    vk_free_shaders(&dev, list, 4);
}
