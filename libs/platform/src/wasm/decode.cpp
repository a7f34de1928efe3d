// Decoding and validation of WebAssembly binaries into the internal form.
//
// One pass over each function body both validates it (the operand types on a list and the open
// blocks on another, never on the host's stack) and emits the internal instructions, with branch
// targets resolved: a forward branch is patched when its block ends.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_platform/wasm.hpp"
#include "corvanthel_platform/wasm_module.hpp"

namespace corvanthel_platform::wasm {

using namespace detail;

namespace {

// A failure of decoding or validation; caught in `compile`, never leaves this source.
struct DecodeFailure {
  std::string message;
};

// The readers and validators report errors by throwing from here, so their callers need no error
// checks. Being `[[noreturn]]`, it also lets a switch case or a value-returning function end in a
// call to it.
[[noreturn]] void fail(std::string message) { throw DecodeFailure{std::move(message)}; }

// The type of an operand whose type is not known (in code after an unconditional branch).
constexpr std::uint8_t kAnyType = 0xFF;

// A cursor over a range of bytes that it does not own and that must outlive it. Reads compare with
// the bytes left before they move, so `p_` never passes `end_`. `origin_` is the start of the
// whole module, also in the readers made for one section or one function body, so the offsets in
// error messages count from the start of the module.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* begin, const std::uint8_t* end, const std::uint8_t* origin)
      : p_(begin), end_(end), origin_(origin) {}

  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  bool done() const { return p_ == end_; }
  const std::uint8_t* pos() const { return p_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - origin_); }

  [[noreturn]] void fail_here(std::string_view what) const {
    fail(fmt::format("{} at byte 0x{:x}", what, offset()));
  }

  std::uint8_t byte() {
    if (p_ == end_) fail_here("unexpected end");
    return *p_++;
  }

  std::span<const std::uint8_t> bytes(std::size_t n) {
    // Compared as a count and not as `p_ + n > end_`, since a large n would form a pointer outside
    // the buffer.
    if (n > left()) fail_here("unexpected end");
    std::span<const std::uint8_t> s(p_, n);
    p_ += n;
    return s;
  }

  // Reads an unsigned LEB128 number, lowest seven bits first, in at most five bytes: 0x80 0x02
  // gives 0 | (2 << 7) = 256. Padded forms within five bytes, such as 0x80 0x00 for 0, are
  // accepted.
  std::uint32_t u32() {
    std::uint32_t result = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = byte();
      // The fifth byte supplies bits 28 to 31, so its payload may be at most 0x0F; a set top bit
      // would ask for a sixth byte.
      if (shift == 28) {
        if (b & 0x80) fail_here("integer representation too long");
        if (b & 0x70) fail_here("integer too large");
        return result | (static_cast<std::uint32_t>(b) << 28);
      }
      result |= static_cast<std::uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return result;
    }
  }

  // A signed LEB128 number of `bits` bits (32, 33 or 64).
  std::int64_t sleb(int bits) {
    std::uint64_t result = 0;
    // Rounds up: 32 and 33 bits take at most 5 bytes, 64 bits at most 10.
    const int max_bytes = (bits + 6) / 7;
    for (int i = 0;; ++i) {
      const std::uint8_t b = byte();
      const int shift = i * 7;
      if (i == max_bytes - 1) {
        if (b & 0x80) fail_here("integer representation too long");
        // The unused bits of the last byte must repeat the sign bit.
        const int used = bits - shift;  // value bits held by this byte, 1..7
        const std::uint8_t payload = b & 0x7F;
        if (used < 7) {
          // For 32 bits the fifth byte has shift 28 and 4 value bits. Payload 0x78 gives rest 0xF,
          // equal to `all`, and is a proper negative number; payload 0x08 gives rest 1 and is
          // refused, as it sets the sign bit but not the bits above it.
          const std::uint8_t rest = static_cast<std::uint8_t>(payload >> (used - 1));
          const std::uint8_t all = static_cast<std::uint8_t>(0x7F >> (used - 1));
          if (rest != 0 && rest != all) fail_here("integer too large");
        }
        result |= static_cast<std::uint64_t>(payload) << shift;
        // Extends the sign to 64 bits. In the tenth byte of a 64-bit number the shift is 63, so no
        // bits are left to fill and shifting by 70 would be undefined; the first condition skips
        // it.
        if (shift + 7 < 64 && (payload & 0x40)) result |= ~std::uint64_t{0} << (shift + 7);
        return static_cast<std::int64_t>(result);
      }
      result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        // A number that ends early takes its sign from bit 6 of its last byte: 0x7F alone gives
        // -1, while 0x3F gives 63.
        if ((b & 0x40) && shift + 7 < 64) result |= ~std::uint64_t{0} << (shift + 7);
        return static_cast<std::int64_t>(result);
      }
    }
  }

  std::uint32_t fixed32() {
    auto s = bytes(4);
    std::uint32_t v;
    // Copied, because the position in the module has no alignment guarantee and a direct 32-bit
    // read would need one.
    std::memcpy(&v, s.data(), 4);
    return v;
  }
  std::uint64_t fixed64() {
    auto s = bytes(8);
    std::uint64_t v;
    std::memcpy(&v, s.data(), 8);
    return v;
  }

  // A vector's element count; every element takes at least one byte, so a count larger than the
  // bytes left is refused before anything is allocated for it.
  std::uint32_t count() {
    const std::uint32_t n = u32();
    if (n > left()) fail_here("count larger than the bytes left");
    return n;
  }

  std::string name() {
    const std::uint32_t n = u32();
    auto s = bytes(n);
    if (!corvanthel_base::is_valid_utf8(s)) fail_here("malformed UTF-8 encoding");
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  const std::uint8_t* origin_;
};

// Reports something the decoder recognises but does not run, in other words than malformed input
// gets. Both travel as `DecodeFailure`, so `compile` treats them alike.
[[noreturn]] void unsupported(std::string_view feature) {
  fail(fmt::format("unsupported feature: {} is not supported by this interpreter", feature));
}

// Maps a type byte to a `ValType`. Types of extensions that are not implemented get a message of
// their own, and a byte outside the list is malformed. The failing cases need no `return` or
// `break`, as the functions they call do not return.
ValType read_valtype(ByteReader& r) {
  const std::uint8_t b = r.byte();
  switch (b) {
    case 0x7F: return ValType::I32;
    case 0x7E: return ValType::I64;
    case 0x7D: return ValType::F32;
    case 0x7C: return ValType::F64;
    case 0x70: return ValType::FuncRef;
    case 0x6F: return ValType::ExternRef;
    case 0x7B: unsupported("the vector type v128 (SIMD)");
    case 0x63:
    case 0x64: unsupported("typed function references");
    case 0x6E:
    case 0x6D:
    case 0x6C:
    case 0x6B:
    case 0x6A:
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74: unsupported("garbage collection");
    case 0x69: unsupported("exception handling");
    default: r.fail_here(fmt::format("malformed value type 0x{:02x}", b));
  }
}

ValType read_reftype(ByteReader& r) {
  const ValType t = read_valtype(r);
  if (t != ValType::FuncRef && t != ValType::ExternRef) fail("malformed reference type");
  return t;
}

bool is_ref(ValType t) { return t == ValType::FuncRef || t == ValType::ExternRef; }

// Shared by tables and memories. Both values are read with `u32()`, so they fit 32 bits, which is
// what lets `read_table_type` narrow them without a check.
struct Limits32 {
  std::uint64_t min = 0;
  std::optional<std::uint64_t> max;
};

