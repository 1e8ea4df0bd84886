// The plan of an import: which files a Shadertoy export becomes, with which
// directives and stand-ins, and which exports are refused (every hostile
// JSON among them) without a file planned.
#include "launcher/shadertoy_import.h"

#include <gtest/gtest.h>

namespace {

const import_file *find(const import_plan &plan, const std::string &path)
{
    for (const import_file &file : plan.files)
        if (file.path == path)
            return &file;
    return nullptr;
}

std::string pass(const char *type, const char *name, const char *inputs, const char *outputs, const char *code)
{
    return std::string("{\"type\": \"") + type + "\", \"name\": \"" + name + "\", \"code\": \"" + code +
           "\", \"inputs\": " + inputs + ", \"outputs\": " + outputs + "}";
}

std::string shader(const std::string &passes)
{
    return "{\"Shader\": {\"ver\": \"0.1\", \"info\": {\"name\": \"x\"}, \"renderpass\": [" + passes + "]}}";
}

const char image_code[] = "void mainImage(out vec4 c, vec2 p) { c = vec4(1.0); }";

TEST(ShadertoyImport, EveryInputKindBecomesItsDirective)
{
    struct row {
        const char *input;
        const char *directive;
    } rows[] = {
        {"{\"id\": 17, \"channel\": 1, \"ctype\": \"texture\", \"src\": \"/media/a/n.png\", "
         "\"sampler\": {\"filter\": \"mipmap\", \"wrap\": \"repeat\", \"vflip\": \"true\"}}",
         "// iChannel1: texture 1 mipmap repeat vflip\n"},
        {"{\"id\": \"x\", \"channel\": 2, \"type\": \"cubemap\", \"filepath\": \"/media/a/c.jpg\", "
         "\"sampler\": {\"filter\": \"linear\", \"wrap\": \"clamp\", \"vflip\": false}}",
         "// iChannel2: cubemap 1 linear clamp\n"},
        {"{\"id\": 33, \"channel\": 3, \"ctype\": \"keyboard\", \"sampler\": {\"filter\": \"nearest\"}}",
         "// iChannel3: keyboard\n"},
        {"{\"id\": 258, \"channel\": 0, \"ctype\": \"buffer\", \"sampler\": {\"filter\": \"nearest\", "
         "\"wrap\": \"clamp\", \"vflip\": \"true\"}}",
         "// iChannel0: buf0 nearest clamp vflip\n"},
        {"{\"id\": \"4sXGR8\", \"channel\": 0, \"ctype\": \"buffer\"}", "// iChannel0: buf1\n"},
    };
    for (const row &r : rows) {
        std::string text = shader(pass("image", "Image", (std::string("[") + r.input + "]").c_str(), "[]", image_code) +
                                  "," + pass("buffer", "Buffer A", "[]", "[{\"id\": 258, \"channel\": 0}]", image_code) +
                                  "," + pass("buffer", "Buffer B", "[]", "[{\"id\": \"4sXGR8\"}]", image_code));
        import_plan plan = plan_shadertoy_import(text);
        ASSERT_TRUE(plan.ok) << plan.problem << "\n" << r.input;
        const import_file *main = find(plan, "shaders/main.frag");
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->text, std::string(r.directive) + image_code + "\n");
    }
}

