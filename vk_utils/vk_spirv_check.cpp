#include "vk_utils/vk_spirv_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "vk_utils/spirv/spirv_grammar_table.h"

namespace {
constexpr uint32_t spirv_magic = 0x07230203;
constexpr uint32_t header_words = 5;
constexpr uint32_t no_member = UINT32_MAX;

// Opcodes the walk reads.
enum : uint32_t {
    op_entry_point = 15,
    op_type_bool = 20,
    op_type_int = 21,
    op_type_float = 22,
    op_type_vector = 23,
    op_type_matrix = 24,
    op_type_image = 25,
    op_type_sampler = 26,
    op_type_sampled_image = 27,
    op_type_array = 28,
    op_type_runtime_array = 29,
    op_type_struct = 30,
    op_type_pointer = 32,
    op_constant = 43,
    op_spec_constant = 50,
    op_spec_constant_op = 52,
    op_variable = 59,
    op_vector_shuffle = 79,
    op_composite_extract = 81,
    op_composite_insert = 82,
    op_decorate = 71,
    op_member_decorate = 72,
    op_decoration_group = 73,
    op_group_decorate = 74,
    op_group_member_decorate = 75,
    op_function = 54,
    op_function_end = 56,
    op_kill = 252,
    op_terminate_invocation = 4416,
    op_demote_to_helper_invocation = 5380,
};

// Decorations the walk reads.
enum : uint32_t {
    dec_block = 2,
    dec_buffer_block = 3,
    dec_row_major = 4,
    dec_array_stride = 6,
    dec_matrix_stride = 7,
    dec_builtin = 11,
    builtin_sample_mask = 20,  // a value of dec_builtin
    dec_location = 30,
    dec_component = 31,
    dec_index = 32,
    dec_binding = 33,
    dec_descriptor_set = 34,
    dec_offset = 35,
};

// Storage classes.
enum : uint32_t {
    sc_uniform_constant = 0,
    sc_input = 1,
    sc_uniform = 2,
    sc_output = 3,
    sc_private = 6,
    sc_function = 7,
    sc_push_constant = 9,
    sc_storage_buffer = 12,
};

struct decoration {
    uint32_t target, member, kind, value;
};

struct variable {
    uint32_t id, pointer_type, storage_class;
};

// The walk's state. Host memory is a few bytes per id, and the bound is
// capped at the word count, so a module costs at most a few times its size.
struct walk {
    const unsigned char *bytes;
    uint32_t word_count;
    uint32_t bound;
    std::vector<uint32_t> definition;  // word index of the defining instruction, 0 = none
    std::vector<uint8_t> referenced;
    std::vector<decoration> decorations;
    std::vector<variable> variables;
    std::vector<uint32_t> entry_functions;
    mutable std::vector<uint64_t> struct_size;  // type_size of each struct id, 0 = not yet
    mutable std::vector<uint64_t> storage_bytes;  // storage_size of each array and struct id, see there
    vk_spirv_facts *facts;
    bool found_main, found_other_main;
    bool in_function;

    uint32_t word(uint32_t i) const
    {
        uint32_t w;
        memcpy(&w, bytes + 4 * static_cast<size_t>(i), 4);
        return w;
    }
    uint32_t opcode_of(uint32_t id) const
    {
        return id < bound && definition[id] != 0 ? word(definition[id]) & 0xFFFFu : 0;
    }
    // The n-th word of the instruction that defines id (0 is the opcode word).
    uint32_t def_word(uint32_t id, uint32_t n) const
    {
        uint32_t at = definition[id];
        uint32_t length = word(at) >> 16;
        return n < length ? word(at + n) : 0;
    }
    uint32_t def_length(uint32_t id) const
    {
        return word(definition[id]) >> 16;
    }
};

bool fail(vk_spirv_facts *facts, const char *format, ...)
{
    if (facts->problem[0] != '\0')
        return false;  // the first problem is the one reported
    va_list args;
    va_start(args, format);
    vsnprintf(facts->problem, sizeof facts->problem, format, args);
    va_end(args);
    return false;
}

int execution_model_for(VkShaderStageFlagBits stage)
{
    switch (stage) {
    case VK_SHADER_STAGE_VERTEX_BIT: return 0;
    case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT: return 1;
    case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT: return 2;
    case VK_SHADER_STAGE_GEOMETRY_BIT: return 3;
    case VK_SHADER_STAGE_FRAGMENT_BIT: return 4;
    case VK_SHADER_STAGE_COMPUTE_BIT: return 5;
    default: return -1;
    }
}

const spv_opcode_desc *find_opcode(uint32_t opcode)
{
    size_t low = 0, high = sizeof spv_opcode_table / sizeof spv_opcode_table[0];
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (spv_opcode_table[mid].opcode < opcode)
            low = mid + 1;
        else
            high = mid;
    }
    size_t count = sizeof spv_opcode_table / sizeof spv_opcode_table[0];
    return low < count && spv_opcode_table[low].opcode == opcode ? &spv_opcode_table[low] : nullptr;
}

const spv_enumerant_desc *find_enumerant(uint32_t kind, uint32_t value)
{
    size_t low = 0, high = sizeof spv_enumerant_table / sizeof spv_enumerant_table[0];
    auto before = [kind, value](const spv_enumerant_desc &e) {
        return e.kind < kind || (e.kind == kind && e.value < value);
    };
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (before(spv_enumerant_table[mid]))
            low = mid + 1;
        else
            high = mid;
    }
    size_t count = sizeof spv_enumerant_table / sizeof spv_enumerant_table[0];
    if (low < count && spv_enumerant_table[low].kind == kind && spv_enumerant_table[low].value == value)
        return &spv_enumerant_table[low];
    return nullptr;
}