// Reads a flags byte, a minimum and, for flag 1, a maximum. `memory` only selects the error for
// refused flags. Whether the minimum exceeds the maximum, and how large a memory may be, is left
// to the two callers.
Limits32 read_limits(ByteReader& r, bool memory) {
  const std::uint8_t flag = r.byte();
  if (flag == 0x02 || flag == 0x03) {
    if (memory) unsupported("shared memory (threads)");
    r.fail_here("malformed limits flags");
  }
  if (flag >= 0x04 && flag <= 0x07) {
    if (memory) unsupported("64-bit memory (memory64)");
    unsupported("64-bit tables (memory64)");
  }
  if (flag > 0x01) r.fail_here("integer too large");
  Limits32 l;
  l.min = r.u32();
  if (flag == 0x01) l.max = r.u32();
  return l;
}

TableType read_table_type(ByteReader& r) {
  TableType t;
  t.elem = read_reftype(r);
  const Limits32 l = read_limits(r, false);
  if (l.max && *l.max < l.min) fail("size minimum must not be greater than maximum");
  t.min = static_cast<std::uint32_t>(l.min);
  if (l.max) t.max = static_cast<std::uint32_t>(*l.max);
  return t;
}

MemoryType read_memory_type(ByteReader& r) {
  const Limits32 l = read_limits(r, true);
  constexpr std::uint64_t kMaxPages = 65536;
  if (l.min > kMaxPages || (l.max && *l.max > kMaxPages))
    fail("memory size must be at most 65536 pages (4GiB)");
  if (l.max && *l.max < l.min) fail("size minimum must not be greater than maximum");
  return MemoryType{l.min, l.max};
}

// One entry of the numeric signature table: operands (0, 1 or 2 of `in`) and the result.
struct NumSig {
  std::uint8_t arity = 0;  // 0 = not a numeric opcode
  ValType in = ValType::I32;
  ValType out = ValType::I32;
};

// Fills the table at compile time from inclusive opcode ranges. Opcodes outside them keep arity 0,
// which `BodyValidator::run` reports as illegal. For example, 0x70 falls in the range 0x6A to
// 0x78, so it pops two i32 operands and pushes one i32.
constexpr std::array<NumSig, 256> make_numeric_sigs() {
  std::array<NumSig, 256> t{};
  auto set = [&](int from, int to, std::uint8_t arity, ValType in, ValType out) {
    for (int op = from; op <= to; ++op) t[static_cast<std::size_t>(op)] = NumSig{arity, in, out};
  };
  using V = ValType;
  set(0x45, 0x45, 1, V::I32, V::I32);
  set(0x46, 0x4F, 2, V::I32, V::I32);
  set(0x50, 0x50, 1, V::I64, V::I32);
  set(0x51, 0x5A, 2, V::I64, V::I32);
  set(0x5B, 0x60, 2, V::F32, V::I32);
  set(0x61, 0x66, 2, V::F64, V::I32);
  set(0x67, 0x69, 1, V::I32, V::I32);
  set(0x6A, 0x78, 2, V::I32, V::I32);
  set(0x79, 0x7B, 1, V::I64, V::I64);
  set(0x7C, 0x8A, 2, V::I64, V::I64);
  set(0x8B, 0x91, 1, V::F32, V::F32);
  set(0x92, 0x98, 2, V::F32, V::F32);
  set(0x99, 0x9F, 1, V::F64, V::F64);
  set(0xA0, 0xA6, 2, V::F64, V::F64);
  set(0xA7, 0xA7, 1, V::I64, V::I32);
  set(0xA8, 0xA9, 1, V::F32, V::I32);
  set(0xAA, 0xAB, 1, V::F64, V::I32);
  set(0xAC, 0xAD, 1, V::I32, V::I64);
  set(0xAE, 0xAF, 1, V::F32, V::I64);
  set(0xB0, 0xB1, 1, V::F64, V::I64);
  set(0xB2, 0xB3, 1, V::I32, V::F32);
  set(0xB4, 0xB5, 1, V::I64, V::F32);
  set(0xB6, 0xB6, 1, V::F64, V::F32);
  set(0xB7, 0xB8, 1, V::I32, V::F64);
  set(0xB9, 0xBA, 1, V::I64, V::F64);
  set(0xBB, 0xBB, 1, V::F32, V::F64);
  set(0xBC, 0xBC, 1, V::F32, V::I32);
  set(0xBD, 0xBD, 1, V::F64, V::I64);
  set(0xBE, 0xBE, 1, V::I32, V::F32);
  set(0xBF, 0xBF, 1, V::I64, V::F64);
  set(0xC0, 0xC1, 1, V::I32, V::I32);
  set(0xC2, 0xC4, 1, V::I64, V::I64);
  return t;
}
constexpr std::array<NumSig, 256> kNumericSigs = make_numeric_sigs();

// Loads and stores 0x28..0x3E: the value type and the natural alignment's log2.
struct MemSig {
  ValType type;
  std::uint8_t align_log2;
  bool store;
};
// Indexed by opcode - 0x28, so the order of the entries matters: opcode 0x36 gives entry 14, the
// first store, which takes an i32 and an alignment of at most 2^2 = 4 bytes.
constexpr MemSig kMemSigs[] = {
    {ValType::I32, 2, false}, {ValType::I64, 3, false}, {ValType::F32, 2, false},
    {ValType::F64, 3, false}, {ValType::I32, 0, false}, {ValType::I32, 0, false},
    {ValType::I32, 1, false}, {ValType::I32, 1, false}, {ValType::I64, 0, false},
    {ValType::I64, 0, false}, {ValType::I64, 1, false}, {ValType::I64, 1, false},
    {ValType::I64, 2, false}, {ValType::I64, 2, false}, {ValType::I32, 2, true},
    {ValType::I64, 3, true},  {ValType::F32, 2, true},  {ValType::F64, 3, true},
    {ValType::I32, 0, true},  {ValType::I32, 1, true},  {ValType::I64, 0, true},
    {ValType::I64, 1, true},  {ValType::I64, 2, true},
};

std::uint64_t default_bits(ValType t) { return is_ref(t) ? kNullRef : 0; }

// Builds one `ModuleData` in a single call of `run`, which moves it out at the end, so a decoder
// serves one module. The readers lean on the enforced section order: when function bodies are
// validated, the types, imports, functions, tables, memory, globals, exports and element segments
// are already in `m_`, and `declared_refs_` is complete.
class ModuleDecoder {
 public:
  ModuleDecoder(std::span<const std::uint8_t> bytes, const EngineConfig& config)
      : bytes_(bytes), m_(std::make_unique<ModuleData>()) {
    m_->config = config;
  }

  std::unique_ptr<ModuleData> run();

 private:
  const ModuleLimits& limits() const { return m_->config.limits; }
  void read_types(ByteReader& r);
  void read_imports(ByteReader& r);
  void read_functions(ByteReader& r);
  void read_tables(ByteReader& r);
  void read_memories(ByteReader& r);
  void read_globals(ByteReader& r);
  void read_exports(ByteReader& r);
  void read_start(ByteReader& r);
  void read_elements(ByteReader& r);
  void read_code(ByteReader& r);
  void read_data(ByteReader& r);
  ConstExpr read_const_expr(ByteReader& r, ValType expected);
  void add_function(std::uint32_t type);
  void add_global(Global g);
  void add_table(TableType t);
  void add_memory(MemoryType t);
  void validate_body(ByteReader& r, Function& f);

  std::span<const std::uint8_t> bytes_;
  std::unique_ptr<ModuleData> m_;
  std::vector<std::uint32_t> declared_types_;  // function section, per defined function
  // Stays empty without a data count section. Function bodies are validated before the data
  // section is read, so this number is what their data segment indices are checked against.
  std::optional<std::uint32_t> data_count_;
  // Functions named by exports, element segments or constant expressions; `ref.func` inside a body
  // is accepted for these alone.
  std::unordered_set<std::uint32_t> declared_refs_;
  bool saw_code_ = false;
  std::uint64_t total_body_bytes_ = 0;
};

