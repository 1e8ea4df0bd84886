// The shape of the generated SPIR-V operand table (spirv_grammar_table.h):
// for each opcode, its operands in order; for each enumerant, the operands
// it takes (most take none).
#pragma once

#include <cstdint>

enum spv_operand_kind : uint8_t {
    spv_id,           // an <id> operand
    spv_result_type,  // the <id> of the result's type
    spv_result,       // the <id> the instruction defines
    spv_word,         // a one-word literal
    spv_string,       // a NUL-terminated string, padded to whole words
    spv_number,       // a constant's value: the rest of the instruction
    spv_pair_word_id,
    spv_pair_id_word,
    spv_pair_id_id,
    spv_enum_first,   // spv_enum_first + n: the n-th enumerated kind
};

enum spv_quantifier : uint8_t {
    spv_one,
    spv_optional,  // present when words remain
    spv_any,       // repeated while words remain
};

struct spv_operand_desc {
    uint8_t kind;  // spv_operand_kind
    uint8_t quantifier;
};

struct spv_opcode_desc {
    uint16_t opcode;
    uint16_t first_operand;  // into spv_operand_table
    uint8_t operand_count;
};

struct spv_enumerant_desc {
    uint8_t kind;  // n of spv_enum_first + n
    bool bits;     // a bit mask: each set bit brings its operands, lowest bit first
    uint32_t value;
    uint16_t first_operand;
    uint8_t operand_count;
};