// Whether an enumerated kind is a bit mask: its first enumerant tells.
bool is_bit_enum(uint32_t kind)
{
    const spv_enumerant_desc *first = nullptr;
    size_t low = 0, high = sizeof spv_enumerant_table / sizeof spv_enumerant_table[0];
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (spv_enumerant_table[mid].kind < kind)
            low = mid + 1;
        else
            high = mid;
    }
    size_t count = sizeof spv_enumerant_table / sizeof spv_enumerant_table[0];
    if (low < count && spv_enumerant_table[low].kind == kind)
        first = &spv_enumerant_table[low];
    return first != nullptr && first->bits;
}

// Operands of one instruction, read from `at` up to `end`.
struct cursor {
    uint32_t start, at, end;
    uint32_t opcode;
};

bool read_operand(walk &w, cursor &c, uint8_t kind);

bool read_id(walk &w, cursor &c, bool defines)
{
    if (c.at >= c.end)
        return fail(w.facts, "an instruction (opcode %u) lacks an operand", c.opcode);
    uint32_t id = w.word(c.at);
    if (id == 0 || id >= w.bound)
        return fail(w.facts, "an instruction (opcode %u) uses the id %u, outside the header's bound %u", c.opcode,
                    id, w.bound);
    if (defines) {
        if (w.definition[id] != 0)
            return fail(w.facts, "the id %u is defined twice", id);
        w.definition[id] = c.start;
    } else {
        w.referenced[id] = 1;
    }
    ++c.at;
    return true;
}

bool read_word(walk &w, cursor &c)
{
    if (c.at >= c.end)
        return fail(w.facts, "an instruction (opcode %u) lacks an operand", c.opcode);
    ++c.at;
    return true;
}

bool read_string(walk &w, cursor &c)
{
    for (; c.at < c.end; ++c.at) {
        uint32_t v = w.word(c.at);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(&v);
        if (b[0] == 0 || b[1] == 0 || b[2] == 0 || b[3] == 0) {
            ++c.at;
            return true;
        }
    }
    return fail(w.facts, "an instruction (opcode %u) holds a string without its end", c.opcode);
}

bool read_enum(walk &w, cursor &c, uint32_t enum_kind)
{
    if (c.at >= c.end)
        return fail(w.facts, "an instruction (opcode %u) lacks an operand", c.opcode);
    uint32_t value = w.word(c.at++);
    if (!is_bit_enum(enum_kind)) {
        const spv_enumerant_desc *e = find_enumerant(enum_kind, value);
        if (e == nullptr)
            return fail(w.facts, "an instruction (opcode %u) holds an unknown operand value %u", c.opcode, value);
        for (uint32_t i = 0; i < e->operand_count; ++i)
            if (!read_operand(w, c, spv_operand_table[e->first_operand + i].kind))
                return false;
        return true;
    }
    for (uint32_t bit = 0; bit < 32; ++bit) {
        uint32_t mask = 1u << bit;
        if ((value & mask) == 0)
            continue;
        const spv_enumerant_desc *e = find_enumerant(enum_kind, mask);
        if (e == nullptr)
            return fail(w.facts, "an instruction (opcode %u) holds unknown mask bits 0x%x", c.opcode, value);
        for (uint32_t i = 0; i < e->operand_count; ++i)
            if (!read_operand(w, c, spv_operand_table[e->first_operand + i].kind))
                return false;
    }
    return true;
}

bool read_operand(walk &w, cursor &c, uint8_t kind)
{
    switch (kind) {
    case spv_id:
    case spv_result_type: return read_id(w, c, false);
    case spv_result: return read_id(w, c, true);
    case spv_word: return read_word(w, c);
    case spv_string: return read_string(w, c);
    case spv_number:
        if (!read_word(w, c))
            return false;
        c.at = c.end;
        return true;
    case spv_pair_word_id: return read_word(w, c) && read_id(w, c, false);
    case spv_pair_id_word: return read_id(w, c, false) && read_word(w, c);
    case spv_pair_id_id: return read_id(w, c, false) && read_id(w, c, false);
    default: return read_enum(w, c, kind - spv_enum_first);
    }
}

bool note_declaration(walk &w, uint32_t at, uint32_t length, uint32_t opcode, VkShaderStageFlagBits stage)
{
    switch (opcode) {
    case op_function:
        if (w.in_function)
            return fail(w.facts, "a function begins inside another one at word %u", at);
        w.in_function = true;
        break;
    case op_function_end:
        if (!w.in_function)
            return fail(w.facts, "a function ends that never began at word %u", at);
        w.in_function = false;
        break;
    case op_entry_point: {
        w.entry_functions.push_back(w.word(at + 2));
        // The name is a NUL-terminated string packed into the words after the function id.
        size_t name_bytes = static_cast<size_t>(length - 3) * 4;
        const char *name = reinterpret_cast<const char *>(w.bytes + 4 * static_cast<size_t>(at + 3));
        bool is_main = strnlen(name, name_bytes) == 4 && memcmp(name, "main", 4) == 0;
        if (is_main && static_cast<int>(w.word(at + 1)) == execution_model_for(stage))
            w.found_main = true;
        else if (is_main)
            w.found_other_main = true;
        break;
    }
    case op_decorate:
        w.decorations.push_back({w.word(at + 1), no_member, w.word(at + 2), length > 3 ? w.word(at + 3) : 0});
        break;
    case op_member_decorate:
        w.decorations.push_back({w.word(at + 1), w.word(at + 2), w.word(at + 3), length > 4 ? w.word(at + 4) : 0});
        break;
    case op_variable: w.variables.push_back({w.word(at + 2), w.word(at + 1), w.word(at + 3)}); break;
    case op_kill:
    case op_terminate_invocation:
    case op_demote_to_helper_invocation: w.facts->may_discard = true; break;
    default: break;
    }
    return true;
}