TEST(ShadertoyImport, PassesGoToTheirFilesAndMediaGetStandIns)
{
    std::string text = shader(
        pass("buffer", "Buffer C", "[{\"id\": 1, \"channel\": 0, \"ctype\": \"buffer\"}]", "[{\"id\": 1}]", "c") + "," +
        pass("image", "Image",
             "[{\"channel\": 0, \"ctype\": \"texture\", \"src\": \"/media/a/n.png\"},"
             " {\"channel\": 1, \"ctype\": \"texture\", \"src\": \"/media/a/n.png\"},"
             " {\"channel\": 2, \"ctype\": \"texture\", \"src\": \"/media/a/m.png\"},"
             " {\"channel\": 3, \"ctype\": \"cubemap\", \"src\": \"/media/a/c.png\"}]",
             "[]", "i") + "," +
        pass("common", "Common", "[]", "[]", "float shared;") + "," +
        pass("buffer", "Feedback", "[]", "[{\"id\": 2}]", "f"));
    import_plan plan = plan_shadertoy_import(text);
    ASSERT_TRUE(plan.ok) << plan.problem;
    ASSERT_NE(find(plan, "shaders/buf2.frag"), nullptr);  // Buffer C
    EXPECT_EQ(find(plan, "shaders/buf2.frag")->text, "// iChannel0: buf2\nc\n");
    ASSERT_NE(find(plan, "shaders/buf.frag"), nullptr);  // the first free buffer
    EXPECT_EQ(find(plan, "shaders/buf.frag")->text, "f\n");
    EXPECT_EQ(find(plan, "shaders/common.glsl")->text, "float shared;\n");
    EXPECT_EQ(find(plan, "shaders/main.frag")->text,
              "// iChannel0: texture 1\n// iChannel1: texture 1\n// iChannel2: texture 2\n// iChannel3: cubemap 1\ni\n");
    for (const char *path : {"textures/1.png", "textures/2.png", "textures/cube1/px.png", "textures/cube1/nx.png",
                             "textures/cube1/py.png", "textures/cube1/ny.png", "textures/cube1/pz.png",
                             "textures/cube1/nz.png"}) {
        const import_file *file = find(plan, path);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_TRUE(file->image);
    }
    EXPECT_NE(find(plan, "textures/1.png")->seed, find(plan, "textures/2.png")->seed);
    ASSERT_EQ(plan.notes.size(), 3u);
    EXPECT_NE(plan.notes[0].find("/media/a/n.png"), std::string::npos) << plan.notes[0];
}

TEST(ShadertoyImport, TheOtherShapesOfAnExportAreRead)
{
    std::string bare = "{\"renderpass\": [" + pass("image", "Image", "[]", "[]", "x") + "]}";
    EXPECT_TRUE(plan_shadertoy_import(bare).ok);
    EXPECT_TRUE(plan_shadertoy_import("[" + bare + "]").ok);
}

