// The Windows program has no GLSL compiler: Debian ships none for mingw. A
// folder's sources are then read from their SPIR-V files (see scene_shaders).
#include "launcher/glsl_compiler.h"

bool glsl_compiler_available()
{
    return false;
}

glsl_compile_result compile_glsl(const std::string &, const char *file_name, VkShaderStageFlagBits)
{
    glsl_compile_result out = {};
    out.errors.push_back(std::string(file_name) + ": this build cannot compile GLSL");
    return out;
}

glsl_compile_result compile_glsl_bounded(const std::string &text, const char *file_name, VkShaderStageFlagBits stage,
                                         const glsl_compile_bounds *, const glsl_wait_hook *)
{
    return compile_glsl(text, file_name, stage);
}

glsl_compile_result compile_glsl_source(const std::string &text, const glsl_source_request &request)
{
    return compile_glsl(text, request.file_name, request.stage);
}

glsl_compile_result compile_glsl_source_bounded(const std::string &text, const glsl_source_request &request,
                                                const glsl_compile_bounds *, const glsl_wait_hook *)
{
    return compile_glsl_source(text, request);
}

void release_glsl_compiler()
{
}