// The operands of `desc` from its `skip`-th on, each by its quantifier.
bool read_operands(walk &w, cursor &c, const spv_opcode_desc *desc, uint32_t skip)
{
    for (uint32_t i = skip; i < desc->operand_count; ++i) {
        const spv_operand_desc &op = spv_operand_table[desc->first_operand + i];
        if (op.quantifier == spv_one) {
            if (!read_operand(w, c, op.kind))
                return false;
        } else if (op.quantifier == spv_optional) {
            if (c.at < c.end && !read_operand(w, c, op.kind))
                return false;
        } else {
            while (c.at < c.end)
                if (!read_operand(w, c, op.kind))
                    return false;
        }
    }
    return true;
}

// The opcodes an OpSpecConstantOp may wrap with the Shader capability (the
// Kernel-only ones have no place in Vulkan). Each takes a result type and a
// result id first, then ids and, for the composite ones, literals.
bool usable_in_spec_constant_op(uint32_t opcode)
{
    static constexpr uint16_t usable[] = {  // sorted
        op_vector_shuffle, op_composite_extract, op_composite_insert,
        113, 114, 115, 116,                           // UConvert, SConvert, FConvert, QuantizeToF16
        126, 128, 130, 132, 134, 135, 137, 138, 139,  // SNegate, IAdd, ISub, IMul, UDiv, SDiv, UMod, SRem, SMod
        164, 165, 166, 167, 168, 169,                 // LogicalEqual to LogicalNot, Select
        170, 171, 172, 173, 174, 175, 176, 177, 178, 179,  // IEqual to SLessThanEqual
        194, 195, 196, 197, 198, 199, 200,            // the shifts, BitwiseOr, BitwiseXor, BitwiseAnd, Not
    };
    return std::binary_search(std::begin(usable), std::end(usable), opcode);
}

bool walk_instruction(walk &w, uint32_t at, VkShaderStageFlagBits stage)
{
    uint32_t first = w.word(at);
    uint32_t length = first >> 16, opcode = first & 0xFFFFu;
    if (length == 0 || length > w.word_count - at)
        return fail(w.facts, "it holds a malformed instruction (opcode %u, %u words) at word %u", opcode, length, at);
    const spv_opcode_desc *desc = find_opcode(opcode);
    if (desc == nullptr)
        return fail(w.facts, "it holds an unknown instruction (opcode %u) at word %u", opcode, at);
    if (opcode == op_decoration_group || opcode == op_group_decorate || opcode == op_group_member_decorate)
        return fail(w.facts, "it uses decoration groups, which this program does not read");

    cursor c = {at, at + 1, at + length, opcode};
    if (!read_operands(w, c, desc, 0))
        return false;
    // An OpSpecConstantOp's grammar ends at the opcode it wraps; the
    // operands after it are that opcode's own, less its result type and id.
    if (opcode == op_spec_constant_op) {
        uint32_t inner = w.word(c.at - 1);
        if (!usable_in_spec_constant_op(inner))
            return fail(w.facts, "an OpSpecConstantOp at word %u wraps opcode %u, which a shader's OpSpecConstantOp "
                        "may not use", at, inner);
        if (!read_operands(w, c, find_opcode(inner), 2))
            return false;
    }
    if (c.at != c.end)
        return fail(w.facts, "an instruction (opcode %u) at word %u has %u words too many", opcode, at, c.end - c.at);
    return note_declaration(w, at, length, opcode, stage);
}

bool decoration_before(const decoration &a, const decoration &b)
{
    return a.target != b.target ? a.target < b.target : a.member != b.member ? a.member < b.member : a.kind < b.kind;
}

// The decorations are sorted (stably, by decoration_before) once the walk is done.
bool find_decoration(const walk &w, uint32_t target, uint32_t member, uint32_t kind, uint32_t *value)
{
    decoration key = {target, member, kind, 0};
    auto at = std::lower_bound(w.decorations.begin(), w.decorations.end(), key, decoration_before);
    if (at == w.decorations.end() || at->target != target || at->member != member || at->kind != kind)
        return false;
    if (value != nullptr)
        *value = at->value;
    return true;
}

// The value of a 32-bit (or 64-bit, below 2^32) integer constant, for array lengths.
bool constant_value(const walk &w, uint32_t id, uint64_t *value)
{
    uint32_t opcode = w.opcode_of(id);
    if ((opcode != op_constant && opcode != op_spec_constant) || w.def_length(id) < 4)
        return false;
    *value = w.def_word(id, 3);
    if (w.def_length(id) >= 5)
        *value |= static_cast<uint64_t>(w.def_word(id, 4)) << 32;
    return true;
}

constexpr uint64_t too_big = UINT64_MAX / 4;

uint64_t saturating_product(uint64_t a, uint64_t b)
{
    return b != 0 && a > too_big / b ? too_big : a * b;
}

