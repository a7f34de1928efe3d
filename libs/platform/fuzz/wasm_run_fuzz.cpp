// Fuzz target for the interpreter on valid code: the bytes drive a generator of one function
// () -> i32 over integers, locals, loads and stores, memory growth, bulk memory, nested blocks
// and loops with conditional branches, select and recursive calls. The module must compile; its
// function runs under small fuel and memory budgets and must return, trap with one of the fixed
// trap texts, or run out of fuel.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_platform/wasm.hpp"

namespace wasm = corvanthel_platform::wasm;

namespace {

// A forward cursor over the fuzz input, which it does not own. Past the end next() keeps returning
// 0, so an instruction begun on the last input byte can still ask for its operands.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ == end_; }
  std::uint8_t next() { return p_ == end_ ? 0 : *p_++; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Unsigned LEB128, seven bits at a time from the low end, with the top bit set while more follow:
// 300 becomes AC 02. The do loop makes zero come out as one byte.
void put_leb_u(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    const std::uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(v != 0 ? (b | 0x80) : b);
  } while (v != 0);
}

void put_leb_s(std::vector<std::uint8_t>& out, std::int32_t v) {
  for (;;) {
    const std::uint8_t b = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
    // Writing may stop only when the rest is pure sign extension of bit 6. 64 leaves v at 0 but
    // has bit 6 set, so it needs two bytes, C0 00, while -1 is the single byte 7F.
    if ((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40))) {
      out.push_back(b);
      return;
    }
    out.push_back(b | 0x80);
  }
}

// Each entry must take two i32 operands and leave one i32, because the generator lowers its depth
// by exactly one for it.
constexpr std::uint8_t kBinary[] = {0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74,
                                    0x75, 0x76, 0x77, 0x78, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4E};
// Each entry must replace one i32 with another, since the depth is left as it was.
constexpr std::uint8_t kUnary[] = {0x67, 0x68, 0x69, 0x45, 0xC0, 0xC1};

// The body of the generated function: always valid, whatever the bytes.
std::vector<std::uint8_t> generate_body(Bytes& in) {
  std::vector<std::uint8_t> code = {0x01, 0x01, 0x7F};  // one i32 local
  std::size_t depth = 0;
  std::vector<std::size_t> floors;  // operand depth at each open block's entry
  // Operands that the innermost open block may consume. With depth 3 and a floor of 2 this is 1:
  // the two values below belong to the enclosing code, and validation forbids touching them.
  const auto avail = [&] { return depth - (floors.empty() ? 0 : floors.back()); };
  for (int steps = 0; steps < 400 && !in.done(); ++steps) {
    const std::uint8_t op = in.next();
    // Every byte value selects some case. When too few operands are available, the case writes
    // nothing and the loop goes on with the next byte.
    switch (op % 16) {
      case 0:
        code.push_back(0x41);
        put_leb_s(code, static_cast<std::int32_t>(in.next() | (in.next() << 8) | (in.next() << 24)));
        ++depth;
        break;
      case 1:
        if (avail() >= 2) {
          code.push_back(kBinary[in.next() % sizeof kBinary]);
          --depth;
        }
        break;
      case 2:
        if (avail() >= 1) code.push_back(kUnary[in.next() % sizeof kUnary]);
        break;
      case 3:
        code.insert(code.end(), {0x20, 0x00});
        ++depth;
        break;
      case 4:
        if (avail() >= 1) {
          // The tee form stores into the local and keeps the operand, the plain form consumes it.
          const bool tee = in.next() & 1;
          code.insert(code.end(), {static_cast<std::uint8_t>(tee ? 0x22 : 0x21), 0x00});
          if (!tee) --depth;
        }
        break;
      case 5:
        if (avail() >= 1) {
          // The second number is the alignment exponent, which validation limits to the access
          // width: 2 for four bytes, 1 for two, 0 for one.
          static constexpr std::uint8_t loads[][2] = {{0x28, 2}, {0x2D, 0}, {0x2E, 1}};
          const auto& l = loads[in.next() % 3];
          code.insert(code.end(), {l[0], l[1]});
          // Offsets reach 255 * 257 = 65535, the last byte of the first page, so a load can run
          // out of bounds and trap. The loaded value replaces the address, leaving the depth
          // unchanged.
          put_leb_u(code, in.next() * 257u);
        }
        break;
      case 6:
        if (avail() >= 2) {
          const bool wide = in.next() & 1;
          code.insert(code.end(), {static_cast<std::uint8_t>(wide ? 0x36 : 0x3A), static_cast<std::uint8_t>(wide ? 2 : 0)});
          put_leb_u(code, in.next());
          depth -= 2;
        }
        break;
      case 7:
        if (avail() >= 1 && (in.next() & 1)) {
          code.insert(code.end(), {0x40, 0x00});  // memory.grow
        } else {
          code.insert(code.end(), {0x3F, 0x00});  // memory.size
          ++depth;
        }
        break;
      case 8:
      case 9:
        if (floors.size() < 64) {
          // 0x40 is the empty block type: nothing goes in and nothing comes out. The depth at
          // entry is therefore also the depth required at the end.
          code.insert(code.end(), {static_cast<std::uint8_t>(op % 16 == 8 ? 0x02 : 0x03), 0x40});
          floors.push_back(depth);
        }
        break;
      case 10:
        if (!floors.empty()) {
          // Surplus operands are dropped before the end byte, as a block without results must
          // close at its entry depth. With floor 1 and depth 3 that is two drops.
          for (; depth > floors.back(); --depth) code.push_back(0x1A);
          code.push_back(0x0B);
          floors.pop_back();
        }
        break;
      case 11:
        if (!floors.empty() && avail() >= 1) {
          // Only the labels of open blocks, which carry no values.
          code.push_back(0x0D);
          // Labels count outward from the innermost block. The modulus leaves out the function's
          // own label, whose index would be floors.size() and which would need an i32 result.
          put_leb_u(code, in.next() % floors.size());
          --depth;
        }
        break;
      case 12:
        if (avail() >= 3) {
          code.push_back(0x1B);
          // Two values and a condition go in and one value comes out.
          depth -= 2;
        }
        break;
      case 13:
        // Function 0 is the generated function itself, so this recurses. The call depth limit or
        // the fuel ends it.
        code.insert(code.end(), {0x10, 0x00});
        ++depth;
        break;
      case 14:
        if (avail() >= 3) {
          if (in.next() & 1) {
            code.insert(code.end(), {0xFC, 0x0B, 0x00});  // memory.fill
          } else {
            code.insert(code.end(), {0xFC, 0x0A, 0x00, 0x00});  // memory.copy
          }
          depth -= 3;
        }
        break;
      default:
        if (avail() >= 1) {
          code.push_back(0x1A);
          --depth;
        }
        break;
    }
  }
  // Input can run out inside nested blocks, so the ones still open are closed here, innermost
  // first.
  while (!floors.empty()) {
    for (; depth > floors.back(); --depth) code.push_back(0x1A);
    code.push_back(0x0B);
    floors.pop_back();
  }
  // The function must end with exactly one i32. Empty input gives just a constant 0, and with
  // several operands left the oldest becomes the result.
  if (depth == 0) {
    code.insert(code.end(), {0x41, 0x00});
    depth = 1;
  }
  for (; depth > 1; --depth) code.push_back(0x1A);
  code.push_back(0x0B);
  return code;
}