// Serves both imports and the function section. Imports are read first, so they take the lowest
// indices. The type index is checked here once, which is why later lookups of
// `types[funcs[i].type]` do not check it again.
void ModuleDecoder::add_function(std::uint32_t type) {
  if (type >= m_->types.size()) fail("unknown type");
  if (m_->funcs.size() >= limits().max_functions)
    fail(fmt::format("too many functions (limit {})", limits().max_functions));
  Function f;
  f.type = type;
  f.num_params = static_cast<std::uint32_t>(m_->types[type].params.size());
  f.num_results = static_cast<std::uint32_t>(m_->types[type].results.size());
  m_->funcs.push_back(std::move(f));
}

void ModuleDecoder::add_global(Global g) {
  if (m_->globals.size() >= limits().max_globals)
    fail(fmt::format("too many globals (limit {})", limits().max_globals));
  m_->globals.push_back(std::move(g));
}

void ModuleDecoder::add_table(TableType t) {
  if (m_->tables.size() >= limits().max_tables)
    fail(fmt::format("too many tables (limit {})", limits().max_tables));
  m_->tables.push_back(t);
}

void ModuleDecoder::add_memory(MemoryType t) {
  // The module holds at most one memory, imported or defined, whatever `max_memories` says; the
  // limit only chooses between the two messages.
  if (m_->memory) {
    if (limits().max_memories <= 1) unsupported("more than one memory (multiple memories)");
    fail("multiple memories");
  }
  m_->memory = t;
}

void ModuleDecoder::read_types(ByteReader& r) {
  const std::uint32_t n = r.count();
  m_->types.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t form = r.byte();
    if (form == 0x4E || form == 0x50 || form == 0x4F || form == 0x5E || form == 0x5F)
      unsupported("garbage collection");
    if (form != 0x60) r.fail_here("malformed function type");
    FuncType t;
    const std::uint32_t np = r.count();
    if (np > limits().max_params)
      fail(fmt::format("function type has {} parameters (limit {})", np, limits().max_params));
    for (std::uint32_t k = 0; k < np; ++k) t.params.push_back(read_valtype(r));
    const std::uint32_t nr = r.count();
    if (nr > limits().max_results)
      fail(fmt::format("function type has {} results (limit {})", nr, limits().max_results));
    for (std::uint32_t k = 0; k < nr; ++k) t.results.push_back(read_valtype(r));
    // Starts as the type's own index and gives way to the first equal type: for types A, B, A the
    // list becomes 0, 1, 0. `call_indirect` stores this index, so equal signatures declared twice
    // become the same number.
    std::uint32_t canonical = static_cast<std::uint32_t>(m_->types.size());
    for (std::uint32_t k = 0; k < m_->types.size(); ++k) {
      if (m_->types[k] == t) {
        canonical = k;
        break;
      }
    }
    m_->canonical_type.push_back(canonical);
    m_->types.push_back(std::move(t));
  }
}

void ModuleDecoder::read_imports(ByteReader& r) {
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    Import imp;
    imp.module = r.name();
    imp.field = r.name();
    const std::uint8_t kind = r.byte();
    switch (kind) {
      case 0x00:
        imp.kind = ExternKind::Func;
        // Imports enter the same index space as the functions defined later. `imported_funcs`
        // marks the boundary, so body i of the code section belongs to function `imported_funcs +
        // i`.
        add_function(r.u32());
        ++m_->imported_funcs;
        break;
      case 0x01:
        imp.kind = ExternKind::Table;
        add_table(read_table_type(r));
        break;
      case 0x02:
        imp.kind = ExternKind::Memory;
        add_memory(read_memory_type(r));
        break;
      case 0x03: {
        imp.kind = ExternKind::Global;
        // An imported global keeps an empty `init`, as its value is not part of the binary.
        Global g;
        g.type = read_valtype(r);
        const std::uint8_t mut = r.byte();
        if (mut > 1) r.fail_here("malformed mutability");
        g.mut = mut == 1;
        add_global(std::move(g));
        ++m_->imported_globals;
        break;
      }
      case 0x04: unsupported("tags (exception handling)");
      default: r.fail_here("malformed import kind");
    }
    m_->imports.push_back(std::move(imp));
  }
}

void ModuleDecoder::read_functions(ByteReader& r) {
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t type = r.u32();
    add_function(type);
    // Kept apart from `funcs`, which also holds the imports, so that `read_code` can compare the
    // number of bodies with the number of functions defined here.
    declared_types_.push_back(type);
  }
}

void ModuleDecoder::read_tables(ByteReader& r) {
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    // Looks at the byte without consuming it: 0x40 is not a reference type, and `read_table_type`
    // would call it a malformed value type instead of naming the feature.
    if (r.left() > 0 && *r.pos() == 0x40) unsupported("tables with initialiser expressions");
    add_table(read_table_type(r));
  }
}

void ModuleDecoder::read_memories(ByteReader& r) {
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) add_memory(read_memory_type(r));
}

// Checks a constant expression with a small stack of types and collects its instructions to be run
// at instantiation. The loop ends at 0x0B, which is not stored. At that point exactly one value of
// type `expected` must be left, so an empty expression fails too.
ConstExpr ModuleDecoder::read_const_expr(ByteReader& r, ValType expected) {
  ConstExpr e;
  std::vector<ValType> stack;
  for (;;) {
    const std::uint8_t op = r.byte();
    Op o;
    o.code = op;
    switch (op) {
      case 0x0B:
        if (stack.size() != 1 || stack[0] != expected) fail("type mismatch in constant expression");
        return e;
      case 0x41:
        // Narrowed to 32 bits before it is widened, so that the upper half is zero: -1 is stored
        // as 0x00000000FFFFFFFF and not as 64 one bits.
        o.b = static_cast<std::uint32_t>(static_cast<std::int32_t>(r.sleb(32)));
        stack.push_back(ValType::I32);
        break;
      case 0x42:
        o.b = static_cast<std::uint64_t>(r.sleb(64));
        stack.push_back(ValType::I64);
        break;
      case 0x43:
        o.b = r.fixed32();
        stack.push_back(ValType::F32);
        break;
      case 0x44:
        o.b = r.fixed64();
        stack.push_back(ValType::F64);
        break;
      case 0xD0: {
        const ValType t = read_reftype(r);
        o.b = kNullRef;
        stack.push_back(t);
        break;
      }
      case 0xD2: {
        const std::uint32_t f = r.u32();
        if (f >= m_->funcs.size()) fail("unknown function");
        declared_refs_.insert(f);
        o.a = f;
        stack.push_back(ValType::FuncRef);
        break;
      }
      case 0x23: {
        const std::uint32_t g = r.u32();
        // Globals defined before this expression, imported or not, when immutable.
        if (g >= m_->globals.size()) fail("unknown global");
        if (m_->globals[g].mut) fail("constant expression required");
        o.a = g;
        stack.push_back(m_->globals[g].type);
        break;
      }
      case 0x6A:
      case 0x6B:
      case 0x6C:
      case 0x7C:
      case 0x7D:
      case 0x7E: {
        // Codes 0x6A to 0x6C work on i32, 0x7C to 0x7E on i64. Both operands and the result have
        // type `t`, so removing one entry leaves the stack as the operation would.
        const ValType t = op < 0x70 ? ValType::I32 : ValType::I64;
        if (stack.size() < 2 || stack[stack.size() - 1] != t || stack[stack.size() - 2] != t)
          fail("type mismatch in constant expression");
        stack.pop_back();
        break;
      }
      default: fail("constant expression required");
    }
    e.ops.push_back(o);
    // Tested after the push, so 1024 stored instructions pass and one more fails; the terminating
    // 0x0B does not count.
    if (e.ops.size() > 1024) fail("constant expression too long");
  }
}

void ModuleDecoder::read_globals(ByteReader& r) {
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    Global g;
    g.type = read_valtype(r);
    const std::uint8_t mut = r.byte();
    if (mut > 1) r.fail_here("malformed mutability");
    g.mut = mut == 1;
    // Read before the global is added, so the expression may name earlier globals but not its own:
    // while global 3 is being read, index 3 is still unknown.
    g.init = read_const_expr(r, g.type);
    add_global(std::move(g));
  }
}