// The bytes a type spans in an explicitly laid-out block; saturates instead of overflowing.
uint64_t type_size(const walk &w, uint32_t type, uint32_t matrix_stride, bool row_major, int depth)
{
    if (depth > 16)
        return too_big;
    switch (w.opcode_of(type)) {
    case op_type_bool:
    case op_type_int:
    case op_type_float: return w.opcode_of(type) == op_type_bool ? 4 : w.def_word(type, 2) / 8;
    case op_type_vector: return saturating_product(w.def_word(type, 3), type_size(w, w.def_word(type, 2), 0, false, depth + 1));
    case op_type_matrix: {
        uint32_t column = w.def_word(type, 2), columns = w.def_word(type, 3);
        uint64_t rows = w.opcode_of(column) == op_type_vector ? w.def_word(column, 3) : 1;
        uint64_t column_size = type_size(w, column, 0, false, depth + 1);
        if (matrix_stride == 0)
            return saturating_product(columns, column_size);
        return saturating_product(row_major ? rows : columns, matrix_stride);
    }
    case op_type_array: {
        uint64_t length = 0;
        if (!constant_value(w, w.def_word(type, 3), &length))
            return too_big;
        uint32_t stride = 0;
        uint64_t element = find_decoration(w, type, no_member, dec_array_stride, &stride)
                               ? stride
                               : type_size(w, w.def_word(type, 2), matrix_stride, row_major, depth + 1);
        return saturating_product(length, element);
    }
    case op_type_struct: {
        if (w.struct_size[type] != 0)
            return w.struct_size[type] - 1;
        w.struct_size[type] = too_big + 1;  // a struct that contains itself is too big
        uint64_t end = 0;
        for (uint32_t m = 0; m + 2 < w.def_length(type); ++m) {
            uint32_t offset = 0, stride = 0;
            find_decoration(w, type, m, dec_offset, &offset);
            find_decoration(w, type, m, dec_matrix_stride, &stride);
            bool member_row_major = find_decoration(w, type, m, dec_row_major, nullptr);
            uint64_t size = type_size(w, w.def_word(type, 2 + m), stride, member_row_major, depth + 1);
            if (size >= too_big)
                return too_big;
            if (offset + size > end)
                end = offset + size;
        }
        w.struct_size[type] = end + 1;
        return end;
    }
    default: return too_big;  // runtime arrays, pointers and the rest have no place in a push-constant block
    }
}

// What a resource variable's type is, in words for the messages, and
// whether it is what the program binds: a float 2D combined image sampler.
struct resource_kind {
    char text[96];
    bool float_sampler_2d;
};

resource_kind describe_resource(const walk &w, uint32_t type, uint32_t storage_class)
{
    resource_kind kind = {};
    auto say = [&kind](const char *text) { snprintf(kind.text, sizeof kind.text, "%s", text); };
    bool block = find_decoration(w, type, no_member, dec_block, nullptr);
    bool buffer_block = find_decoration(w, type, no_member, dec_buffer_block, nullptr);
    if (storage_class == sc_storage_buffer || (storage_class == sc_uniform && buffer_block)) {
        say("a storage buffer");
        return kind;
    }
    if (storage_class == sc_uniform || block) {
        say("a uniform buffer");
        return kind;
    }
    switch (w.opcode_of(type)) {
    case op_type_sampler: say("a sampler without an image"); return kind;
    case op_type_image:
        say(w.def_word(type, 7) == 2 ? "a storage image" : "an image without a sampler");
        return kind;
    case op_type_sampled_image: break;
    default: say("a resource of another kind"); return kind;
    }
    uint32_t image = w.def_word(type, 2);
    if (w.opcode_of(image) != op_type_image) {
        say("a malformed combined image sampler");
        return kind;
    }
    uint32_t sampled = w.def_word(image, 2), dim = w.def_word(image, 3), depth = w.def_word(image, 4);
    uint32_t arrayed = w.def_word(image, 5), multisampled = w.def_word(image, 6);
    bool is_float = w.opcode_of(sampled) == op_type_float && w.def_word(sampled, 2) == 32;
    static const char *const dims[] = {"1D", "2D", "3D", "cube", "rectangle", "buffer", "subpass"};
    const char *dim_text = dim < 7 ? dims[dim] : "unknown-dimension";
    if (!is_float)
        say(w.opcode_of(sampled) == op_type_int ? "an integer combined image sampler"
                                                : "a combined image sampler of a non-float type");
    else if (dim != 1 || arrayed != 0 || multisampled != 0)
        snprintf(kind.text, sizeof kind.text, "a %s%s%s combined image sampler", dim_text, arrayed ? " array" : "",
                 multisampled ? " multisampled" : "");
    else if (depth == 1)
        say("a depth-comparison (shadow) combined image sampler");
    else {
        say("a float 2D combined image sampler");
        kind.float_sampler_2d = true;
    }
    return kind;
}

// "set 0 with float 2D combined image samplers: 4 at binding 0, ..."
void describe_offer(const vk_shader_interface *offered, char *out, size_t size)
{
    int n = snprintf(out, size, "set 0 with float 2D combined image samplers:");
    for (uint32_t i = 0; i < offered->binding_count && n >= 0 && static_cast<size_t>(n) < size; ++i)
        n += snprintf(out + n, size - static_cast<size_t>(n), "%s %u at binding %u", i ? "," : "",
                      offered->bindings[i].descriptorCount, offered->bindings[i].binding);
}

