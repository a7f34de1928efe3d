// The internal form of a compiled module, shared by the decoder and the interpreter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_platform/wasm.hpp"

namespace corvanthel_platform::wasm::detail {

// Operation codes of the internal form: the one-byte opcodes of the binary format as they are,
// the 0xFC-prefixed ones at 0x100 + their number.
inline constexpr std::uint16_t kPrefixFC = 0x100;

// One instruction of the internal form. Its fields by operation:
//   br, br_if: a = target, b = (operand height at the label << 32) | values carried
//   br_table: a = first entry in `br_targets`, b = entries before the default one
//   if: a = where the else branch (or the end) starts; else: a = the end
//   call: a = function; call_indirect: a = canonical type, b = table
//   local.*, global.*: a = index; loads and stores: b = offset; constants: b = the bits
//   bulk and table operations: a, b = their indices; return: a = values returned
struct Op {
  std::uint16_t code = 0;
  std::uint16_t pad = 0;
  std::uint32_t a = 0;
  std::uint64_t b = 0;
};

struct BrTarget {
  std::uint32_t pc = 0;
  std::uint32_t height = 0;
  std::uint32_t arity = 0;
};

struct Function {
  std::uint32_t type = 0;         // index into `types`
  std::uint32_t num_params = 0;
  std::uint32_t num_results = 0;
  std::uint32_t num_locals = 0;   // parameters included
  std::uint32_t max_height = 0;   // locals plus the deepest operand stack
  std::uint32_t entry = 0;        // first instruction in `code`
  std::vector<std::uint64_t> local_init;  // initial bits of the locals after the parameters
};

struct TableType {
  ValType elem = ValType::FuncRef;
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
};

struct MemoryType {
  std::uint64_t min_pages = 0;
  std::optional<std::uint64_t> max_pages;
};

// A constant expression, run when the module is instantiated.
struct ConstExpr {
  std::vector<Op> ops;
};

struct Global {
  ValType type = ValType::I32;
  bool mut = false;
  ConstExpr init;
};

enum class SegmentMode : std::uint8_t { Active, Passive, Declarative };

struct ElemSegment {
  SegmentMode mode = SegmentMode::Passive;
  std::uint32_t table = 0;
  ConstExpr offset;
  ValType type = ValType::FuncRef;
  std::vector<ConstExpr> items;
};

struct DataSegment {
  SegmentMode mode = SegmentMode::Passive;
  ConstExpr offset;
  std::uint32_t start = 0;  // into `data_bytes`
  std::uint32_t size = 0;
};

struct ModuleData {
  EngineConfig config;
  std::vector<FuncType> types;
  std::vector<std::uint32_t> canonical_type;  // per type: the first equal type's index
  std::vector<Import> imports;
  std::uint32_t imported_funcs = 0;
  std::uint32_t imported_globals = 0;
  std::vector<Function> funcs;  // imported ones first (no code)
  std::vector<TableType> tables;
  std::optional<MemoryType> memory;
  std::vector<Global> globals;
  std::vector<Export> exports;
  std::optional<std::uint32_t> start;
  std::vector<ElemSegment> elems;
  std::vector<DataSegment> datas;
  std::vector<Op> code;
  std::vector<BrTarget> br_targets;
  std::vector<std::uint8_t> data_bytes;
};

inline constexpr std::uint64_t kPageBytes = 65536;

}  // namespace corvanthel_platform::wasm::detail