void ModuleDecoder::read_exports(ByteReader& r) {
  const std::uint32_t n = r.count();
  std::unordered_set<std::string> names;
  for (std::uint32_t i = 0; i < n; ++i) {
    Export e;
    e.name = r.name();
    const std::uint8_t kind = r.byte();
    e.index = r.u32();
    switch (kind) {
      case 0x00:
        e.kind = ExternKind::Func;
        if (e.index >= m_->funcs.size()) fail("unknown function");
        declared_refs_.insert(e.index);
        break;
      case 0x01:
        e.kind = ExternKind::Table;
        if (e.index >= m_->tables.size()) fail("unknown table");
        break;
      case 0x02:
        e.kind = ExternKind::Memory;
        // With at most one memory, 0 is the only valid index, and only when a memory was imported
        // or defined.
        if (e.index != 0 || !m_->memory) fail("unknown memory");
        break;
      case 0x03:
        e.kind = ExternKind::Global;
        if (e.index >= m_->globals.size()) fail("unknown global");
        break;
      case 0x04: unsupported("tags (exception handling)");
      default: r.fail_here("malformed export kind");
    }
    // `insert` reports whether the name was new. Unique names are what make the first match in
    // `Module::find_export` the only one.
    if (!names.insert(e.name).second) fail("duplicate export name");
    m_->exports.push_back(std::move(e));
  }
}

void ModuleDecoder::read_start(ByteReader& r) {
  const std::uint32_t f = r.u32();
  if (f >= m_->funcs.size()) fail("unknown function");
  const FuncType& t = m_->types[m_->funcs[f].type];
  if (!t.params.empty() || !t.results.empty()) fail("start function must take and return nothing");
  m_->start = f;
}

void ModuleDecoder::read_elements(ByteReader& r) {
  const std::uint32_t n = r.count();
  if (n > limits().max_element_segments)
    fail(fmt::format("too many element segments (limit {})", limits().max_element_segments));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t flags = r.u32();
    if (flags > 7) r.fail_here("malformed elements segment kind");
    ElemSegment s;
    // Bit 0 clear means an active segment. Bit 1 then says that a table index follows, while for
    // the other segments it separates declarative from passive. Bit 2 says that the items are
    // expressions, not function indices. So 6 is active with a table index and expressions, and 3
    // is declarative with function indices.
    const bool passive_or_declarative = flags & 1;
    const bool explicit_table = flags & 2;
    const bool expressions = flags & 4;
    if (!passive_or_declarative) {
      s.mode = SegmentMode::Active;
      s.table = explicit_table ? r.u32() : 0;
      // Also refuses the implied table 0 when the module has no table.
      if (s.table >= m_->tables.size()) fail("unknown table");
      s.offset = read_const_expr(r, ValType::I32);
    } else {
      s.mode = explicit_table ? SegmentMode::Declarative : SegmentMode::Passive;
    }
    // The element kind (flags 1..3) or reference type (flags 5..7); flags 0 and 4 imply funcref.
    if (flags == 0 || flags == 4) {
      s.type = ValType::FuncRef;
    } else if (!expressions) {
      if (r.byte() != 0x00) r.fail_here("malformed element kind");
      s.type = ValType::FuncRef;
    } else {
      s.type = read_reftype(r);
    }
    const std::uint32_t count = r.count();
    s.items.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
      if (expressions) {
        s.items.push_back(read_const_expr(r, s.type));
      } else {
        const std::uint32_t f = r.u32();
        if (f >= m_->funcs.size()) fail("unknown function");
        declared_refs_.insert(f);
        // An item given as an index is rewritten as a one-instruction `ref.func` expression, so
        // `items` has a single form whichever encoding the segment used.
        ConstExpr e;
        Op o;
        o.code = 0xD2;
        o.a = f;
        e.ops.push_back(o);
        s.items.push_back(std::move(e));
      }
    }
    // Has to wait until here, because the encoding gives the table index before the element type.
    if (s.mode == SegmentMode::Active && m_->tables[s.table].elem != s.type) fail("type mismatch");
    m_->elems.push_back(std::move(s));
  }
}

void ModuleDecoder::read_data(ByteReader& r) {
  const std::uint32_t n = r.count();
  if (n > limits().max_data_segments)
    fail(fmt::format("too many data segments (limit {})", limits().max_data_segments));
  // Function bodies were validated against `data_count_`, so another number of segments would make
  // those checks meaningless. A module without a data section does not get here; `run` compares
  // once more at the end.
  if (data_count_ && *data_count_ != n) fail("data count and data section have inconsistent lengths");
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t flags = r.u32();
    DataSegment s;
    if (flags == 1) {
      s.mode = SegmentMode::Passive;
    } else if (flags == 0 || flags == 2) {
      const std::uint32_t mem = flags == 2 ? r.u32() : 0;
      if (mem != 0 || !m_->memory) fail("unknown memory");
      s.mode = SegmentMode::Active;
      s.offset = read_const_expr(r, ValType::I32);
    } else {
      r.fail_here("malformed data segment kind");
    }
    const std::uint32_t size = r.u32();
    auto bytes = r.bytes(size);
    // All segments are packed into one array, each starting where it ended before the append:
    // sizes 5 and 3 give starts 0 and 5.
    s.start = static_cast<std::uint32_t>(m_->data_bytes.size());
    s.size = size;
    m_->data_bytes.insert(m_->data_bytes.end(), bytes.begin(), bytes.end());
    m_->datas.push_back(std::move(s));
  }
}

void ModuleDecoder::read_code(ByteReader& r) {
  const std::uint32_t n = r.count();
  if (n != declared_types_.size()) fail("function and code section have inconsistent lengths");
  saw_code_ = true;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t size = r.u32();
    if (size > r.left()) r.fail_here("unexpected end of section or function");
    total_body_bytes_ += size;
    // The body gets a reader of its own, bounded by its declared size, so it cannot read into the
    // next body. The outer reader then skips the same number of bytes, however much validation
    // consumes.
    ByteReader body(r.pos(), r.pos() + size, bytes_.data());
    r.bytes(size);
    validate_body(body, m_->funcs[m_->imported_funcs + i]);
  }
  // Applies only once the bodies together reach the threshold, and not at all with a minimum of 0.
  // Multiplying avoids the rounding of a division: 3 bodies of 29 bytes in total against a minimum
  // of 10 fail, as 29 < 30, and the message shows the rounded average 9.
  if (limits().min_average_body_bytes > 0 && n > 0 &&
      total_body_bytes_ >= limits().average_body_threshold &&
      total_body_bytes_ < static_cast<std::uint64_t>(limits().min_average_body_bytes) * n) {
    fail(fmt::format("function bodies average {} bytes (at least {} required when they total {} "
                     "bytes or more)",
                     total_body_bytes_ / n, limits().min_average_body_bytes,
                     limits().average_body_threshold));
  }
}

// The signature of a block: parameter and result types.
struct BlockSig {
  // Views and not copies: they point into the module's type list or into `kSingleTypes`, so the
  // type list must not change while bodies are validated.
  std::span<const ValType> params;
  std::span<const ValType> results;
};

// Storage behind the signature of a block with a single result. It is indexed by the numeric value
// of `ValType`, so its order must follow that enum.
constexpr ValType kSingleTypes[] = {ValType::I32,     ValType::I64,      ValType::F32,
                                    ValType::F64,     ValType::FuncRef,  ValType::ExternRef};

enum class CtrlKind : std::uint8_t { Func, Block, Loop, If, Else };