bool check_resource(walk &w, const variable &v, const vk_shader_interface *offered)
{
    char offer[200];
    describe_offer(offered, offer, sizeof offer);
    uint32_t set = 0, binding = 0;
    bool has_set = find_decoration(w, v.id, no_member, dec_descriptor_set, &set);
    bool has_binding = find_decoration(w, v.id, no_member, dec_binding, &binding);
    if (!has_set || !has_binding)
        return fail(w.facts, "it declares a resource (id %u) without a descriptor set and binding; the program offers %s",
                    v.id, offer);

    uint32_t type = w.def_word(v.pointer_type, 3);
    uint64_t elements = 1;
    if (w.opcode_of(type) == op_type_runtime_array)
        return fail(w.facts, "it declares an array of unknown size at set %u, binding %u; the program offers %s", set,
                    binding, offer);
    if (w.opcode_of(type) == op_type_array) {
        if (!constant_value(w, w.def_word(type, 3), &elements))
            return fail(w.facts, "it declares an array without a constant size at set %u, binding %u", set, binding);
        if (elements == 0)
            return fail(w.facts, "it declares an array of length 0 at set %u, binding %u", set, binding);
        type = w.def_word(type, 2);
        if (w.opcode_of(type) == op_type_array || w.opcode_of(type) == op_type_runtime_array)
            return fail(w.facts, "it declares an array of arrays at set %u, binding %u; the program offers %s", set,
                        binding, offer);
    }
    resource_kind kind = describe_resource(w, type, v.storage_class);

    const VkDescriptorSetLayoutBinding *match = nullptr;
    for (uint32_t i = 0; i < offered->binding_count; ++i)
        if (set == 0 && offered->bindings[i].binding == binding)
            match = &offered->bindings[i];
    if (match == nullptr)
        return fail(w.facts, "it declares set %u, binding %u (%s), which the program does not offer; it offers %s",
                    set, binding, kind.text, offer);
    if (!kind.float_sampler_2d || match->descriptorType != VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)
        return fail(w.facts, "it declares %s at binding %u; the program offers %s", kind.text, binding, offer);
    if (elements > match->descriptorCount)
        return fail(w.facts, "it declares an array of %llu at binding %u, which holds %u; the program offers %s",
                    static_cast<unsigned long long>(elements), binding, match->descriptorCount, offer);
    return true;
}

bool is_builtin(const walk &w, uint32_t variable_id, uint32_t type)
{
    if (find_decoration(w, variable_id, no_member, dec_builtin, nullptr))
        return true;
    // A block of built-ins (gl_PerVertex) carries the decoration on its members.
    for (int depth = 0; depth < 16 && w.opcode_of(type) == op_type_array; ++depth)
        type = w.def_word(type, 2);
    return w.opcode_of(type) == op_type_struct && find_decoration(w, type, 0, dec_builtin, nullptr);
}

bool check_vertex_input(walk &w, const variable &v, const vk_shader_interface *offered)
{
    uint32_t type = w.def_word(v.pointer_type, 3);
    if (is_builtin(w, v.id, type))
        return true;
    uint32_t location = 0;
    if (!find_decoration(w, v.id, no_member, dec_location, &location))
        return fail(w.facts, "it declares a vertex input (id %u) without a location; the program offers location 0",
                    v.id);
    if (location >= 32 || (offered->vertex_input_locations & (1u << location)) == 0)
        return fail(w.facts, "it declares a vertex input at location %u; the program offers location 0 "
                             "(three 32-bit floats) only", location);
    uint32_t scalar = w.opcode_of(type) == op_type_vector ? w.def_word(type, 2) : type;
    if (w.opcode_of(scalar) != op_type_float || w.def_word(scalar, 2) != 32)
        return fail(w.facts, "it declares a vertex input at location %u that is not a 32-bit float scalar or vector; "
                             "the program offers three 32-bit floats there", location);
    return true;
}

// GLSL's names of a scalar type and of the vectors of it.
struct scalar_names {
    const char *scalar, *vector;
};

scalar_names names_of_scalar(const walk &w, uint32_t scalar)
{
    uint32_t opcode = w.opcode_of(scalar);
    if (opcode == op_type_bool)
        return {"bool", "bvec"};
    uint32_t width = opcode == op_type_int || opcode == op_type_float ? w.def_word(scalar, 2) : 0;
    if (opcode == op_type_float) {
        switch (width) {
        case 16: return {"float16_t", "f16vec"};
        case 32: return {"float", "vec"};
        case 64: return {"double", "dvec"};
        default: break;
        }
    }
    if (opcode == op_type_int) {
        bool is_signed = w.def_word(scalar, 3) != 0;
        switch (width) {
        case 8: return is_signed ? scalar_names{"int8_t", "i8vec"} : scalar_names{"uint8_t", "u8vec"};
        case 16: return is_signed ? scalar_names{"int16_t", "i16vec"} : scalar_names{"uint16_t", "u16vec"};
        case 32: return is_signed ? scalar_names{"int", "ivec"} : scalar_names{"uint", "uvec"};
        case 64: return is_signed ? scalar_names{"int64_t", "i64vec"} : scalar_names{"uint64_t", "u64vec"};
        default: break;
        }
    }
    return {"an unusual scalar", "an unusual vector"};
}

