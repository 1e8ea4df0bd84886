// The SPIR-V check that runs before a module reaches the driver: structure
// and ids over hand-built modules, declarations over modules that
// glslangValidator compiled from tests/fixtures/shaders; and the reader of
// shader files in front of it.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vk_utils/vk_pipeline.h"
#include "vk_utils/vk_spirv_check.h"

namespace {

constexpr uint32_t magic = 0x07230203;
constexpr uint32_t model_vertex = 0;
constexpr uint32_t model_fragment = 4;
constexpr VkShaderStageFlagBits fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr VkShaderStageFlagBits vertex = VK_SHADER_STAGE_VERTEX_BIT;

using words = std::vector<uint32_t>;

constexpr uint32_t op(uint32_t length, uint32_t opcode)
{
    return length << 16 | opcode;
}

// A NUL-terminated string packed into words, little-endian.
words pack(const std::string &text)
{
    words packed((text.size() + 4) / 4, 0);
    memcpy(packed.data(), text.data(), text.size());
    return packed;
}

words entry_point(uint32_t model, uint32_t id, const std::string &name)
{
    words name_words = pack(name);
    words instruction = {op(static_cast<uint32_t>(3 + name_words.size()), 15), model, id};
    instruction.insert(instruction.end(), name_words.begin(), name_words.end());
    return instruction;
}

// A complete module: the entry points given (function %1 by default), then
// %2 void, %3 its function type, %1 the function with label %4 and `body`
// (OpReturn by default). `decorations` go between the entry points and the
// types; the bound is 5 unless given.
struct module_parts {
    std::vector<words> entry_points = {entry_point(model_fragment, 1, "main")};
    std::vector<words> decorations;
    words body = {op(1, 253)};
    uint32_t bound = 5;
};

words build(const module_parts &parts)
{
    words m = {magic, 0x00010000, 0, parts.bound, 0};
    m.insert(m.end(), {op(2, 17), 1});     // OpCapability Shader
    m.insert(m.end(), {op(3, 14), 0, 1});  // OpMemoryModel Logical GLSL450
    for (const words &e : parts.entry_points)
        m.insert(m.end(), e.begin(), e.end());
    for (const words &d : parts.decorations)
        m.insert(m.end(), d.begin(), d.end());
    m.insert(m.end(), {op(2, 19), 2});           // %2 = OpTypeVoid
    m.insert(m.end(), {op(3, 33), 3, 2});        // %3 = OpTypeFunction %2
    m.insert(m.end(), {op(5, 54), 2, 1, 0, 3});  // %1 = OpFunction %2 None %3
    m.insert(m.end(), {op(2, 248), 4});          // %4 = OpLabel
    m.insert(m.end(), parts.body.begin(), parts.body.end());
    m.push_back(op(1, 56));  // OpFunctionEnd
    return m;
}

vk_spirv_facts check(const words &code, VkShaderStageFlagBits stage, size_t size = SIZE_MAX,
                     const vk_shader_interface *offered = nullptr)
{
    return vk_check_spirv(code.data(), size == SIZE_MAX ? code.size() * 4 : size, stage, offered);
}

TEST(SpirvCheck, StructureOfHandBuiltModules)
{
    const words good = build({});
    words bad_magic = good, swapped = good, version_2 = good, version_1_7 = good, reserved = good;
    bad_magic[0] = 0x12345678;
    swapped[0] = 0x03022307;
    version_2[1] = 0x00020000;
    version_1_7[1] = 0x00010700;
    reserved[4] = 1;
    words huge_bound = good, zero_bound = good, bound_past_words = good;
    huge_bound[3] = 0x7fffffff;
    zero_bound[3] = 0;
    bound_past_words[3] = static_cast<uint32_t>(good.size()) + 1;

    module_parts id_at_bound;
    id_at_bound.body = {op(2, 248), 5, op(1, 253)};  // a second label with id 5 == the bound
    module_parts id_zero;
    id_zero.body = {op(2, 248), 0, op(1, 253)};
    module_parts defined_twice;
    defined_twice.body = {op(2, 248), 4, op(1, 253)};
    module_parts undefined;
    undefined.bound = 7;
    undefined.decorations = {{op(3, 71), 6, 0}};  // OpDecorate %6 RelaxedPrecision, never defined
    module_parts unknown_opcode;
    unknown_opcode.body = {op(1, 9999), op(1, 253)};
    module_parts zero_length;
    zero_length.body = {0, op(1, 253)};
    module_parts extra_words;
    extra_words.body = {op(2, 253), 7};  // OpReturn takes no operands
    module_parts missing_operand;
    missing_operand.body = {op(1, 248), op(1, 253)};  // OpLabel without its id
    module_parts unterminated_name;
    unterminated_name.entry_points = {{op(4, 15), model_fragment, 1, 0x6e69616d}};  // "main" with no NUL
    module_parts unknown_decoration;
    unknown_decoration.decorations = {{op(3, 71), 1, 99999}};
    module_parts decoration_group;
    decoration_group.bound = 6;
    decoration_group.decorations = {{op(2, 73), 5}};  // %5 = OpDecorationGroup
    module_parts entry_not_function;
    entry_not_function.entry_points = {entry_point(model_fragment, 4, "main")};  // %4 is the label
    module_parts nested_function;
    nested_function.bound = 7;
    nested_function.body = {op(5, 54), 2, 5, 0, 3, op(2, 248), 6, op(1, 253), op(1, 56), op(1, 253)};
    module_parts stray_end;
    stray_end.body = {op(1, 253), op(1, 56)};
    words bad_function_control = build({});
    // The OpFunction's control mask is word 3 of its instruction: set a bit no grammar knows.
    for (size_t i = 5; i < bad_function_control.size(); ++i)
        if (bad_function_control[i] == op(5, 54)) {
            bad_function_control[i + 3] = 0x40000000;
            break;
        }
    words cut_short = good;
    cut_short.pop_back();
    cut_short.pop_back();  // OpReturn and OpFunctionEnd gone: well-formed words, but the function has no end
    words past_end = good;
    past_end.back() = op(2, 56);  // OpFunctionEnd claims a word past the end

    module_parts two_stages;
    two_stages.entry_points = {entry_point(model_vertex, 1, "main"), entry_point(model_fragment, 1, "main")};
    module_parts helper_first;
    helper_first.entry_points = {entry_point(model_fragment, 1, "helper"), entry_point(model_fragment, 1, "main")};
    module_parts vertex_main;
    vertex_main.entry_points = {entry_point(model_vertex, 1, "main")};
    module_parts longer_name;
    longer_name.entry_points = {entry_point(model_fragment, 1, "mainx")};
    module_parts shorter_name;
    shorter_name.entry_points = {entry_point(model_fragment, 1, "mai")};
    module_parts no_entry;
    no_entry.entry_points = {};

    const struct {
        const char *name;
        words code;
        VkShaderStageFlagBits stage;
        size_t size;           // SIZE_MAX: the whole array
        const char *expected;  // nullptr: accepted; else a part of the reason
    } cases[] = {
        {"minimal fragment module", good, fragment, SIZE_MAX, nullptr},
        {"minimal vertex module", build(vertex_main), vertex, SIZE_MAX, nullptr},
        {"main for each of two stages", build(two_stages), fragment, SIZE_MAX, nullptr},
        {"another entry point before main", build(helper_first), fragment, SIZE_MAX, nullptr},
        {"empty", good, fragment, 0, "empty"},
        {"size not a multiple of 4", good, fragment, 4 * good.size() - 2, "multiple of 4"},
        {"too short for a header", {magic, 0x00010000, 0, 16}, fragment, SIZE_MAX, "too short"},
        {"bad magic", bad_magic, fragment, SIZE_MAX, "magic"},
        {"the other byte order", swapped, fragment, SIZE_MAX, "other byte order"},
        {"version 2.0", version_2, fragment, SIZE_MAX, "version"},
        {"version 1.7", version_1_7, fragment, SIZE_MAX, "version"},
        {"reserved word set", reserved, fragment, SIZE_MAX, "reserved"},
        {"bound 0x7fffffff", huge_bound, fragment, SIZE_MAX, "bound 2147483647"},
        {"bound 0", zero_bound, fragment, SIZE_MAX, "bound 0"},
        {"bound past the word count", bound_past_words, fragment, SIZE_MAX, "bound"},
        {"an id equal to the bound", build(id_at_bound), fragment, SIZE_MAX, "outside the header's bound"},
        {"id 0", build(id_zero), fragment, SIZE_MAX, "the id 0"},
        {"an id defined twice", build(defined_twice), fragment, SIZE_MAX, "defined twice"},
        {"an id used but never defined", build(undefined), fragment, SIZE_MAX, "no instruction defines"},
        {"an unknown opcode", build(unknown_opcode), fragment, SIZE_MAX, "unknown instruction (opcode 9999)"},
        {"an instruction of length 0", build(zero_length), fragment, SIZE_MAX, "malformed instruction"},
        {"an instruction past the end", past_end, fragment, SIZE_MAX, "malformed instruction"},
        {"extra operand words", build(extra_words), fragment, SIZE_MAX, "too many"},
        {"a missing operand", build(missing_operand), fragment, SIZE_MAX, "lacks an operand"},
        {"a string without its end", build(unterminated_name), fragment, SIZE_MAX, "string"},
        {"an unknown decoration", build(unknown_decoration), fragment, SIZE_MAX, "unknown operand value 99999"},
        {"an unknown mask bit", bad_function_control, fragment, SIZE_MAX, "unknown mask bits"},
        {"decoration groups", build(decoration_group), fragment, SIZE_MAX, "decoration groups"},
        {"no entry point", build(no_entry), fragment, SIZE_MAX, "no entry point"},
        {"main for the wrong stage", build(vertex_main), fragment, SIZE_MAX, "another shader stage"},
        {"entry point with a longer name", build(longer_name), fragment, SIZE_MAX, "no entry point"},
        {"entry point with a shorter name", build(shorter_name), fragment, SIZE_MAX, "no entry point"},
        {"cut at an instruction boundary", cut_short, fragment, SIZE_MAX, "ends inside a function"},
        {"an entry point that names no function", build(entry_not_function), fragment, SIZE_MAX,
         "not a function"},
        {"a function inside a function", build(nested_function), fragment, SIZE_MAX, "inside another"},
        {"a function end without a function", build(stray_end), fragment, SIZE_MAX, "never began"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vk_spirv_facts facts = check(c.code, c.stage, c.size);
        if (c.expected == nullptr) {
            EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
        } else {
            EXPECT_FALSE(vk_spirv_usable(&facts));
            EXPECT_NE(strstr(facts.problem, c.expected), nullptr) << facts.problem;
        }
    }
}

// The fact the clear decision needs: can the module leave a pixel unwritten?
TEST(SpirvCheck, MayDiscardComesFromTheSameWalk)
{
    const struct {
        const char *name;
        words body;
        bool may_discard;
    } cases[] = {
        {"OpReturn", {op(1, 253)}, false},
        {"OpKill", {op(1, 252)}, true},
        {"OpTerminateInvocation", {op(1, 4416)}, true},
        {"OpDemoteToHelperInvocation", {op(1, 5380), op(1, 253)}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        module_parts parts;
        parts.body = c.body;
        vk_spirv_facts facts = check(build(parts), fragment);
        EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
        EXPECT_EQ(facts.may_discard, c.may_discard);
    }
}

std::vector<char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's own interface: bindings 0, 4 and 8 with 4, 4 and 1 float
// samplers, 68 bytes of push constants, three floats at location 0.
const VkDescriptorSetLayoutBinding program_bindings[] = {
    {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {8, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
};
const vk_shader_interface program_interface = {program_bindings, 3, 68, 1u << 0, nullptr, nullptr};

TEST(SpirvCheck, DeclarationsAgainstTheProgramsInterface)
{
    const struct {
        const char *file;
        VkShaderStageFlagBits stage;
        const char *expected;  // nullptr: accepted; else the reason, or its start
        uint32_t push_constant_size;
        bool may_discard;
    } cases[] = {
        {"good_full.frag", fragment, nullptr, 68, false},
        {"good_short_array.frag", fragment, nullptr, 16, false},
        {"good_vec4_input.vert", vertex, nullptr, 0, false},
        {"discard.frag", fragment, nullptr, 0, true},
        {"set1.frag", fragment, "it declares set 1, binding 0 (a float 2D combined image sampler), which the program "
                                "does not offer; it offers set 0", 0, false},
        {"binding12.frag", fragment, "it declares set 0, binding 12 (a float 2D combined image sampler), which the "
                                     "program does not offer", 0, false},
        {"binding9.frag", fragment, "it declares set 0, binding 9", 0, false},
        {"binding2.frag", fragment, "it declares set 0, binding 2", 0, false},
        {"push128.frag", fragment, "it declares a push-constant block of 128 bytes; the program offers 68 bytes", 128,
         false},
        {"push72.frag", fragment, "it declares a push-constant block of 72 bytes; the program offers 68 bytes", 72,
         false},
        {"ubo0.frag", fragment, "it declares a uniform buffer at binding 0; ", 0, false},
        {"ssbo4.frag", fragment, "it declares a storage buffer at binding 4; ", 0, false},
        {"array16.frag", fragment, "it declares an array of 16 at binding 0, which holds 4; ", 0, false},
        {"isampler.frag", fragment, "it declares an integer combined image sampler at binding 8; ", 0, false},
        {"sampler3d.frag", fragment, "it declares a 3D combined image sampler at binding 0; ", 0, false},
        {"texture_only.frag", fragment, "it declares an image without a sampler at binding 0; ", 0, false},
        {"input1.vert", vertex, "it declares a vertex input at location 1; the program offers location 0", 0, false},
        {"ivec_input.vert", vertex, "it declares a vertex input at location 0 that is not a 32-bit float", 0, false},
        {"mat_input.vert", vertex, "it declares a vertex input at location 0 that is not a 32-bit float", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<char> code = read_file(std::string(FIXTURE_DIR "/shaders/") + c.file + ".spv");
        ASSERT_FALSE(code.empty());

        // Every fixture is well-formed SPIR-V: without an interface, all pass.
        vk_spirv_facts alone = vk_check_spirv(code.data(), code.size(), c.stage, nullptr);
        EXPECT_TRUE(vk_spirv_usable(&alone)) << alone.problem;

        vk_spirv_facts facts = vk_check_spirv(code.data(), code.size(), c.stage, &program_interface);
        if (c.expected == nullptr) {
            EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
        } else {
            EXPECT_EQ(std::string(facts.problem).substr(0, strlen(c.expected)), c.expected);
            // The reason says what the program offers as well.
            if (c.stage == fragment && strstr(c.file, "push") == nullptr) {
                EXPECT_NE(strstr(facts.problem, "binding 0, 4 at binding 4, 1 at binding 8"), nullptr)
                    << facts.problem;
            }
        }
        EXPECT_EQ(facts.push_constant_size, c.push_constant_size);
        EXPECT_EQ(facts.may_discard, c.may_discard);
    }
}

// Type graphs that a small module can make expensive: a type that refers to
// itself, structs that use the struct below them many times, and a great
// many decorated variables. Each once took the check minutes or forever.
TEST(SpirvCheck, CostlyTypeGraphsAreCheckedQuickly)
{
    // %5 uint, %6 = 2, %7 = an array of %7 itself, %9 an input of that type.
    module_parts self_array;
    self_array.bound = 10;
    self_array.entry_points = {entry_point(model_vertex, 1, "main")};
    self_array.entry_points[0][0] += 1 << 16;
    self_array.entry_points[0].push_back(9);
    self_array.decorations = {{op(4, 21), 5, 32, 0}, {op(4, 43), 5, 6, 2}, {op(4, 28), 7, 7, 6},
                              {op(4, 32), 8, 1, 7}, {op(4, 59), 8, 9, 1}};
    vk_spirv_facts facts = check(build(self_array), vertex, SIZE_MAX, &program_interface);
    EXPECT_FALSE(vk_spirv_usable(&facts));

    // Six levels of structs with 60 members of the level below: 60^6 paths
    // to the floats at the bottom of a 68-byte-or-less push-constant block.
    constexpr uint32_t levels = 6, members = 60;
    module_parts nested;
    uint32_t next = 5, below = next++;
    nested.decorations = {{op(3, 22), below, 32}};  // a float
    for (uint32_t level = 0; level < levels; ++level) {
        words type = {op(2 + members, 30), next};
        type.insert(type.end(), members, below);
        nested.decorations.push_back(type);
        below = next++;
    }
    nested.decorations.insert(nested.decorations.begin(), {op(3, 71), below, 2});  // Block
    nested.decorations.push_back({op(4, 32), next, 9, below});                     // pointer, push constant
    nested.decorations.push_back({op(4, 59), next, next + 1, 9});
    nested.bound = next + 2;
    facts = check(build(nested), fragment, SIZE_MAX, &program_interface);
    EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;

    // The same struct as private storage: 60^6 floats, measured through one
    // visit per type.
    module_parts nested_private = nested;
    nested_private.decorations[nested_private.decorations.size() - 2] = {op(4, 32), next, 6, below};
    nested_private.decorations.back() = {op(4, 59), next, next + 1, 6};
    facts = check(build(nested_private), fragment, SIZE_MAX, &program_interface);
    EXPECT_STREQ(facts.problem, "it declares private storage of 186624000000 bytes (a struct); the program allows at "
                                "most 131072 bytes");

    // 100,000 outputs with a location each: the second, at location 1, is
    // refused (the colour target is at location 0 alone).
    constexpr uint32_t outputs = 100000;
    module_parts many;
    for (uint32_t n = 0; n < outputs; ++n)
        many.decorations.push_back({op(4, 71), 7 + n, 30, n});  // Location n
    many.decorations.push_back({op(3, 22), 5, 32});
    many.decorations.push_back({op(4, 32), 6, 3, 5});
    for (uint32_t n = 0; n < outputs; ++n)
        many.decorations.push_back({op(4, 59), 6, 7 + n, 3});
    many.bound = 7 + outputs;
    facts = check(build(many), fragment, SIZE_MAX, &program_interface);
    const char *at_location_1 = "it declares a fragment output at location 1; ";
    EXPECT_EQ(std::string(facts.problem).substr(0, strlen(at_location_1)), at_location_1);
    EXPECT_FALSE(facts.may_discard);

    // The same 100,000 variables as private floats, each decorated and each
    // measured: 400000 bytes in all.
    module_parts many_private = many;
    for (words &instruction : many_private.decorations) {
        if (instruction[0] == op(4, 32))
            instruction[2] = 6;  // a Private pointer
        if (instruction[0] == op(4, 59))
            instruction[3] = 6;  // a Private variable
    }
    facts = check(build(many_private), fragment, SIZE_MAX, &program_interface);
    EXPECT_STREQ(facts.problem, "it declares private and function-local storage of 400000 bytes in all; the program "
                                "allows at most 262144 bytes in all (and 131072 in one variable)");
}

std::vector<char> fixture_module(const std::string &file)
{
    return read_file(std::string(FIXTURE_DIR "/shaders/") + file + ".spv");
}

const char target_offer[] = "the program offers one colour target of 32-bit floats: a float, vec2, vec3 or vec4 at "
                            "location 0, component 0";
const char stage_offer[] = "the program passes float, vec2, vec3 or vec4 (32-bit floats) at locations 0 to 15 "
                           "between the stages";

// The stages' own inputs and outputs, and private and function-local
// storage, each module checked alone.
TEST(SpirvCheck, StageInputsOutputsAndStorage)
{
    const std::string target = target_offer, stages = stage_offer;
    const std::string storage_bound = "; the program allows at most 131072 bytes";
    const struct {
        const char *file;
        VkShaderStageFlagBits stage;
        std::string expected;  // empty: accepted; else the whole reason
    } cases[] = {
        {"good_vec3_output.frag", fragment, ""},
        {"good_depth_only.frag", fragment, ""},
        {"good_varying.vert", vertex, ""},
        {"good_varying.frag", fragment, ""},
        {"input_location1.frag", fragment, ""},  // no vertex shader known: a float input passes
        {"good_lookup_table.frag", fragment, ""},
        {"good_spec_constant_op.frag", fragment, ""},  // OpSpecConstantOp of nine kinds
        {"output_location3.frag", fragment, "it declares a fragment output at location 3; " + target},
        {"output_ivec4.frag", fragment, "it declares a fragment output at location 0 (ivec4); " + target},
        {"output_component1.frag", fragment, "it declares a fragment output at location 0, component 1; " + target},
        {"output_index1.frag", fragment,
         "it declares a fragment output at location 0 with index 1 (dual-source blending); " + target},
        {"output_array.frag", fragment, "it declares a fragment output at location 0 (an array of 2 vec4); " + target},
        {"output_location16.vert", vertex, "it declares a vertex output at location 16; " + stages},
        {"output_ivec2.vert", vertex, "it declares a vertex output at location 0 (ivec2); " + stages},
        {"output_array.vert", vertex, "it declares a vertex output at location 0 (an array of 2 float); " + stages},
        {"output_block.vert", vertex, "it declares a vertex output at location 0 (a struct); " + stages},
        {"output_double.vert", vertex, "it declares a vertex output at location 0 (dvec2); " + stages},
        {"input_int.frag", fragment, "it declares a fragment input at location 0 (int); " + stages},
        {"private_huge.frag", fragment,
         "it declares private storage of 800000000 bytes (an array of 200000000 float)" + storage_bound},
        {"local_huge.frag", fragment,
         "it declares function-local storage of 1600000 bytes (an array of 100000 vec4)" + storage_bound},
        {"private_nested.frag", fragment,
         "it declares private storage of 131080 bytes (an array of 2 structs)" + storage_bound},
        {"private_total.frag", fragment,
         "it declares private and function-local storage of 262148 bytes in all; the program allows at most 262144 "
         "bytes in all (and 131072 in one variable)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<char> code = fixture_module(c.file);
        ASSERT_FALSE(code.empty());
        vk_spirv_facts alone = vk_check_spirv(code.data(), code.size(), c.stage, nullptr);
        EXPECT_TRUE(vk_spirv_usable(&alone)) << alone.problem;
        vk_spirv_facts facts = vk_check_spirv(code.data(), code.size(), c.stage, &program_interface);
        EXPECT_EQ(facts.problem, c.expected);
    }

    // The built-in outputs stay the driver's: the sample mask, with a colour.
    const std::vector<char> mask = read_file(UNIT_SPIRV_DIR "/sample_mask_out.frag.spv");
    vk_spirv_facts facts = vk_check_spirv(mask.data(), mask.size(), fragment, &program_interface);
    EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
    EXPECT_TRUE(facts.may_discard);
}

// What GLSL cannot write but a file can hold. %5 is a 32-bit float and %6 a
// vec4 of it in every module; `types` adds more from %7, and the variable
// %20 has the pointer type %21 of `storage` to `type`.
words io_module(uint32_t model, uint32_t storage, uint32_t type, const std::vector<words> &types,
                const std::vector<words> &decorations)
{
    module_parts parts;
    parts.entry_points = {entry_point(model, 1, "main")};
    parts.bound = 40;
    parts.decorations = decorations;
    parts.decorations.push_back({op(3, 22), 5, 32});
    parts.decorations.push_back({op(4, 23), 6, 5, 4});
    parts.decorations.insert(parts.decorations.end(), types.begin(), types.end());
    parts.decorations.push_back({op(4, 32), 21, storage, type});
    parts.decorations.push_back({op(4, 59), 21, 20, storage});
    return build(parts);
}

TEST(SpirvCheck, StageInputsOutputsAndStorageThatOnlyAFileCanHold)
{
    constexpr uint32_t input = 1, output = 3, private_storage = 6;
    const words location_0 = {op(4, 71), 20, 30, 0};
    const std::string target = target_offer, stages = stage_offer;
    const words int64 = {op(4, 21), 7, 64, 0}, uint32 = {op(4, 21), 7, 32, 0};
    const struct {
        const char *name;
        uint32_t model;
        words code;
        std::string expected;  // empty: accepted
    } cases[] = {
        {"a colour output with component 0 and index 0", model_fragment,
         io_module(model_fragment, output, 6, {}, {location_0, {op(4, 71), 20, 31, 0}, {op(4, 71), 20, 32, 0}}), ""},
        {"a double colour output", model_fragment,
         io_module(model_fragment, output, 8, {{op(3, 22), 7, 64}, {op(4, 23), 8, 7, 4}}, {location_0}),
         "it declares a fragment output at location 0 (dvec4); " + target},
        {"a struct colour output", model_fragment,
         io_module(model_fragment, output, 7, {{op(3, 30), 7, 6}}, {location_0}),
         "it declares a fragment output at location 0 (a struct); " + target},
        {"a colour output without a location", model_fragment, io_module(model_fragment, output, 6, {}, {}),
         "it declares a fragment output (id 20) without a location; " + target},
        {"two colour outputs at location 0", model_fragment,
         io_module(model_fragment, output, 6, {{op(4, 59), 21, 22, output}}, {location_0, {op(4, 71), 22, 30, 0}}),
         "it declares more than one fragment output at location 0; " + target},
        {"a vertex output without a location", model_vertex, io_module(model_vertex, output, 5, {}, {}),
         "it declares a vertex output (id 20) without a location; " + stages},
        {"a vec3 vertex output from component 2", model_vertex,
         io_module(model_vertex, output, 7, {{op(4, 23), 7, 5, 3}}, {location_0, {op(4, 71), 20, 31, 2}}),
         "it declares a vertex output at location 0, component 2, with 3 components, past the location's four; " +
             stages},
        {"two fragment inputs that share a component", model_fragment,
         io_module(model_fragment, input, 7, {{op(4, 23), 7, 5, 2}, {op(4, 59), 21, 22, input}},
                   {location_0, {op(4, 71), 22, 30, 0}, {op(4, 71), 22, 31, 1}}),
         "it declares a fragment input at location 0 that shares components with another one"},
        {"a private array of itself", model_fragment,
         io_module(model_fragment, private_storage, 9, {uint32, {op(4, 43), 7, 8, 2}, {op(4, 28), 9, 9, 8}}, {}),
         "it declares private storage whose size the check cannot read (an array of 2 arrays of 2 arrays of 2 arrays "
         "of 2 arrays of 2 arrays of 2 arrays of 2 arrays of 2 arrays of 2 ...); the program allows at most 131072 "
         "bytes"},
        {"a private array of 2^40 floats", model_fragment,
         io_module(model_fragment, private_storage, 9, {int64, {op(5, 43), 7, 8, 0, 256}, {op(4, 28), 9, 5, 8}}, {}),
         "it declares private storage of 4398046511104 bytes (an array of 1099511627776 float); the program allows "
         "at most 131072 bytes"},
        {"a private array of 2^40 arrays of 2^40 vec4", model_fragment,
         io_module(model_fragment, private_storage, 10,
                   {int64, {op(5, 43), 7, 8, 0, 256}, {op(4, 28), 9, 6, 8}, {op(4, 28), 10, 9, 8}}, {}),
         "it declares private storage of more than 4611686018427387903 bytes (an array of 1099511627776 arrays of "
         "1099511627776 vec4); the program allows at most 131072 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VkShaderStageFlagBits stage = c.model == model_vertex ? vertex : fragment;
        vk_spirv_facts alone = check(c.code, stage);
        EXPECT_TRUE(vk_spirv_usable(&alone)) << alone.problem;
        vk_spirv_facts facts = check(c.code, stage, SIZE_MAX, &program_interface);
        EXPECT_EQ(facts.problem, c.expected);
    }
}

// A fragment shader against what the vertex shader of its pass writes.
TEST(SpirvCheck, FragmentInputsAgainstTheVertexShadersOutputs)
{
    const std::vector<char> varying = fixture_module("good_varying.vert");
    const std::vector<char> probe = read_file(UNIT_SPIRV_DIR "/probe.vert.spv");
    ASSERT_FALSE(varying.empty());
    ASSERT_FALSE(probe.empty());
    vk_spirv_facts writes_two = vk_check_spirv(varying.data(), varying.size(), vertex, &program_interface);
    vk_spirv_facts writes_none = vk_check_spirv(probe.data(), probe.size(), vertex, &program_interface);
    ASSERT_TRUE(vk_spirv_usable(&writes_two)) << writes_two.problem;
    ASSERT_TRUE(vk_spirv_usable(&writes_none)) << writes_none.problem;
    const uint8_t two[vk_spirv_stage_locations] = {0x3, 0xF};
    EXPECT_EQ(memcmp(writes_two.vertex_outputs, two, sizeof two), 0);
    const uint8_t none[vk_spirv_stage_locations] = {};
    EXPECT_EQ(memcmp(writes_none.vertex_outputs, none, sizeof none), 0);

    const struct {
        const vk_spirv_facts *vertex;
        const char *vertex_name;
        const char *fragment;
        const char *expected;  // empty: accepted
    } cases[] = {
        {&writes_two, "good_varying.vert", "good_varying.frag", ""},
        {&writes_two, "good_varying.vert", "good_full.frag", ""},
        // Fewer components than the vertex shader writes, as the validation layer allows.
        {&writes_two, "good_varying.vert", "input_location1.frag", ""},
        {&writes_none, "probe.vert", "good_full.frag", ""},
        {&writes_two, "good_varying.vert", "input_vec4.frag",
         "it declares a fragment input at location 0 (xyzw), which the vertex shader of its pass (good_varying.vert) "
         "does not write; that shader writes location 0 (xy), location 1 (xyzw)"},
        {&writes_none, "probe.vert", "input_location1.frag",
         "it declares a fragment input at location 1 (xy), which the vertex shader of its pass (probe.vert) does not "
         "write; that shader writes nothing"},
        {&writes_none, "probe.vert", "good_varying.frag",
         "it declares a fragment input at location 0 (xy), which the vertex shader of its pass (probe.vert) does not "
         "write; that shader writes nothing"},
        // Its own inputs come first: a wrong type whatever the vertex shader writes.
        {&writes_two, "good_varying.vert", "input_int.frag",
         "it declares a fragment input at location 0 (int); the program passes float, vec2, vec3 or vec4 (32-bit "
         "floats) at locations 0 to 15 between the stages"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.vertex_name) + " then " + c.fragment);
        const std::vector<char> code = fixture_module(c.fragment);
        ASSERT_FALSE(code.empty());
        vk_shader_interface paired = vk_after_vertex_shader(&program_interface, c.vertex, c.vertex_name);
        EXPECT_EQ(paired.bindings, program_interface.bindings);
        EXPECT_EQ(paired.push_constant_size, program_interface.push_constant_size);
        vk_spirv_facts facts = vk_check_spirv(code.data(), code.size(), fragment, &paired);
        EXPECT_STREQ(facts.problem, c.expected);
    }
}

// An array of no samplers, which GLSL cannot write but a file can hold.
TEST(SpirvCheck, AnArrayOfLengthZeroIsRefused)
{
    module_parts zero;
    zero.bound = 13;
    zero.decorations = {{op(4, 71), 12, 34, 0},              // DescriptorSet 0
                        {op(4, 71), 12, 33, 0},              // Binding 0
                        {op(3, 22), 5, 32},                  // float
                        {op(9, 25), 6, 5, 1, 0, 0, 0, 1, 0},  // 2D image of float, sampled
                        {op(3, 27), 7, 6},                   // sampled image
                        {op(4, 21), 8, 32, 0},               // uint
                        {op(4, 43), 8, 9, 0},                // 0
                        {op(4, 28), 10, 7, 9},               // sampler2D[0]
                        {op(4, 32), 11, 0, 10},              // UniformConstant pointer
                        {op(4, 59), 11, 12, 0}};
    vk_spirv_facts facts = check(build(zero), fragment, SIZE_MAX, &program_interface);
    EXPECT_FALSE(vk_spirv_usable(&facts));
    EXPECT_STREQ(facts.problem, "it declares an array of length 0 at set 0, binding 0");
}

// OpSpecConstantOp: its operands after the opcode it wraps are that
// opcode's, without the result type and id. %5 is int, %6 and %7 constants
// of it, %8 an ivec2 and %9 a composite constant of it; the case's
// instruction defines %10, and nothing defines %11.
TEST(SpirvCheck, SpecConstantOperationsTakeTheOperandsOfTheOpcodeTheyWrap)
{
    auto module = [](const words &operation) {
        module_parts parts;
        parts.bound = 12;
        parts.decorations = {{op(4, 21), 5, 32, 1},        // %5 = OpTypeInt 32 1
                             {op(4, 50), 5, 6, 3},         // %6 = OpSpecConstant %5 3
                             {op(4, 43), 5, 7, 2},         // %7 = OpConstant %5 2
                             {op(4, 23), 8, 5, 2},         // %8 = OpTypeVector %5 2
                             {op(5, 44), 8, 9, 6, 7},      // %9 = OpConstantComposite %8 %6 %7
                             operation};
        return build(parts);
    };
    const struct {
        const char *name;
        words operation;
        const char *expected;  // nullptr: accepted; else a part of the reason
    } cases[] = {
        {"IAdd of two ids", {op(6, 52), 5, 10, 128, 6, 7}, nullptr},
        {"SNegate of one id", {op(5, 52), 5, 10, 126, 6}, nullptr},
        {"Select of three ids", {op(7, 52), 5, 10, 169, 6, 6, 7}, nullptr},
        {"CompositeExtract with an index", {op(6, 52), 5, 10, 81, 9, 1}, nullptr},
        {"VectorShuffle with two indices", {op(8, 52), 8, 10, 79, 9, 9, 3, 0}, nullptr},
        {"CompositeInsert with an index", {op(7, 52), 8, 10, 82, 7, 9, 0}, nullptr},
        {"IAdd of one id", {op(5, 52), 5, 10, 128, 6}, "lacks an operand"},
        {"IAdd of three ids", {op(7, 52), 5, 10, 128, 6, 7, 7}, "has 1 words too many"},
        {"no opcode to wrap", {op(3, 52), 5, 10}, "lacks an operand"},
        {"an id past the bound", {op(6, 52), 5, 10, 128, 6, 12}, "outside the header's bound"},
        {"an id nothing defines", {op(6, 52), 5, 10, 128, 6, 11}, "no instruction defines"},
        {"an OpLoad", {op(5, 52), 5, 10, 61, 6}, "wraps opcode 61, which a shader's OpSpecConstantOp may not use"},
        {"a Kernel-only FAdd", {op(6, 52), 5, 10, 129, 6, 7}, "wraps opcode 129"},
        {"an OpSpecConstantOp", {op(7, 52), 5, 10, 52, 5, 10, 128}, "wraps opcode 52"},
        {"an unknown opcode", {op(4, 52), 5, 10, 9999}, "wraps opcode 9999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vk_spirv_facts facts = check(module(c.operation), fragment);
        if (c.expected == nullptr) {
            EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
        } else {
            EXPECT_FALSE(vk_spirv_usable(&facts));
            EXPECT_NE(strstr(facts.problem, c.expected), nullptr) << facts.problem;
        }
    }
}

TEST(SpirvCheck, ModulesOfTheWrongStageOrCutShort)
{
    const std::vector<char> frag = read_file(UNIT_SPIRV_DIR "/probe.frag.spv");
    const std::vector<char> vert = read_file(UNIT_SPIRV_DIR "/probe.vert.spv");
    ASSERT_FALSE(frag.empty());
    ASSERT_FALSE(vert.empty());
    auto usable = [](const std::vector<char> &code, size_t size, VkShaderStageFlagBits stage) {
        vk_spirv_facts facts = vk_check_spirv(code.data(), size, stage, &program_interface);
        return vk_spirv_usable(&facts);
    };
    EXPECT_TRUE(usable(frag, frag.size(), fragment));
    EXPECT_TRUE(usable(vert, vert.size(), vertex));
    EXPECT_FALSE(usable(frag, frag.size(), vertex));
    EXPECT_FALSE(usable(vert, vert.size(), fragment));
    EXPECT_FALSE(usable(frag, frag.size() - 1, fragment));
    EXPECT_FALSE(usable(frag, frag.size() - 4, fragment));

    // Unaligned storage is fine: the check reads bytes.
    std::vector<char> shifted(frag.size() + 1);
    memcpy(shifted.data() + 1, frag.data(), frag.size());
    vk_spirv_facts facts = vk_check_spirv(shifted.data() + 1, frag.size(), fragment, &program_interface);
    EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
}

// Every word of a real module changed in turn, and every length: the walk
// must neither crash nor read outside the code (the sanitizer build runs
// this too), and a refusal always has a reason.
TEST(SpirvCheck, EveryWordChangedAndEveryLength)
{
    const std::vector<char> bytes = read_file(FIXTURE_DIR "/shaders/good_full.frag.spv");
    ASSERT_FALSE(bytes.empty());
    const size_t count = bytes.size() / 4;
    for (size_t length = 0; length <= bytes.size(); length += 4) {
        std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        vk_spirv_facts facts = vk_check_spirv(cut.data(), cut.size(), fragment, &program_interface);
        EXPECT_EQ(vk_spirv_usable(&facts), length == bytes.size()) << length << ": " << facts.problem;
    }
    for (size_t i = 0; i < count; ++i) {
        for (uint32_t value : {0u, 1u, 0xFFFFu, 0x7fffffffu, 0xFFFFFFFFu, 0x00010000u}) {
            std::vector<char> changed = bytes;
            memcpy(changed.data() + 4 * i, &value, 4);
            vk_spirv_facts facts = vk_check_spirv(changed.data(), changed.size(), fragment, &program_interface);
            (void)facts;
        }
    }
}

}  // namespace

// The reader in front of the walk: only regular files, the size and the
// magic number checked before the rest is read, and never a wait on a FIFO.
namespace {

struct read_result {
    bool ok;
    std::string printed;
};

read_result read_shader(const std::string &path)
{
    vk_shader_code code = {};
    // The reader prints nothing itself: its lines are in the report.
    testing::internal::CaptureStdout();
    vk_error e = vk_read_shader_file(path.c_str(), &code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    vk_error_report(stdout, &e);
    read_result r = {vk_error_is_success(&e), testing::internal::GetCapturedStdout()};
    if (r.ok) {
        EXPECT_EQ(code.size, read_file(path).size());
    }
    vk_free_shader_code(&code);
    return r;
}

TEST(ShaderFileReader, RefusesWhatIsNoSmallRegularSpirvFile)
{
    char dir_template[] = "/tmp/shader-reader-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string fifo = dir + "/fifo.spv", huge = dir + "/huge.spv", swapped = dir + "/swapped.spv",
                      other = dir + "/other.spv", device = dir + "/device.spv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
    {
        std::ofstream out(huge, std::ios::binary);
        uint32_t m = magic;
        out.write(reinterpret_cast<const char *>(&m), 4);
    }
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(vk_max_shader_file_size) + 4), 0);
    std::ofstream(swapped, std::ios::binary).write("\x07\x23\x02\x03\0\0\0\0", 8);
    std::ofstream(other, std::ios::binary).write("\x89PNG\r\n\x1a\n", 8);

    const struct {
        std::string path;
        const char *printed;
    } cases[] = {
        {dir + "/none.spv", "Cannot open shader file "},
        {dir, "it is a directory, not a regular file"},
        {fifo, "it is a FIFO, not a regular file"},
        {device, "it is a character device, not a regular file"},
        {huge, "more than the 16777216 accepted"},
        {swapped, "it is SPIR-V in the other byte order"},
        {other, "it does not start with the SPIR-V magic number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        read_result r = read_shader(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
        EXPECT_NE(r.printed.find(c.path), std::string::npos) << r.printed;
    }
    EXPECT_TRUE(read_shader(UNIT_SPIRV_DIR "/probe.frag.spv").ok);

    for (const std::string &path : {fifo, huge, swapped, other, device})
        unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