// One open block. The operands above `height` are its own; those below belong to the blocks around
// it and cannot be popped from inside. Once `unreachable` is set, popping at `height` yields an
// unknown type instead of an error.
struct Ctrl {
  CtrlKind kind = CtrlKind::Block;
  BlockSig sig;
  std::uint32_t height = 0;      // operand count at entry, after the parameters were taken
  bool unreachable = false;
  std::uint32_t start_pc = 0;    // a loop's first instruction
  std::uint32_t patch_op = 0;    // an if's (or else's) op to point at the else branch or the end
  std::vector<std::uint32_t> fixups;  // branches to the end: ops, or br_table entries (high bit)
};

// Marks a fixup as an index into `br_targets` rather than into `code`. Both kinds share one list,
// so the indices must stay below 2^31 to leave this bit free.
constexpr std::uint32_t kTableEntryBit = 0x80000000u;

// Validates one function body and emits its instructions in the same pass. `vals_` holds the
// operand types and `ctrls_` the open blocks, innermost last. The function itself is the first
// entry of `ctrls_`, so its `end` empties the list and stops `run`. Instructions and branch
// entries are appended to lists that all functions share, so positions count across the whole
// module, while the two stacks and the locals serve a single function.
class BodyValidator {
 public:
  BodyValidator(ModuleData& m, Function& f, const std::unordered_set<std::uint32_t>& refs,
                std::optional<std::uint32_t> data_count)
      : m_(m), f_(f), refs_(refs), data_count_(data_count) {}

  void run(ByteReader& r);

 private:
  using T = std::uint8_t;

  void push(ValType t) { push_raw(static_cast<T>(t)); }
  void push_raw(T t) {
    vals_.push_back(t);
    // Locals and operands are counted as one run of slots with the locals below. The largest sum
    // seen becomes the function's `max_height`, so a push that bypassed this method would leave it
    // too small.
    const std::size_t h = vals_.size() + locals_.size();
    if (h > max_height_) max_height_ = h;
  }
  // After an unconditional branch a block may lack operands that its remaining code names, and
  // that code must still validate, so an unknown type that fits every use is returned. In
  // reachable code the same state is an error, which also stops a block from taking operands of
  // the block around it.
  T pop_raw() {
    Ctrl& c = ctrls_.back();
    if (vals_.size() == c.height) {
      if (c.unreachable) return kAnyType;
      fail("type mismatch: operand stack is empty");
    }
    const T t = vals_.back();
    vals_.pop_back();
    return t;
  }
  T pop(ValType expected) {
    const T t = pop_raw();
    if (t != kAnyType && t != static_cast<T>(expected)) {
      fail(fmt::format("type mismatch: expected {}, found {}", name(expected),
                       name(static_cast<ValType>(t))));
    }
    return t;
  }
  void pop_types(std::span<const ValType> types) {
    // Goes backwards because the last type lies on top: for (i32, i64) the i64 is popped first.
    for (std::size_t i = types.size(); i-- > 0;) pop(types[i]);
  }
  void push_types(std::span<const ValType> types) {
    for (ValType t : types) push(t);
  }
  // Drops the operands the current block has pushed. The code up to the block's `else` or `end` is
  // still checked and emitted, with missing operands taken as unknown types.
  void make_unreachable() {
    vals_.resize(ctrls_.back().height);
    ctrls_.back().unreachable = true;
  }
  std::uint32_t emit(std::uint16_t code, std::uint32_t a = 0, std::uint64_t b = 0) {
    Op o;
    o.code = code;
    o.a = a;
    o.b = b;
    m_.code.push_back(o);
    return static_cast<std::uint32_t>(m_.code.size() - 1);
  }
  std::uint32_t pc() const { return static_cast<std::uint32_t>(m_.code.size()); }

  BlockSig read_block_type(ByteReader& r);
  // Depth 0 is the innermost block. The largest valid depth is `ctrls_.size() - 1`, which names
  // the function itself. The returned reference is invalid once `ctrls_` grows or shrinks.
  Ctrl& label(std::uint32_t depth) {
    if (depth >= ctrls_.size()) fail("unknown label");
    return ctrls_[ctrls_.size() - 1 - depth];
  }
  // A branch to a loop goes back to its start and so must supply its parameters; a branch to
  // another kind of block goes to its end and supplies its results.
  static std::span<const ValType> label_types(const Ctrl& c) {
    return c.kind == CtrlKind::Loop ? c.sig.params : c.sig.results;
  }
  // Packs what a branch needs to unwind operands: with 3 locals, a block entered at operand height
  // 2 and one value carried, the word is (5 << 32) | 1.
  std::uint64_t label_word(const Ctrl& c) const {
    const std::uint64_t height = c.height + locals_.size();
    return (height << 32) | label_types(c).size();
  }
  // Points a branch at `c`'s label: a loop's start now, a block's end when it is reached.
  void target(Ctrl& c, std::uint32_t op_or_entry, bool entry) {
    if (c.kind == CtrlKind::Loop) {
      if (entry) {
        m_.br_targets[op_or_entry].pc = c.start_pc;
      } else {
        m_.code[op_or_entry].a = c.start_pc;
      }
    } else {
      c.fixups.push_back(entry ? (op_or_entry | kTableEntryBit) : op_or_entry);
    }
  }
  // Must run at the block's `end` before anything more is emitted, so that `pc()` is the first
  // instruction after the block, or for the function's own block the closing return.
  void patch_fixups(const Ctrl& c) {
    for (std::uint32_t f : c.fixups) {
      if (f & kTableEntryBit) {
        m_.br_targets[f & ~kTableEntryBit].pc = pc();
      } else {
        m_.code[f].a = pc();
      }
    }
  }
  void check_memory() const {
    if (!m_.memory) fail("unknown memory");
  }
  const TableType& table(std::uint32_t index) const {
    if (index >= m_.tables.size()) fail("unknown table");
    return m_.tables[index];
  }
  void reserved_zero(ByteReader& r) {
    if (r.byte() != 0x00) unsupported("memory indices other than 0 (multiple memories)");
  }
  void memarg(ByteReader& r, std::uint8_t natural_log2, std::uint64_t& offset) {
    std::uint32_t align = r.u32();
    // In this field bit 6 announces a memory index, so it is tested first; otherwise the value
    // would be refused as too large an alignment.
    if (align & 0x40) unsupported("memory indices other than 0 (multiple memories)");
    check_memory();
    if (align > natural_log2) fail("alignment must not be larger than natural");
    offset = r.u32();
  }
  void prefixed(ByteReader& r);

  ModuleData& m_;
  Function& f_;
  const std::unordered_set<std::uint32_t>& refs_;
  std::optional<std::uint32_t> data_count_;
  std::vector<ValType> locals_;
  std::vector<T> vals_;
  std::vector<Ctrl> ctrls_;
  std::size_t max_height_ = 0;
};

BlockSig BodyValidator::read_block_type(ByteReader& r) {
  if (r.left() == 0) r.fail_here("unexpected end");
  const std::uint8_t b = *r.pos();
  if (b == 0x40) {
    r.byte();
    return {};
  }
  if (b & 0x40) {
    const ValType t = read_valtype(r);
    return BlockSig{{}, std::span<const ValType>(&kSingleTypes[static_cast<int>(t)], 1)};
  }
  const std::int64_t index = r.sleb(33);
  if (index < 0 || static_cast<std::uint64_t>(index) >= m_.types.size()) fail("unknown type");
  const FuncType& t = m_.types[static_cast<std::size_t>(index)];
  return BlockSig{t.params, t.results};
}