// A type in words for the messages: GLSL's names for scalars, vectors and
// matrices ("float", "ivec4", "mat3x4"), "an array of N ..." and "a struct"
// for the rest; `plural` for the element of an array.
void describe_type(const walk &w, uint32_t type, char *out, size_t size, bool plural, int depth)
{
    uint32_t opcode = w.opcode_of(type);
    switch (opcode) {
    case op_type_bool:
    case op_type_int:
    case op_type_float: snprintf(out, size, "%s", names_of_scalar(w, type).scalar); return;
    case op_type_vector:
        snprintf(out, size, "%s%u", names_of_scalar(w, w.def_word(type, 2)).vector, w.def_word(type, 3));
        return;
    case op_type_matrix: {
        uint32_t column = w.def_word(type, 2);
        bool vector = w.opcode_of(column) == op_type_vector;
        uint32_t scalar = vector ? w.def_word(column, 2) : 0;
        bool is_double = w.opcode_of(scalar) == op_type_float && w.def_word(scalar, 2) == 64;
        snprintf(out, size, "%s%ux%u", is_double ? "dmat" : "mat", w.def_word(type, 3),
                 vector ? w.def_word(column, 3) : 0);
        return;
    }
    case op_type_array:
    case op_type_runtime_array: {
        char element[160] = "...";
        if (depth < 8)
            describe_type(w, w.def_word(type, 2), element, sizeof element, true, depth + 1);
        uint64_t length = 0;
        if (opcode == op_type_array && constant_value(w, w.def_word(type, 3), &length))
            snprintf(out, size, "%s of %llu %s", plural ? "arrays" : "an array", static_cast<unsigned long long>(length),
                     element);
        else
            snprintf(out, size, "%s of %s %s", plural ? "arrays" : "an array", element,
                     opcode == op_type_array ? "whose length is no constant" : "of unknown length");
        return;
    }
    case op_type_struct: snprintf(out, size, "%s", plural ? "structs" : "a struct"); return;
    default: snprintf(out, size, "%s", plural ? "opaque values" : "an opaque value"); return;
    }
}

// The components of a 32-bit float scalar (1) or vector (2 to 4); 0 for any other type.
uint32_t float32_components(const walk &w, uint32_t type)
{
    uint32_t count = 1;
    if (w.opcode_of(type) == op_type_vector) {
        count = w.def_word(type, 3);
        type = w.def_word(type, 2);
    }
    bool float32 = w.opcode_of(type) == op_type_float && w.def_word(type, 2) == 32;
    return float32 && count >= 1 && count <= 4 ? count : 0;
}

// The locations and components of a user input or output variable.
struct stage_slot {
    uint32_t location, component, count;
    uint8_t mask;  // the components, x = bit 0
};

// "xy" for the components of a mask.
void component_letters(uint8_t mask, char out[5])
{
    int n = 0;
    for (int c = 0; c < 4; ++c)
        if (mask & (1u << c))
            out[n++] = "xyzw"[c];
    out[n] = '\0';
}

const char stage_offer[] = "the program passes float, vec2, vec3 or vec4 (32-bit floats) at locations 0 to 15 "
                           "between the stages";

// A vertex output or fragment input (`what`): a 32-bit float scalar or
// vector within the locations that every Vulkan device passes, sharing no
// component with another one of the same stage (`taken`, a mask per location).
bool read_stage_slot(walk &w, const variable &v, uint32_t type, const char *what, uint8_t *taken, stage_slot *slot)
{
    *slot = {};
    if (!find_decoration(w, v.id, no_member, dec_location, &slot->location))
        return fail(w.facts, "it declares %s (id %u) without a location; %s", what, v.id, stage_offer);
    find_decoration(w, v.id, no_member, dec_component, &slot->component);
    slot->count = float32_components(w, type);
    if (slot->count == 0) {
        char name[200];
        describe_type(w, type, name, sizeof name, false, 0);
        return fail(w.facts, "it declares %s at location %u (%s); %s", what, slot->location, name, stage_offer);
    }
    if (slot->location >= vk_spirv_stage_locations)
        return fail(w.facts, "it declares %s at location %u; %s", what, slot->location, stage_offer);
    if (slot->component >= 4 || slot->component + slot->count > 4)
        return fail(w.facts, "it declares %s at location %u, component %u, with %u components, past the location's "
                             "four; %s", what, slot->location, slot->component, slot->count, stage_offer);
    slot->mask = static_cast<uint8_t>(((1u << slot->count) - 1) << slot->component);
    if (taken[slot->location] & slot->mask)
        return fail(w.facts, "it declares %s at location %u that shares components with another one", what,
                    slot->location);
    taken[slot->location] |= slot->mask;
    return true;
}

// "location 0 (xyzw), location 2 (xy)" for what a vertex shader writes.
void describe_outputs(const uint8_t *outputs, char *out, size_t size)
{
    int n = snprintf(out, size, "nothing");
    bool any = false;
    for (uint32_t l = 0; l < vk_spirv_stage_locations && n >= 0 && static_cast<size_t>(n) < size; ++l) {
        if (outputs[l] == 0)
            continue;
        char letters[5];
        component_letters(outputs[l], letters);
        if (!any)
            n = 0;
        n += snprintf(out + n, size - static_cast<size_t>(n), "%slocation %u (%s)", any ? ", " : "", l, letters);
        any = true;
    }
}

bool check_fragment_input(walk &w, const variable &v, uint32_t type, const vk_shader_interface *offered,
                          uint8_t *taken)
{
    stage_slot slot;
    if (!read_stage_slot(w, v, type, "a fragment input", taken, &slot))
        return false;
    if (offered->vertex_outputs == nullptr || (offered->vertex_outputs[slot.location] & slot.mask) == slot.mask)
        return true;
    char letters[5], written[200];
    component_letters(slot.mask, letters);
    describe_outputs(offered->vertex_outputs, written, sizeof written);
    const char *name = offered->vertex_shader != nullptr ? offered->vertex_shader : "unnamed";
    return fail(w.facts, "it declares a fragment input at location %u (%s), which the vertex shader of its pass (%s) "
                         "does not write; that shader writes %s", slot.location, letters, name, written);
}

const char target_offer[] = "the program offers one colour target of 32-bit floats: a float, vec2, vec3 or vec4 "
                            "at location 0, component 0";