bool is_fixed_trap(std::string_view text) {
  // The comparison is by content through string_view, not by pointer.
  for (const char* t : {wasm::trap_text::kUnreachable, wasm::trap_text::kMemoryBounds, wasm::trap_text::kTableBounds,
                        wasm::trap_text::kNullElement, wasm::trap_text::kDivideByZero, wasm::trap_text::kOverflow,
                        wasm::trap_text::kBadConversion, wasm::trap_text::kCallStack, wasm::trap_text::kIndirectType,
                        wasm::trap_text::kOutOfMemory})
    if (text == t) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  // The body is built first because both the code section and its entry state their length before
  // their content.
  const std::vector<std::uint8_t> body = generate_body(in);
  std::vector<std::uint8_t> m = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
  m.insert(m.end(), {0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7F});  // type () -> i32
  m.insert(m.end(), {0x03, 0x02, 0x01, 0x00});                    // one function
  m.insert(m.end(), {0x05, 0x04, 0x01, 0x01, 0x01, 0x04});        // memory 1..4 pages
  m.insert(m.end(), {0x07, 0x05, 0x01, 0x01, 'f', 0x00, 0x00});   // export "f"
  std::vector<std::uint8_t> code;
  code.push_back(0x01);
  put_leb_u(code, static_cast<std::uint32_t>(body.size()));
  code.insert(code.end(), body.begin(), body.end());
  m.push_back(0x0A);
  // The section length covers the function count, the body length and the body. For empty input
  // the body is 6 bytes, so this writes 8.
  put_leb_u(m, static_cast<std::uint32_t>(code.size()));
  m.insert(m.end(), code.begin(), code.end());

  wasm::EngineConfig config;
  config.max_call_depth = 64;
  config.limits = wasm::ModuleLimits::permissive();
  auto module = wasm::compile(m, config);
  if (!module) std::abort();  // the generator writes valid code only
  wasm::StoreLimits limits;
  // Three pages, one fewer than the module's declared maximum of four, so memory growth can also
  // meet the store's own limit.
  limits.max_memory_bytes = 3 * 65536;
  wasm::Store store(limits);
  store.set_fuel(1000);
  // The module has no start function and no segments, so instantiation must succeed within its
  // small fuel budget.
  if (!store.instantiate(*module).returned()) std::abort();
  store.set_fuel(200'000);
  const wasm::CallResult r = store.call(0, {});
  // Each of the three outcomes is acceptable only in its proper form: one i32, a known trap text,
  // or a nonzero fuel demand. Anything else aborts so that the fuzzer records the input.
  switch (r.status) {
    case wasm::CallResult::Status::Returned:
      if (r.values.size() != 1 || r.values[0].type != wasm::ValType::I32) std::abort();
      break;
    case wasm::CallResult::Status::Trapped:
      if (!is_fixed_trap(r.trap)) std::abort();
      break;
    case wasm::CallResult::Status::OutOfFuel:
      if (r.fuel_needed == 0) std::abort();
      break;
  }
  return 0;
}