void BodyValidator::run(ByteReader& r) {
  const FuncType& type = m_.types[f_.type];
  // Parameters are the first locals, so a local index below the parameter count names a parameter.
  locals_.assign(type.params.begin(), type.params.end());
  const std::uint32_t groups = r.count();
  std::uint64_t total = locals_.size();
  for (std::uint32_t g = 0; g < groups; ++g) {
    const std::uint32_t n = r.u32();
    const ValType t = read_valtype(r);
    total += n;
    // Tested before the insertion: a group is a count and a type, so a few bytes can ask for up to
    // 2^32 - 1 locals. `total` has 64 bits and is tested for each group, so the sum cannot wrap.
    if (total > m_.config.limits.max_locals)
      fail(fmt::format("too many locals (limit {})", m_.config.limits.max_locals));
    locals_.insert(locals_.end(), n, t);
    // Parameters get no entry here, as `local_init` covers only the locals after them. Numbers
    // start as zero bits and references as `kNullRef`.
    f_.local_init.insert(f_.local_init.end(), n, default_bits(t));
  }
  f_.num_locals = static_cast<std::uint32_t>(locals_.size());
  f_.entry = pc();
  max_height_ = locals_.size();

  // The body is treated as a block that leaves the function's results. Its height is 0, since the
  // parameters are locals and not operands.
  Ctrl fc;
  fc.kind = CtrlKind::Func;
  fc.sig = BlockSig{type.params, type.results};
  ctrls_.push_back(std::move(fc));

  // Ends when the function's own `end` removes the last entry. If the bytes run out earlier,
  // `byte()` fails, so an unclosed block cannot loop forever.
  while (!ctrls_.empty()) {
    const std::uint8_t op = r.byte();
    switch (op) {
      case 0x00:  // unreachable
        emit(op);
        make_unreachable();
        break;
      case 0x01:  // nop
        break;
      case 0x02:    // block
      case 0x03: {  // loop
        const BlockSig sig = read_block_type(r);
        // The parameters are popped before the height is taken and pushed again once the block is
        // open, so they count as the new block's own operands.
        pop_types(sig.params);
        Ctrl c;
        c.kind = op == 0x02 ? CtrlKind::Block : CtrlKind::Loop;
        c.sig = sig;
        c.height = static_cast<std::uint32_t>(vals_.size());
        // Neither `block` nor `loop` emits an instruction, so this is the position of the first
        // one inside, where branches to a loop go back to.
        c.start_pc = pc();
        ctrls_.push_back(std::move(c));
        push_types(sig.params);
        break;
      }
      case 0x04: {  // if
        const BlockSig sig = read_block_type(r);
        pop(ValType::I32);
        pop_types(sig.params);
        Ctrl c;
        c.kind = CtrlKind::If;
        c.sig = sig;
        c.height = static_cast<std::uint32_t>(vals_.size());
        // Where a false condition leads is not known yet; `patch_op` remembers this instruction
        // until `else` or `end` fills it in.
        c.patch_op = emit(0x04);
        ctrls_.push_back(std::move(c));
        push_types(sig.params);
        break;
      }
      case 0x05: {  // else
        Ctrl& c = ctrls_.back();
        if (c.kind != CtrlKind::If) fail("else without if");
        pop_types(c.sig.results);
        if (vals_.size() != c.height) fail("type mismatch: values remain at the end of the block");
        // The emitted `else` is met only when the first branch runs to its end, and it then leads
        // past the second one. The `if` leads to the position after it: with the `if` at 10 and
        // the `else` at 14, the `if` gets 15, and instruction 14 gets the block's end later.
        const std::uint32_t else_op = emit(0x05);
        m_.code[c.patch_op].a = pc();
        c.patch_op = else_op;
        c.kind = CtrlKind::Else;
        // The second branch starts reachable and with the block's parameters again, whatever state
        // the first one ended in.
        c.unreachable = false;
        push_types(c.sig.params);
        break;
      }
      case 0x0B: {  // end
        Ctrl& c = ctrls_.back();
        pop_types(c.sig.results);
        if (vals_.size() != c.height) fail("type mismatch: values remain at the end of the block");
        if (c.kind == CtrlKind::If) {
          // Without an `else`, a false condition leaves the parameters in place as the results, so
          // the two lists must be the same.
          if (!std::equal(c.sig.params.begin(), c.sig.params.end(), c.sig.results.begin(),
                          c.sig.results.end()))
            fail("type mismatch: if without else must leave its parameters");
          m_.code[c.patch_op].a = pc();
        } else if (c.kind == CtrlKind::Else) {
          m_.code[c.patch_op].a = pc();
        }
        patch_fixups(c);
        // Copied because `pop_back` destroys the entry that `c` refers to, while both values are
        // still needed below.
        const CtrlKind kind = c.kind;
        const BlockSig sig = c.sig;
        ctrls_.pop_back();
        if (kind == CtrlKind::Func) {
          // The return at the end of the body. Branches to the function's own label were just
          // patched to this position, so they return as well.
          emit(0x0F, static_cast<std::uint32_t>(sig.results.size()));
        } else {
          push_types(sig.results);
        }
        break;
      }
      case 0x0C: {  // br
        Ctrl& c = label(r.u32());
        pop_types(label_types(c));
        const std::uint32_t o = emit(0x0C, 0, label_word(c));
        // Sets the destination at once for a loop; for other blocks it records the instruction,
        // whose `a` stays 0 until the block's `end`.
        target(c, o, false);
        make_unreachable();
        break;
      }
      case 0x0D: {  // br_if
        const std::uint32_t depth = r.u32();
        pop(ValType::I32);
        Ctrl& c = label(depth);
        pop_types(label_types(c));
        // When the branch is not taken the values stay, so they are pushed again. In unreachable
        // code this also replaces unknown types by those of the label.
        push_types(label_types(c));
        const std::uint32_t o = emit(0x0D, 0, label_word(c));
        target(c, o, false);
        break;
      }
      case 0x0E: {  // br_table
        const std::uint32_t n = r.count();
        std::vector<std::uint32_t> depths;
        depths.reserve(static_cast<std::size_t>(n) + 1);
        // Reads n + 1 depths; the last one is the default label, which is why `depths.back()` sets
        // the arity for all.
        for (std::uint32_t i = 0; i <= n; ++i) depths.push_back(r.u32());
        pop(ValType::I32);
        const std::size_t arity = label_types(label(depths.back())).size();
        const std::uint32_t first = static_cast<std::uint32_t>(m_.br_targets.size());
        for (std::uint32_t d : depths) {
          Ctrl& c = label(d);
          auto types = label_types(c);
          if (types.size() != arity) fail("type mismatch: br_table labels differ in arity");
          // Check the operands against this label without consuming them.
          const Ctrl& top = ctrls_.back();
          for (std::size_t i = 0; i < arity; ++i) {
            // With arity 2, i = 0 looks at the second operand from the top and i = 1 at the top
            // one, so the operands are compared with `types` in the order they were pushed.
            const std::size_t from_top = arity - i;
            if (vals_.size() >= top.height + from_top) {
              const T have = vals_[vals_.size() - from_top];
              if (have != kAnyType && have != static_cast<T>(types[i]))
                fail("type mismatch in br_table");
            } else if (!top.unreachable) {
              fail("type mismatch: operand stack is empty");
            }
          }
          const std::uint64_t word = label_word(c);
          // The entries for one instruction must follow each other without gaps, because it stores
          // only the first index and the count. Their `pc` is 0 until `target` or the end of the
          // block sets it.
          m_.br_targets.push_back(BrTarget{0, static_cast<std::uint32_t>(word >> 32),
                                           static_cast<std::uint32_t>(word & 0xFFFFFFFFu)});
          target(c, static_cast<std::uint32_t>(m_.br_targets.size() - 1), true);
        }
        pop_types(label_types(label(depths.back())));
        emit(0x0E, first, n);
        make_unreachable();
        break;
      }
      case 0x0F:  // return
        // Checked against the outermost entry, the function, however deeply the instruction is
        // nested.
        pop_types(ctrls_.front().sig.results);
        emit(0x0F, static_cast<std::uint32_t>(ctrls_.front().sig.results.size()));
        make_unreachable();
        break;
      case 0x10: {  // call
        const std::uint32_t fi = r.u32();
        if (fi >= m_.funcs.size()) fail("unknown function");
        const FuncType& t = m_.types[m_.funcs[fi].type];
        pop_types(t.params);
        push_types(t.results);
        emit(0x10, fi);
        break;
      }
      case 0x11: {  // call_indirect
        const std::uint32_t ti = r.u32();
        const std::uint32_t table_index = r.u32();
        if (ti >= m_.types.size()) fail("unknown type");
        if (table(table_index).elem != ValType::FuncRef) fail("type mismatch: table is not funcref");
        // The index into the table lies above the call's arguments, so it is popped before them.
        pop(ValType::I32);
        const FuncType& t = m_.types[ti];
        pop_types(t.params);
        push_types(t.results);
        emit(0x11, m_.canonical_type[ti], table_index);
        break;
      }
      case 0x1A:  // drop
        pop_raw();
        emit(0x1A);
        break;
      case 0x1B: {  // select
        pop(ValType::I32);
        const T a = pop_raw();
        const T b = pop_raw();
        if ((a != kAnyType && is_ref(static_cast<ValType>(a))) ||
            (b != kAnyType && is_ref(static_cast<ValType>(b))))
          fail("type mismatch: select without a type needs numeric operands");
        if (a != kAnyType && b != kAnyType && a != b) fail("type mismatch in select");
        // If one operand's type is unknown, the other decides the result; if both are, the result
        // stays unknown.
        push_raw(a == kAnyType ? b : a);
        emit(0x1B);
        break;
      }
      case 0x1C: {  // select with a type
        if (r.u32() != 1) fail("invalid result arity");
        const ValType t = read_valtype(r);
        pop(ValType::I32);
        pop(t);
        pop(t);
        push(t);
        // The written type matters for validation alone, so both forms emit the same instruction.
        emit(0x1B);
        break;
      }
      case 0x20:
      case 0x21:
      case 0x22: {
        const std::uint32_t li = r.u32();
        if (li >= locals_.size()) fail("unknown local");
        const ValType t = locals_[li];
        if (op == 0x20) {
          push(t);
        } else if (op == 0x21) {
          pop(t);
        } else {
          pop(t);
          push(t);
        }
        emit(op, li);
        break;
      }
      case 0x23:
      case 0x24: {
        const std::uint32_t gi = r.u32();
        if (gi >= m_.globals.size()) fail("unknown global");
        const Global& g = m_.globals[gi];
        if (op == 0x23) {
          push(g.type);
        } else {
          if (!g.mut) fail("global is immutable");
          pop(g.type);
        }
        emit(op, gi);
        break;
      }
      case 0x25:
      case 0x26: {  // table.get, table.set
        const std::uint32_t ti = r.u32();
        const ValType t = table(ti).elem;
        if (op == 0x25) {
          pop(ValType::I32);
          push(t);
        } else {
          // The new value lies above the index of the table slot, so it is popped first.
          pop(t);
          pop(ValType::I32);
        }
        emit(op, ti);
        break;
      }
      case 0x3F:
      case 0x40:
        reserved_zero(r);
        check_memory();
        if (op == 0x40) pop(ValType::I32);
        push(ValType::I32);
        emit(op);
        break;
      case 0x41:
        push(ValType::I32);
        emit(op, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(r.sleb(32))));
        break;
      case 0x42:
        push(ValType::I64);
        emit(op, 0, static_cast<std::uint64_t>(r.sleb(64)));
        break;
      case 0x43:
        push(ValType::F32);
        emit(op, 0, r.fixed32());
        break;
      case 0x44:
        push(ValType::F64);
        emit(op, 0, r.fixed64());
        break;
      case 0xD0: {  // ref.null
        const ValType t = read_reftype(r);
        push(t);
        emit(op, 0, kNullRef);
        break;
      }
      case 0xD1: {  // ref.is_null
        const T t = pop_raw();
        if (t != kAnyType && !is_ref(static_cast<ValType>(t)))
          fail("type mismatch: ref.is_null needs a reference");
        push(ValType::I32);
        emit(op);
        break;
      }
      case 0xD2: {  // ref.func
        const std::uint32_t fi = r.u32();
        if (fi >= m_.funcs.size()) fail("unknown function");
        if (!refs_.contains(fi)) fail("undeclared function reference");
        push(ValType::FuncRef);
        emit(op, fi);
        break;
      }
      case 0xFC:
        prefixed(r);
        break;
      case 0x06:
      case 0x07:
      case 0x08:
      case 0x09:
      case 0x0A:
      case 0x18:
      case 0x19:
      case 0x1F: unsupported("exception handling");
      case 0x12:
      case 0x13: unsupported("tail calls");
      case 0x14:
      case 0x15:
      case 0xD3:
      case 0xD4:
      case 0xD5:
      case 0xD6: unsupported("typed function references");
      case 0xFB: unsupported("garbage collection");
      case 0xFD: unsupported("SIMD");
      case 0xFE: unsupported("threads");
      default: {
        if (op >= 0x28 && op <= 0x3E) {
          const MemSig& s = kMemSigs[op - 0x28];
          std::uint64_t offset = 0;
          memarg(r, s.align_log2, offset);
          if (s.store) {
            // A store has its value above the address, so the value is popped first.
            pop(s.type);
            pop(ValType::I32);
          } else {
            pop(ValType::I32);
            push(s.type);
          }
          emit(op, 0, offset);
          break;
        }
        const NumSig& s = kNumericSigs[op];
        if (s.arity == 0) r.fail_here(fmt::format("illegal opcode 0x{:02x}", op));
        for (std::uint8_t i = 0; i < s.arity; ++i) pop(s.in);
        push(s.out);
        emit(op);
        break;
      }
    }
  }
  // The function's last `end` must also be the last byte of its declared size; extra bytes would
  // otherwise go unread without notice.
  if (!r.done()) r.fail_here("section size mismatch: bytes after the end of the function");
  f_.max_height = static_cast<std::uint32_t>(max_height_);
}