// A pass has one colour attachment, at location 0, of four float or
// normalised components. Vulkan allows writing fewer components than the
// attachment has (the others become undefined), so float, vec2 and vec3
// pass as well as vec4; any other location, type or component is a target
// the pipeline lacks, which lavapipe crashed on.
bool check_fragment_output(walk &w, const variable &v, uint32_t type, bool *location_0_taken)
{
    uint32_t location = 0, component = 0, index = 0;
    if (!find_decoration(w, v.id, no_member, dec_location, &location))
        return fail(w.facts, "it declares a fragment output (id %u) without a location; %s", v.id, target_offer);
    if (location != 0)
        return fail(w.facts, "it declares a fragment output at location %u; %s", location, target_offer);
    if (find_decoration(w, v.id, no_member, dec_component, &component) && component != 0)
        return fail(w.facts, "it declares a fragment output at location 0, component %u; %s", component,
                    target_offer);
    if (find_decoration(w, v.id, no_member, dec_index, &index) && index != 0)
        return fail(w.facts, "it declares a fragment output at location 0 with index %u (dual-source blending); %s",
                    index, target_offer);
    if (float32_components(w, type) == 0) {
        char name[200];
        describe_type(w, type, name, sizeof name, false, 0);
        return fail(w.facts, "it declares a fragment output at location 0 (%s); %s", name, target_offer);
    }
    if (*location_0_taken)
        return fail(w.facts, "it declares more than one fragment output at location 0; %s", target_offer);
    *location_0_taken = true;
    return true;
}

constexpr uint64_t size_unknown = UINT64_MAX;

// The bytes a value of a type takes in private or function-local storage,
// laid out without padding (a bool as 4 bytes, a handle as 8): a measure of
// what a driver must hold, not an exact layout. size_unknown for an array
// whose length is no constant (or a type nested past any real shader's);
// saturates at too_big.
uint64_t storage_size(const walk &w, uint32_t type, int depth)
{
    if (depth > 64)
        return size_unknown;
    uint32_t opcode = w.opcode_of(type);
    switch (opcode) {
    case op_type_bool: return 4;
    case op_type_int:
    case op_type_float: return (w.def_word(type, 2) + 7) / 8;
    case op_type_vector:
    case op_type_matrix: {
        uint64_t element = storage_size(w, w.def_word(type, 2), depth + 1);
        return element == size_unknown ? size_unknown : saturating_product(w.def_word(type, 3), element);
    }
    case op_type_array:
    case op_type_runtime_array:
    case op_type_struct: break;
    default: return 8;
    }
    // Memoised: structs of many members that repeat the type below them cost
    // a visit per type, not per path. 0 = not yet, size_unknown = unknown or
    // being measured (a type that contains itself), else the size + 1. The
    // vector is sized before the walk, so the reference stays valid.
    uint64_t &memo = w.storage_bytes[type];
    if (memo != 0)
        return memo == size_unknown ? size_unknown : memo - 1;
    memo = size_unknown;
    uint64_t size = 0;
    if (opcode == op_type_array) {
        uint64_t length = 0;
        uint64_t element = storage_size(w, w.def_word(type, 2), depth + 1);
        if (!constant_value(w, w.def_word(type, 3), &length) || element == size_unknown)
            return size_unknown;
        size = saturating_product(length, element);
    } else if (opcode == op_type_struct) {
        for (uint32_t m = 0; m + 2 < w.def_length(type); ++m) {
            uint64_t member = storage_size(w, w.def_word(type, 2 + m), depth + 1);
            if (member == size_unknown)
                return size_unknown;
            size = std::min(too_big, size + member);
        }
    } else {
        return size_unknown;
    }
    memo = size + 1;
    return size;
}

// A private or function-local variable against the bound of one; `total` sums them.
bool check_storage(walk &w, const variable &v, uint32_t type, uint64_t *total)
{
    const char *kind = v.storage_class == sc_private ? "private" : "function-local";
    uint64_t size = storage_size(w, type, 0);
    if (size <= vk_max_private_variable_bytes) {
        *total += size;
        return true;
    }
    char name[200];
    describe_type(w, type, name, sizeof name, false, 0);
    if (size == size_unknown)
        return fail(w.facts, "it declares %s storage whose size the check cannot read (%s); the program allows at "
                             "most %u bytes", kind, name, vk_max_private_variable_bytes);
    return fail(w.facts, "it declares %s storage of %s%llu bytes (%s); the program allows at most %u bytes", kind,
                size >= too_big ? "more than " : "", static_cast<unsigned long long>(size), name,
                vk_max_private_variable_bytes);
}