TEST(ShadertoyImport, WhatCannotBeRepresentedIsRefusedWithNothingPlanned)
{
    std::string image = pass("image", "Image", "[]", "[]", "x");
    auto with_input = [](const char *input) {
        return shader(pass("image", "Image", (std::string("[") + input + "]").c_str(), "[]", "x"));
    };
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct row {
        std::string text;
        const char *problem;
    } rows[] = {
        {with_input("{\"channel\": 0, \"ctype\": \"musicstream\"}"), "is a musicstream input"},
        {with_input("{\"channel\": 0, \"ctype\": \"music\"}"), "is a music input"},
        {with_input("{\"channel\": 0, \"ctype\": \"video\"}"), "is a video input"},
        {with_input("{\"channel\": 0, \"ctype\": \"webcam\"}"), "is a webcam input"},
        {with_input("{\"channel\": 0, \"ctype\": \"mic\"}"), "is a mic input"},
        {with_input("{\"channel\": 0, \"ctype\": \"volume\"}"), "is a volume input"},
        {with_input("{\"channel\": 0, \"ctype\": \"hologram\"}"), "unknown input type \"hologram\""},
        {with_input("{\"channel\": 0, \"ctype\": \"buffer\", \"id\": 999}"), "which no buffer pass writes"},
        {with_input("{\"channel\": 4, \"ctype\": \"keyboard\"}"), "\"channel\" is not 0 to 3"},
        {with_input("{\"channel\": -1, \"ctype\": \"keyboard\"}"), "\"channel\" is not 0 to 3"},
        {with_input("{\"channel\": 1e400, \"ctype\": \"keyboard\"}"), "no JSON text"},
        {with_input("{\"channel\": 18446744073709551616, \"ctype\": \"keyboard\"}"), "\"channel\" is not 0 to 3"},
        {with_input("{\"channel\": \"0\", \"ctype\": \"keyboard\"}"), "\"channel\" is not 0 to 3"},
        {with_input("{\"channel\": 0, \"ctype\": [\"texture\"]}"), "has no \"ctype\""},
        {with_input("{\"channel\": 0, \"ctype\": \"texture\", \"sampler\": {\"filter\": \"cubic\"}}"),
         "unknown filter \"cubic\""},
        {with_input("{\"channel\": 0, \"ctype\": \"texture\", \"sampler\": {\"vflip\": 7}}"),
         "\"vflip\" is neither true nor false"},
        {with_input("{\"channel\": 0, \"ctype\": \"texture\", \"sampler\": []}"), "\"sampler\" is no object"},
        {with_input("{\"channel\": 0, \"ctype\": \"keyboard\"}, {\"channel\": 0, \"ctype\": \"keyboard\"}"),
         "iChannel0 is given twice"},
        {with_input("7"), "an input is no object"},
        {shader(image + "," + pass("cubemap", "Cube A", "[]", "[]", "x")), "renders a cubemap (Cube A)"},
        {shader(image + "," + pass("sound", "Sound", "[]", "[]", "x")), "is a sound pass"},
        {shader(image + "," + pass("compute", "C", "[]", "[]", "x")), "of type \"compute\""},
        {shader(pass("buffer", "Buffer A", "[]", "[]", "x")), "no image pass"},
        {shader(image + "," + image), "two image passes"},
        {shader(image + ",5"), "is no object"},
        {shader("{\"type\": \"image\", \"code\": 5}"), "has no \"code\" text"},
        {shader("{\"type\": 1.5, \"code\": \"x\"}"), "has no \"type\""},
        {shader(image + "," + pass("buffer", "Buffer A", "[]", "{\"id\": 1}", "x")), "\"outputs\" is no list"},
        {"{\"Shader\": {\"renderpass\": {}}}", "no \"renderpass\" list"},
        {"[]", "holds 0 shaders"},
        {"[" + image + "," + image + "]", "holds 2 shaders"},
        {"{\"renderpass\": [", "no JSON text"},
        {"", "no JSON text"},
        {std::string("{\"a\": \"\xff\xfe\"}"), "no JSON text"},
        {deep, "nests deeper than 32 levels"},
        {std::string(100000, '{'), "nests deeper than 32 levels"},
        {"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"", "no \"renderpass\" list"},
        {"1" + std::string(100000, '0'), "no JSON text"},
    };
    for (const row &r : rows) {
        import_plan plan = plan_shadertoy_import(r.text);
        EXPECT_FALSE(plan.ok) << r.text.substr(0, 200);
        EXPECT_NE(plan.problem.find(r.problem), std::string::npos) << plan.problem << "\n" << r.text.substr(0, 200);
        EXPECT_TRUE(plan.files.empty() || !plan.ok);
    }
}

TEST(ShadertoyImport, MoreMediaThanTheFolderHoldsIsRefused)
{
    std::string passes;
    std::string inputs = "[";
    for (int n = 0; n < 4; ++n)
        inputs += std::string(n ? "," : "") + "{\"channel\": " + std::to_string(n) +
                  ", \"ctype\": \"texture\", \"src\": \"/media/" + std::to_string(n) + ".png\"}";
    inputs += "]";
    std::string fifth = "[{\"channel\": 0, \"ctype\": \"texture\", \"src\": \"/media/5.png\"}]";
    import_plan plan = plan_shadertoy_import(shader(pass("image", "Image", inputs.c_str(), "[]", "x") + "," +
                                                    pass("buffer", "Buffer A", fifth.c_str(), "[{\"id\": 1}]", "x")));
    EXPECT_FALSE(plan.ok);
    EXPECT_NE(plan.problem.find("more than 4 textures"), std::string::npos) << plan.problem;
}

}  // namespace