void BodyValidator::prefixed(ByteReader& r) {
  const std::uint32_t sub = r.u32();
  // The clamp keeps a large number from wrapping in 16 bits onto the code of another operation.
  // Numbers above 17 fail in the default case before anything is emitted.
  const std::uint16_t code = static_cast<std::uint16_t>(kPrefixFC + std::min<std::uint32_t>(sub, 0xFF));
  switch (sub) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
      // Numbers 0 to 7 convert a float to an integer: the first four give i32, the others i64, and
      // within each four the first two take f32. So 5 takes an f32 and gives an i64.
      pop(sub < 2 ? ValType::F32 : sub < 4 ? ValType::F64 : sub < 6 ? ValType::F32 : ValType::F64);
      push(sub < 4 ? ValType::I32 : ValType::I64);
      emit(code);
      break;
    }
    case 8: {  // memory.init
      const std::uint32_t seg = r.u32();
      reserved_zero(r);
      check_memory();
      if (!data_count_) fail("data count section required");
      if (seg >= *data_count_) fail("unknown data segment");
      pop(ValType::I32);
      pop(ValType::I32);
      pop(ValType::I32);
      emit(code, seg);
      break;
    }
    case 9: {  // data.drop
      const std::uint32_t seg = r.u32();
      if (!data_count_) fail("data count section required");
      if (seg >= *data_count_) fail("unknown data segment");
      emit(code, seg);
      break;
    }
    case 10:  // memory.copy
      reserved_zero(r);
      reserved_zero(r);
      check_memory();
      pop(ValType::I32);
      pop(ValType::I32);
      pop(ValType::I32);
      emit(code);
      break;
    case 11:  // memory.fill
      reserved_zero(r);
      check_memory();
      pop(ValType::I32);
      pop(ValType::I32);
      pop(ValType::I32);
      emit(code);
      break;
    case 12: {  // table.init
      const std::uint32_t seg = r.u32();
      const std::uint32_t ti = r.u32();
      // Element segments are read before the code, so unlike data segments they can be looked up
      // directly, together with their type.
      if (seg >= m_.elems.size()) fail("unknown elem segment");
      if (table(ti).elem != m_.elems[seg].type) fail("type mismatch");
      pop(ValType::I32);
      pop(ValType::I32);
      pop(ValType::I32);
      emit(code, seg, ti);
      break;
    }
    case 13: {  // elem.drop
      const std::uint32_t seg = r.u32();
      if (seg >= m_.elems.size()) fail("unknown elem segment");
      emit(code, seg);
      break;
    }
    case 14: {  // table.copy
      const std::uint32_t dst = r.u32();
      const std::uint32_t src = r.u32();
      if (table(dst).elem != table(src).elem) fail("type mismatch");
      pop(ValType::I32);
      pop(ValType::I32);
      pop(ValType::I32);
      emit(code, dst, src);
      break;
    }
    case 15: {  // table.grow
      const std::uint32_t ti = r.u32();
      // The number of new slots lies on top and the reference they are filled with below it.
      pop(ValType::I32);
      pop(table(ti).elem);
      push(ValType::I32);
      emit(code, ti);
      break;
    }
    case 16: {  // table.size
      const std::uint32_t ti = r.u32();
      // Called only for its index check; the returned type is not needed.
      table(ti);
      push(ValType::I32);
      emit(code, ti);
      break;
    }
    case 17: {  // table.fill
      const std::uint32_t ti = r.u32();
      pop(ValType::I32);
      pop(table(ti).elem);
      pop(ValType::I32);
      emit(code, ti);
      break;
    }
    default: r.fail_here(fmt::format("illegal opcode 0xfc {}", sub));
  }
}