void check_interface(walk &w, VkShaderStageFlagBits stage, const vk_shader_interface *offered)
{
    uint32_t push_blocks = 0;
    uint8_t inputs[vk_spirv_stage_locations] = {};  // the fragment inputs' components
    bool colour_written = false;
    uint64_t storage_total = 0;
    for (const variable &v : w.variables) {
        if (w.opcode_of(v.pointer_type) != op_type_pointer) {
            fail(w.facts, "a variable (id %u) does not have a pointer type", v.id);
            return;
        }
        uint32_t type = w.def_word(v.pointer_type, 3);
        switch (v.storage_class) {
        case sc_uniform_constant:
        case sc_uniform:
        case sc_storage_buffer:
            if (!check_resource(w, v, offered))
                return;
            break;
        case sc_push_constant: {
            uint64_t size = type_size(w, w.def_word(v.pointer_type, 3), 0, false, 0);
            w.facts->push_constant_size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
            if (++push_blocks > 1) {
                fail(w.facts, "it declares more than one push-constant block; the program offers one of %u bytes",
                     offered->push_constant_size);
                return;
            }
            if (size > offered->push_constant_size) {
                fail(w.facts, "it declares a push-constant block of %llu bytes; the program offers %u bytes",
                     static_cast<unsigned long long>(size), offered->push_constant_size);
                return;
            }
            break;
        }
        case sc_input:
            if (stage == VK_SHADER_STAGE_VERTEX_BIT && !check_vertex_input(w, v, offered))
                return;
            if (stage == VK_SHADER_STAGE_FRAGMENT_BIT && !is_builtin(w, v.id, type) &&
                !check_fragment_input(w, v, type, offered, inputs))
                return;
            break;
        case sc_output: {
            if (is_builtin(w, v.id, type))
                break;  // gl_Position, gl_FragDepth, gl_SampleMask and the like: the driver's own
            stage_slot slot;
            if (stage == VK_SHADER_STAGE_VERTEX_BIT &&
                !read_stage_slot(w, v, type, "a vertex output", w.facts->vertex_outputs, &slot))
                return;
            if (stage == VK_SHADER_STAGE_FRAGMENT_BIT && !check_fragment_output(w, v, type, &colour_written))
                return;
            break;
        }
        case sc_private:
        case sc_function:
            if (!check_storage(w, v, type, &storage_total))
                return;
            break;
        default: break;
        }
    }
    // A function's locals count once however often it is called: the
    // bound is on what the module declares, not on what inlining makes of it.
    if (storage_total > vk_max_private_module_bytes)
        fail(w.facts, "it declares private and function-local storage of %llu bytes in all; the program allows at "
                      "most %u bytes in all (and %u in one variable)", static_cast<unsigned long long>(storage_total),
             vk_max_private_module_bytes, vk_max_private_variable_bytes);
}
}  // namespace

vk_spirv_facts vk_check_spirv(const void *code, size_t size, VkShaderStageFlagBits stage,
                              const vk_shader_interface *offered)
{
    vk_spirv_facts facts = {};
    if (size == 0) {
        fail(&facts, "the file is empty");
        return facts;
    }
    if (size % 4 != 0) {
        fail(&facts, "its size is not a multiple of 4 bytes");
        return facts;
    }
    if (size / 4 < header_words) {
        fail(&facts, "it is too short to hold a SPIR-V header");
        return facts;
    }
    if (size / 4 > UINT32_MAX) {
        fail(&facts, "it is too large");
        return facts;
    }

    walk w = {};
    w.bytes = static_cast<const unsigned char *>(code);
    w.word_count = static_cast<uint32_t>(size / 4);
    w.facts = &facts;
    if (w.word(0) != spirv_magic) {
        fail(&facts, w.word(0) == 0x03022307 ? "it is SPIR-V in the other byte order"
                                            : "it does not start with the SPIR-V magic number");
        return facts;
    }
    uint32_t version = w.word(1);
    if ((version & 0xFF0000FFu) != 0 || (version >> 16) != 1 || ((version >> 8) & 0xFF) > 6) {
        fail(&facts, "its SPIR-V version word 0x%08x is not a version from 1.0 to 1.6", version);
        return facts;
    }
    // Every id is defined by an instruction of at least two words, so a
    // bound beyond the word count means ids no module needs, and would make
    // a driver size its tables by the header alone.
    w.bound = w.word(3);
    if (w.bound == 0 || w.bound > w.word_count) {
        fail(&facts, "its header's id bound %u is outside 1 to its %u words", w.bound, w.word_count);
        return facts;
    }
    if (w.word(4) != 0) {
        fail(&facts, "its header's reserved word is not 0");
        return facts;
    }
    w.definition.assign(w.bound, 0);
    w.referenced.assign(w.bound, 0);
    w.struct_size.assign(w.bound, 0);
    w.storage_bytes.assign(w.bound, 0);

    for (uint32_t at = header_words; at < w.word_count; at += w.word(at) >> 16)
        if (!walk_instruction(w, at, stage))
            return facts;
    if (w.in_function) {
        fail(&facts, "it ends inside a function");
        return facts;
    }
    for (uint32_t id = 1; id < w.bound; ++id)
        if (w.referenced[id] && w.definition[id] == 0) {
            fail(&facts, "it uses the id %u, which no instruction defines", id);
            return facts;
        }
    for (uint32_t function : w.entry_functions)
        if (w.opcode_of(function) != op_function) {
            fail(&facts, "an entry point names the id %u, which is not a function", function);
            return facts;
        }
    std::stable_sort(w.decorations.begin(), w.decorations.end(), decoration_before);
    if (!w.found_main) {
        fail(&facts, w.found_other_main ? "its entry point \"main\" is for another shader stage"
                                        : "it has no entry point \"main\"");
        return facts;
    }
    // Writing the sample mask can drop the pixel's only sample, as a discard does.
    for (const variable &v : w.variables) {
        uint32_t builtin = 0;
        if (v.storage_class == sc_output && find_decoration(w, v.id, no_member, dec_builtin, &builtin) &&
            builtin == builtin_sample_mask)
            facts.may_discard = true;
    }
    if (offered != nullptr)
        check_interface(w, stage, offered);
    return facts;
}

vk_shader_interface vk_after_vertex_shader(const vk_shader_interface *offered, const vk_spirv_facts *vertex,
                                           const char *vertex_name)
{
    vk_shader_interface paired = *offered;
    paired.vertex_outputs = vertex->vertex_outputs;
    paired.vertex_shader = vertex_name;
    return paired;
}

bool vk_spirv_may_discard(const void *code, size_t size)
{
    vk_spirv_facts facts = vk_check_spirv(code, size, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr);
    return !vk_spirv_usable(&facts) || facts.may_discard;
}