void ModuleDecoder::validate_body(ByteReader& r, Function& f) {
  BodyValidator v(*m_, f, declared_refs_, data_count_);
  v.run(r);
}

// Section order of the binary format (custom sections may appear anywhere).
int section_rank(std::uint8_t id) {
  // Ranks are compared instead of ids because two sections stand out of numerical order: 13 comes
  // between 5 and 6, and 12 between 9 and 10. So the ids 9, 12, 10, 11 give 10, 11, 12, 13 and
  // pass. An unknown id gives -1, which `run` refuses.
  switch (id) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    case 13: return 6;
    case 6: return 7;
    case 7: return 8;
    case 8: return 9;
    case 9: return 10;
    case 12: return 11;
    case 10: return 12;
    case 11: return 13;
    default: return -1;
  }
}

std::unique_ptr<ModuleData> ModuleDecoder::run() {
  ByteReader r(bytes_.data(), bytes_.data() + bytes_.size(), bytes_.data());
  static constexpr std::uint8_t kMagic[4] = {0x00, 0x61, 0x73, 0x6D};
  // The size is tested first, so that the comparison does not read past the end of a shorter
  // input.
  if (bytes_.size() < 4 || std::memcmp(bytes_.data(), kMagic, 4) != 0)
    fail("magic header not detected");
  r.bytes(4);
  if (r.left() < 4) fail("unexpected end: missing version");
  const std::uint32_t version = r.fixed32();
  if (version != 1) fail(fmt::format("unknown binary version {}", version));
  int last_rank = 0;
  while (!r.done()) {
    const std::uint8_t id = r.byte();
    const std::uint32_t size = r.u32();
    if (size > r.left()) r.fail_here("section size larger than the bytes left");
    // A section gets a reader bounded by its own size, and the outer reader moves past it at once.
    // A section therefore cannot read into the next one, and the check after the switch catches
    // bytes it left over.
    ByteReader s(r.pos(), r.pos() + size, bytes_.data());
    r.bytes(size);
    if (id == 0) {
      // Only the name of a custom section is checked, and the rest is ignored. Skipping the rank
      // test lets such sections stand anywhere and repeat.
      s.name();
      continue;
    }
    const int rank = section_rank(id);
    if (rank < 0) s.fail_here(fmt::format("malformed section id {}", id));
    // `<=` refuses a repeated section as well as a misplaced one. `last_rank` starts at 0, below
    // the lowest rank.
    if (rank <= last_rank) s.fail_here("unexpected section: sections out of order or repeated");
    last_rank = rank;
    switch (id) {
      case 1: read_types(s); break;
      case 2: read_imports(s); break;
      case 3: read_functions(s); break;
      case 4: read_tables(s); break;
      case 5: read_memories(s); break;
      case 6: read_globals(s); break;
      case 7: read_exports(s); break;
      case 8: read_start(s); break;
      case 9: read_elements(s); break;
      case 10: read_code(s); break;
      case 11: read_data(s); break;
      case 12: data_count_ = s.u32(); break;
      case 13: unsupported("tags (exception handling)");
      default: break;
    }
    if (!s.done()) s.fail_here("section size mismatch");
  }
  // `read_code` compares the two counts only when there is a code section. Functions declared
  // without one are caught here.
  if (!saw_code_ && !declared_types_.empty())
    fail("function and code section have inconsistent lengths");
  // Catches a data count without a data section: a count of 2 is compared with 0 segments.
  if (data_count_ && *data_count_ != m_->datas.size())
    fail("data count and data section have inconsistent lengths");
  return std::move(m_);
}

}  // namespace

const char* name(ValType type) {
  switch (type) {
    case ValType::I32: return "i32";
    case ValType::I64: return "i64";
    case ValType::F32: return "f32";
    case ValType::F64: return "f64";
    case ValType::FuncRef: return "funcref";
    case ValType::ExternRef: return "externref";
  }
  return "unknown";
}

// Starts from the default limits and replaces the ones named here; the others keep their defaults.
// The 0 for `min_average_body_bytes` switches off the check of average body size in `read_code`.
ModuleLimits ModuleLimits::permissive() {
  ModuleLimits l;
  l.max_globals = 1000000;
  l.max_functions = 1000000;
  l.max_tables = 100000;
  l.max_element_segments = 100000;
  l.max_data_segments = 100000;
  l.max_params = 1000;
  l.max_results = 1000;
  l.min_average_body_bytes = 0;
  return l;
}

Module::Module(std::unique_ptr<ModuleData> data) : data_(std::move(data)) {}
// Defined in this source because destroying the `unique_ptr` needs the complete `ModuleData`.
Module::~Module() = default;

const std::vector<Import>& Module::imports() const { return data_->imports; }
const std::vector<Export>& Module::exports() const { return data_->exports; }
const EngineConfig& Module::config() const { return data_->config; }

// Searches the exports in order. The result points into the module, so it is valid only as long as
// the module lives; a name that is not exported gives null.
const Export* Module::find_export(std::string_view name) const {
  for (const Export& e : data_->exports)
    if (e.name == name) return &e;
  return nullptr;
}

// Indices count the imported functions first. An index out of range gives null; otherwise the
// pointer refers to the module's own type list and must not outlive the module.
const FuncType* Module::func_type(std::uint32_t func) const {
  if (func >= data_->funcs.size()) return nullptr;
  return &data_->types[data_->funcs[func].type];
}

std::optional<ValType> Module::global_type(std::uint32_t global) const {
  if (global >= data_->globals.size()) return std::nullopt;
  return data_->globals[global].type;
}

// The point where exceptions turn into values: decoding and validation failures and exhausted
// memory come back as a message, and a partly built module is freed while the stack unwinds.
// Names, segment data and instructions are copied out of `bytes`, so the module does not refer to
// them afterwards.
corvanthel_base::Expected<std::shared_ptr<const Module>, std::string> compile(
    std::span<const std::uint8_t> bytes, const EngineConfig& config) {
  try {
    ModuleDecoder d(bytes, config);
    return std::make_shared<const Module>(d.run());
  } catch (const DecodeFailure& f) {
    return std::unexpected(f.message);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of system memory while compiling the module"));
  }
}

}  // namespace corvanthel_platform::wasm
