/*
 * Exercises a WebAssembly engine from raw bytes to results. Bytes are compiled under an
 * EngineConfig into a shared Module, a Store instantiates that module, and calls on the Store give
 * a CallResult that has returned, trapped or run out of fuel. Instantiation spends fuel too, so a
 * store gets fuel before it is instantiated, and tests that measure fuel set it again afterwards.
 * Modules are read from prebuilt .wasm files or assembled byte by byte. The last test runs an
 * external interpreter on the same modules and compares both outputs as normalized text, line by
 * line.
 */
#include "corvanthel_platform/wasm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_platform/wasm_module.hpp"

namespace wasm = corvanthel_platform::wasm;

namespace {

// A file that cannot be opened gives an empty vector here, so the failure only shows up later,
// when the bytes are compiled.
std::vector<std::uint8_t> wasm_module_bytes(const std::string& stem) {
  std::ifstream in(std::filesystem::path(CORVANTHEL_WASM_MODULES) / (stem + ".wasm"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A compile error is recorded as a non-fatal failure with its text and a null pointer comes back,
// so a caller must assert on the pointer before it dereferences it.
std::shared_ptr<const wasm::Module> compile_module(const std::vector<std::uint8_t>& bytes,
                                                   const wasm::EngineConfig& config = {}) {
  auto m = wasm::compile(bytes, config);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return m ? *m : nullptr;
}

std::uint32_t func_index(const wasm::Module& m, const std::string& name) {
  const wasm::Export* e = m.find_export(name);
  EXPECT_NE(e, nullptr) << name;
  // A missing export has already failed the test above. Index 0 merely lets the caller go on, and
  // may name an unrelated function.
  return e ? e->index : 0;
}

// A binary module of one function () -> i32 with `body` (locals included) exported as "f".
std::vector<std::uint8_t> module_with_body(const std::vector<std::uint8_t>& body) {
  // Unsigned LEB128: seven bits per byte, lowest first, with the top bit set on each byte but the
  // last. 1201 becomes 0xB1 0x09, since 1201 = 9 * 128 + 49 and 49 | 0x80 is 0xB1. The do-while
  // makes zero still produce one byte.
  auto leb = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    do {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      out.push_back(v ? (b | 0x80) : b);
    } while (v);
  };
  // The magic bytes "\0asm" and binary format version 1. The sections appended below each start
  // with an id and a byte length, and their ids must rise: 1, 3, 7, 10.
  std::vector<std::uint8_t> m = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
  m.insert(m.end(), {0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7F});  // type () -> i32
  m.insert(m.end(), {0x03, 0x02, 0x01, 0x00});                    // one function
  m.insert(m.end(), {0x07, 0x05, 0x01, 0x01, 'f', 0x00, 0x00});   // export "f"
  // The code section is built apart because its length is written in front of it and has a
  // variable width. It holds the body count, the body's size and the body, which must bring its
  // own locals count and closing 0x0B.
  std::vector<std::uint8_t> code;
  code.push_back(0x01);
  leb(code, static_cast<std::uint32_t>(body.size()));
  code.insert(code.end(), body.begin(), body.end());
  m.push_back(0x0A);
  leb(m, static_cast<std::uint32_t>(code.size()));
  m.insert(m.end(), code.begin(), code.end());
  return m;
}

class WasmSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = compile_module(wasm_module_bytes("sandbox"));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests of this fixture
    // can dereference module_ unchecked.
    ASSERT_NE(module_, nullptr);
  }
  wasm::CallResult call(wasm::Store& store, const std::string& name, std::vector<wasm::Value> args = {}) {
    return store.call(func_index(*module_, name), args);
  }
  std::shared_ptr<const wasm::Module> module_;
};

TEST_F(WasmSandbox, EveryTrapOfRunningCodeHasItsText) {
  struct Case {
    const char* export_name;
    const char* text;
  };
  const Case cases[] = {
      {"trap_unreachable", "wasm `unreachable` instruction executed"},
      {"trap_memory", "out of bounds memory access"},
      {"trap_table", "undefined element: out of bounds table access"},
      {"trap_null", "uninitialized element 2"},
      {"trap_type", "indirect call type mismatch"},
      {"trap_div", "integer divide by zero"},
      {"trap_overflow", "integer overflow"},
      {"trap_conversion", "invalid conversion to integer"},
      {"trap_stack", "call stack exhausted"},
  };
  for (const Case& c : cases) {
    // A fresh store per case keeps one trap from influencing the next. The fuel is ample, so that
    // the recursive case meets the stack limit before it runs out.
    wasm::Store store({});
    store.set_fuel(100'000'000);
    ASSERT_TRUE(store.instantiate(module_).returned());
    const wasm::CallResult r = call(store, c.export_name);
    EXPECT_EQ(r.status, wasm::CallResult::Status::Trapped) << c.export_name;
    // The whole text is compared, not a part of it, so rewording a trap message in the engine
    // breaks this test.
    EXPECT_EQ(r.trap, c.text) << c.export_name;
    // The store stays usable after a trap.
    const wasm::CallResult ok = call(store, "call_ok");
    ASSERT_TRUE(ok.returned()) << c.export_name;
    EXPECT_EQ(ok.values.at(0).as_i32(), 7);
  }
}

TEST_F(WasmSandbox, FuelSuspendsAndResumes) {
  wasm::Store store({});
  store.set_fuel(1'000'000);
  ASSERT_TRUE(store.instantiate(module_).returned());
  // An endless loop runs out of fuel, and stays suspended however often it is refilled.
  store.set_fuel(1000);
  wasm::CallResult r = call(store, "spin");
  ASSERT_EQ(r.status, wasm::CallResult::Status::OutOfFuel);
  EXPECT_EQ(r.fuel_needed, 1u);
  // A suspended call goes on through resume() on the same store after a refill; calling the export
  // again would be a new call.
  store.set_fuel(5000);
  r = store.resume();
  EXPECT_EQ(r.status, wasm::CallResult::Status::OutOfFuel);

  // A counting loop given its fuel in small slices ends with the same result as in one grant.
  wasm::Store sliced({});
  sliced.set_fuel(1000);
  ASSERT_TRUE(sliced.instantiate(module_).returned());
  // Set after instantiation, so that the first slice of the call is 97 units as well, whatever
  // instantiation left over.
  sliced.set_fuel(97);
  r = sliced.call(func_index(*module_, "count"), std::vector{wasm::Value::i32(10000)});
  int suspensions = 0;
  while (r.status == wasm::CallResult::Status::OutOfFuel) {
    ++suspensions;
    sliced.set_fuel(97);
    r = sliced.resume();
  }
  ASSERT_TRUE(r.returned()) << r.trap;
  EXPECT_EQ(r.values.at(0).as_i32(), 10000);
  // Even at one unit per iteration, 10000 iterations need 104 grants of 97, which makes 103
  // suspensions. A much lower count would mean that the loop ran without being charged.
  EXPECT_GT(suspensions, 100);

  // Zero fuel suspends before the first instruction.
  wasm::Store empty({});
  empty.set_fuel(100);
  ASSERT_TRUE(empty.instantiate(module_).returned());
  empty.set_fuel(0);
  EXPECT_EQ(call(empty, "call_ok").status, wasm::CallResult::Status::OutOfFuel);
}

TEST_F(WasmSandbox, BulkOperationsChargePerByte) {
  wasm::Store store({});
  store.set_fuel(1000);
  ASSERT_TRUE(store.instantiate(module_).returned());
  store.set_fuel(1000);
  const std::vector args = {wasm::Value::i32(0), wasm::Value::i32(0xAB), wasm::Value::i32(4096)};
  wasm::CallResult r = store.call(func_index(*module_, "fill"), args);
  ASSERT_EQ(r.status, wasm::CallResult::Status::OutOfFuel);
  // One unit for the instruction itself and one for each of the 4096 bytes. The whole charge is
  // asked for at once, not byte by byte.
  EXPECT_EQ(r.fuel_needed, 4097u);
  EXPECT_EQ(store.memory()[0], 0);  // nothing was written before the fuel was there
  // The extra 10 units pay for whatever the function still runs after the fill.
  store.set_fuel(r.fuel_needed + 10);
  r = store.resume();
  ASSERT_TRUE(r.returned()) << r.trap;
  // Bytes 4095 and 4096 are the last one inside the filled range and the first one past it, so an
  // off-by-one in either direction shows.
  EXPECT_EQ(store.memory()[4095], 0xAB);
  EXPECT_EQ(store.memory()[4096], 0);
}

TEST_F(WasmSandbox, RecursionEndsOnTheCallDepthOrTheStackLimit) {
  for (std::uint32_t depth : {16u, 1024u, 10'000'000u}) {
    wasm::EngineConfig config;
    // The depth limit belongs to the configuration given to compile, so the module is compiled
    // anew for each depth.
    config.max_call_depth = depth;
    auto m = compile_module(wasm_module_bytes("sandbox"), config);
    ASSERT_NE(m, nullptr);
    wasm::Store store({});
    store.set_fuel(1'000'000'000);
    ASSERT_TRUE(store.instantiate(m).returned());
    const wasm::CallResult r = store.call(func_index(*m, "deep"), std::vector{wasm::Value::i32(1'000'000)});
    // With a limit of 10,000,000 the depth check does not stop 1,000,000 levels, so the outcome
    // depends on the stack limit. Either a full return or the exhaustion trap is accepted, but no
    // other trap.
    if (r.returned()) {
      EXPECT_EQ(r.values.at(0).as_i32(), 1'000'000);
    } else {
      EXPECT_EQ(r.trap, "call stack exhausted") << depth;
    }
    // Pins the small limit from both sides: argument 14 still fits into 16 frames and 16 does not.
    // These calls also reuse a store whose earlier call may have trapped.
    if (depth == 16) {
      EXPECT_TRUE(store.call(func_index(*m, "deep"), std::vector{wasm::Value::i32(14)}).returned());
      EXPECT_EQ(store.call(func_index(*m, "deep"), std::vector{wasm::Value::i32(16)}).trap,
                "call stack exhausted");
    }
  }
}

TEST(WasmValidation, DeepNestingNeedsNoHostStack) {
  constexpr int kDepth = 100'000;
  std::vector<std::uint8_t> body = {0x00};  // no locals
  // Each pair opens a block without a result (0x02 0x40), and the loop below closes them with as
  // many 0x0B bytes. A validator or compiler that recursed once per block would go 100,000 levels
  // deep here.
  for (int i = 0; i < kDepth; ++i) body.insert(body.end(), {0x02, 0x40});
  for (int i = 0; i < kDepth; ++i) body.push_back(0x0B);
  // i32.const 42, then the end of the function itself.
  body.insert(body.end(), {0x41, 0x2A, 0x0B});
  wasm::EngineConfig config;
  config.limits = wasm::ModuleLimits::permissive();
  auto m = compile_module(module_with_body(body), config);
  ASSERT_NE(m, nullptr);
  wasm::Store store({});
  // Far less fuel than there are blocks, so the call can only return if entering and leaving an
  // empty block is not charged one unit each.
  store.set_fuel(1000);
  ASSERT_TRUE(store.instantiate(m).returned());
  const wasm::CallResult r = store.call(0, {});
  ASSERT_TRUE(r.returned());
  EXPECT_EQ(r.values.at(0).as_i32(), 42);

  // The same nesting left open is refused, not overflowed.
  std::vector<std::uint8_t> open = {0x00};
  for (int i = 0; i < kDepth; ++i) open.insert(open.end(), {0x02, 0x40});
  EXPECT_FALSE(wasm::compile(module_with_body(open), config).has_value());
}

TEST(WasmValidation, HostileAndUnsupportedModulesAreRefused) {
  const std::vector<std::uint8_t> header = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> tail;
    const char* expected;  // a part of the error text
  };
  // Each tail is a section id, a size and contents, placed right after the header. In the first,
  // the count FF FF FF FF 0F decodes to 4,294,967,295 types with one byte left, so it must be
  // refused before anything of that size is reserved. In the second, the size 0x40 claims 64 bytes
  // where one follows.
  const Case cases[] = {
      {"a type count beyond the bytes", {0x01, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x60}, "count larger than the bytes left"},
      {"a section beyond the bytes", {0x01, 0x40, 0x01}, "section size larger than the bytes left"},
      {"a vector type", {0x01, 0x05, 0x01, 0x60, 0x01, 0x7B, 0x00}, "SIMD"},
      {"a shared memory", {0x05, 0x04, 0x01, 0x03, 0x01, 0x01}, "threads"},
      {"a 64-bit memory", {0x05, 0x03, 0x01, 0x04, 0x01}, "memory64"},
      {"a tag section", {0x0D, 0x01, 0x00}, "exception handling"},
      {"a GC type", {0x01, 0x03, 0x01, 0x5F, 0x00}, "garbage collection"},
      {"two memories", {0x05, 0x05, 0x02, 0x00, 0x01, 0x00, 0x01}, "multiple memories"},
      {"an unknown section", {0x0E, 0x00}, "malformed section id"},
      {"sections out of order", {0x03, 0x01, 0x00, 0x01, 0x01, 0x00}, "out of order"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = header;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    auto m = wasm::compile(bytes, {});
    ASSERT_FALSE(m.has_value()) << c.what;
    // Only a fragment is matched, so the rest of the message may change. For unsupported features
    // the fragment names the feature, which a generic parse error would not satisfy.
    EXPECT_NE(m.error().find(c.expected), std::string::npos) << c.what << ": " << m.error();
  }
  EXPECT_EQ(wasm::compile(std::vector<std::uint8_t>{0x00, 0x61, 0x73}, {}).error(), "magic header not detected");
}

TEST(WasmValidation, ModuleLimitsApply) {
  // A function type of 33 parameters.
  std::vector<std::uint8_t> bytes = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00, 0x01, 37, 0x01, 0x60, 33};
  // The section length 37 written above counts the type count, the 0x60 form byte, the parameter
  // count, these 33 i32 bytes and the result count: 1 + 1 + 1 + 33 + 1.
  bytes.insert(bytes.end(), 33, 0x7F);
  bytes.push_back(0x00);
  auto m = wasm::compile(bytes, {});
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error(), "function type has 33 parameters (limit 32)");
  wasm::EngineConfig wide;
  wide.limits = wasm::ModuleLimits::permissive();
  // The same bytes pass once the limits are widened, which shows that the refusal came from the
  // limit and not from a bad encoding.
  EXPECT_TRUE(wasm::compile(bytes, wide).has_value());

  // Bodies of 1,000 bytes or more must average 40 bytes: one body of 1,200 bytes passes.
  std::vector<std::uint8_t> body = {0x00};
  // Each round adds i32.const 0 and drop, leaving the operand stack empty. The body comes to 1 +
  // 399 * 3 + 3 = 1201 bytes, enough for the averaging rule to apply.
  for (int i = 0; i < 399; ++i) body.insert(body.end(), {0x41, 0x00, 0x1A});
  body.insert(body.end(), {0x41, 0x01, 0x0B});
  EXPECT_TRUE(wasm::compile(module_with_body(body), {}).has_value());
}

TEST(WasmStore, MemoryGrowthStopsAtTheStoreLimitAndTheBudget) {
  auto m = compile_module(wasm_module_bytes("sandbox"));
  ASSERT_NE(m, nullptr);
  const std::uint32_t grow = func_index(*m, "grow");
  {
    wasm::StoreLimits limits;
    limits.max_memory_bytes = 512u << 20;
    wasm::Store store(limits);
    store.set_fuel(100'000'000);
    ASSERT_TRUE(store.instantiate(m).returned());
    // The grow export returns the old size in pages of 65536 bytes, or -1 on refusal. The memory
    // starts at 1 page, so 8191 more reach exactly 8192 pages, or 512 MiB. One further page is
    // then refused, and growing by 0 reads the size back unchanged.
    EXPECT_EQ(store.call(grow, std::vector{wasm::Value::i32(8191)}).values.at(0).as_i32(), 1);
    EXPECT_EQ(store.call(grow, std::vector{wasm::Value::i32(1)}).values.at(0).as_i32(), -1);
    EXPECT_EQ(store.call(grow, std::vector{wasm::Value::i32(0)}).values.at(0).as_i32(), 8192);
    EXPECT_EQ(store.memory().size(), 512u << 20);
  }
  // Room for three pages across the stores that share it: one initial page each for a and b, and
  // the one a grows by. It is declared outside the block below so that it outlives the stores
  // given its address.
  wasm::MemoryBudget budget(3 * 65536);
  {
    wasm::Store a({}, &budget);
    wasm::Store b({}, &budget);
    a.set_fuel(1'000'000);
    b.set_fuel(1'000'000);
    ASSERT_TRUE(a.instantiate(m).returned());
    ASSERT_TRUE(b.instantiate(m).returned());
    EXPECT_EQ(a.call(grow, std::vector{wasm::Value::i32(1)}).values.at(0).as_i32(), 1);
    EXPECT_EQ(b.call(grow, std::vector{wasm::Value::i32(1)}).values.at(0).as_i32(), -1);
    wasm::Store c({}, &budget);
    c.set_fuel(1000);
    EXPECT_EQ(c.instantiate(m).trap, "out of system memory");
    // Neither the refused growth of b nor the failed instantiation of c may leave a charge behind.
    EXPECT_EQ(budget.used(), 3u * 65536);
  }
  // Leaving the block destroyed the stores, and with them their share of the budget must be given
  // back.
  EXPECT_EQ(budget.used(), 0u);
}

// Stores made one after another reuse the mapping of an ended one: each must still start with
// its memory all zero, over the whole size the earlier one reached, and at its own initial size.
TEST(WasmStore, MemoryOfANewStoreIsZeroAfterAnEarlierOneWroteIt) {
  auto m = compile_module(wasm_module_bytes("sandbox"));
  ASSERT_NE(m, nullptr);
  const std::uint32_t grow = func_index(*m, "grow");
  const std::uint32_t fill = func_index(*m, "fill");
  for (int round = 0; round < 5; ++round) {
    wasm::Store store({});
    store.set_fuel(100'000'000);
    ASSERT_TRUE(store.instantiate(m).returned());
    ASSERT_EQ(store.memory().size(), 65536u) << round;
    // Smaller and larger in turn: a store may reach past what the one before it wrote.
    const std::int32_t pages = round % 2 == 0 ? 40 : 10;
    ASSERT_EQ(store.call(grow, std::vector{wasm::Value::i32(pages)}).values.at(0).as_i32(), 1)
        << round;
    // Taken after the growth, so that the view covers the added pages: 41 pages in even rounds, 11
    // in odd ones.
    const std::span<std::uint8_t> memory = store.memory();
    ASSERT_EQ(memory.size(), static_cast<std::size_t>(pages + 1) * 65536);
    std::size_t nonzero = 0;
    for (const std::uint8_t b : memory) nonzero += b != 0;
    EXPECT_EQ(nonzero, 0u) << round;
    // Dirty every byte, through the host and through the guest, for the next round to find.
    std::fill(memory.begin(), memory.end() - 65536, std::uint8_t{0xA5});
    // The host fill leaves out the last page, which the guest fills here from offset pages *
    // 65536. Both ways of writing must be undone before a later store sees the memory.
    ASSERT_TRUE(store
                    .call(fill, std::vector{wasm::Value::i32(pages * 65536), wasm::Value::i32(0x5A),
                                            wasm::Value::i32(65536)})
                    .returned());
  }
}

TEST(WasmStore, StartFunctionRunsOnItsFuel) {
  auto m = compile_module(wasm_module_bytes("start_spin"));
  ASSERT_NE(m, nullptr);
  wasm::Store store({});
  store.set_fuel(10'000);
  // Running the start function is part of instantiate, which therefore can suspend just as a call
  // does.
  EXPECT_EQ(store.instantiate(m).status, wasm::CallResult::Status::OutOfFuel);
}

TEST(WasmStore, ImportsAreListedAndNeverProvided) {
  // (import "env" "f" (func)) and (import "spectest" "g" (global i32)).
  const std::vector<std::uint8_t> bytes = {
      0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60, 0x00, 0x00,
      0x02, 0x17, 0x02, 0x03, 'e',  'n',  'v',  0x01, 'f',  0x00, 0x00, 0x08, 's',  'p',
      'e',  'c',  't',  'e',  's',  't',  0x01, 'g',  0x03, 0x7F, 0x00};
  auto m = compile_module(bytes);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->imports().size(), 2u);
  EXPECT_EQ(m->imports()[0].module, "env");
  EXPECT_EQ(m->imports()[1].kind, wasm::ExternKind::Global);
  wasm::Store store({});
  // Imports do not stop a module from compiling and can be listed from it; instantiation is what
  // fails, as a trap.
  EXPECT_EQ(store.instantiate(m).status, wasm::CallResult::Status::Trapped);
}

// The kind of a trap in either interpreter's words.
std::string oracle_trap_kind(const std::string& text) {
  struct Word {
    const char* needle;
    const char* kind;
  };
  // The first needle found in the text decides. Different wordings share a kind, so "undefined
  // table index" and "out of bounds table access" both become "table bounds", and details such as
  // an element number drop out.
  static const Word words[] = {
      {"unreachable", "unreachable"},
      {"uninitialized", "null element"},
      {"undefined table index", "table bounds"},
      {"out of bounds table access", "table bounds"},
      {"signature mismatch", "indirect type"},
      {"indirect call type mismatch", "indirect type"},
      {"out of bounds memory access", "memory bounds"},
      {"integer divide by zero", "divide by zero"},
      {"integer overflow", "integer overflow"},
      {"invalid conversion to integer", "invalid conversion"},
      {"call stack exhausted", "call stack"},
  };
  for (const Word& w : words)
    if (text.find(w.needle) != std::string::npos) return w.kind;
  // An unknown text is kept whole, so two unlisted messages compare equal only when they are
  // identical.
  return "other: " + text;
}

// A line of `wasm-interp --run-all-exports` output with its trap text reduced to its kind and
// NaN's sign dropped (the language leaves it open).
std::string oracle_line(std::string line) {
  const std::size_t err = line.find("=> error: ");
  // 10 is the length of "=> error: ", so the text after it is what gets classified, while the
  // export's name in front stays as it is.
  if (err != std::string::npos) return line.substr(0, err) + "=> error: " + oracle_trap_kind(line.substr(err + 10));
  // Each replacement removes one match and shortens the line, so the loop ends.
  for (std::size_t at; (at = line.find("-nan")) != std::string::npos;) line.replace(at, 4, "nan");
  return line;
}

std::string oracle_value_text(const wasm::Value& v) {
  // Large enough for %f of the largest double, which has 309 digits before the point and six after
  // it.
  char buf[512];
  switch (v.type) {
    // Printed as unsigned, so -1 reads 4294967295.
    case wasm::ValType::I32: return fmt::format("i32:{}", static_cast<std::uint32_t>(v.bits));
    case wasm::ValType::I64: return fmt::format("i64:{}", v.bits);
    case wasm::ValType::F32: {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(v.bits));
      // Tested before formatting because printf may print a sign on a NaN, which oracle_line
      // strips from the other side.
      if (std::isnan(f)) return "f32:nan";
      std::snprintf(buf, sizeof buf, "f32:%f", static_cast<double>(f));
      return buf;
    }
    case wasm::ValType::F64: {
      const double d = std::bit_cast<double>(v.bits);
      if (std::isnan(d)) return "f64:nan";
      // %f keeps six decimals, so results that differ only beyond them compare as equal.
      std::snprintf(buf, sizeof buf, "f64:%f", d);
      return buf;
    }
    default: return v.bits == wasm::kNullRef ? "ref:null" : fmt::format("ref:{}", v.bits);
  }
}

TEST(WasmOracle, OpcodeCorpusMatchesTheReferenceInterpreter) {
  std::size_t modules = 0;
  std::size_t exports = 0;
  std::set<std::uint16_t> opcodes;
  for (const char* stem : {"oracle_numeric", "oracle_memory", "oracle_control"}) {
    const std::string path = std::string(CORVANTHEL_WASM_MODULES) + "/" + stem + ".wasm";
    // Standard error is merged into the output so that the assertion on the exit status can show
    // what the interpreter complained about.
    FILE* p = popen(fmt::format("'{}' --run-all-exports '{}' 2>&1", CORVANTHEL_WASM_INTERP, path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string theirs;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) theirs += buf;
    ASSERT_EQ(pclose(p), 0) << theirs;

    wasm::EngineConfig config;
    config.limits = wasm::ModuleLimits::permissive();
    auto m = compile_module(wasm_module_bytes(stem), config);
    ASSERT_NE(m, nullptr);
    for (const auto& op : m->data().code) opcodes.insert(op.code);
    wasm::Store store({});
    store.set_fuel(1'000'000'000);
    ASSERT_TRUE(store.instantiate(m).returned());
    std::istringstream their_lines(theirs);
    std::string line;
    for (const wasm::Export& e : m->exports()) {
      // The other interpreter's output is matched by position, one line per export run, so
      // skipping a different set of exports here would shift every later comparison.
      if (e.kind != wasm::ExternKind::Func || !m->func_type(e.index)->params.empty()) continue;
      ++exports;
      store.set_fuel(1'000'000'000);
      // The exports of a module share one store and run in export order, so memory or globals
      // changed by one are seen by the next. Fuel is renewed before each so that none inherits a
      // shortage.
      const wasm::CallResult r = store.call(e.index, {});
      std::string ours = e.name + "() =>";
      if (r.returned()) {
        // Builds "name() => i32:1, i32:2"; a function without results leaves "name() =>" with no
        // trailing space.
        for (std::size_t i = 0; i < r.values.size(); ++i) ours += (i ? ", " : " ") + oracle_value_text(r.values[i]);
      } else {
        // Running out of fuel has no counterpart in the other output, so it stops the test instead
        // of being compared.
        ASSERT_EQ(r.status, wasm::CallResult::Status::Trapped) << e.name;
        ours += " error: " + oracle_trap_kind(r.trap);
      }
      ASSERT_TRUE(std::getline(their_lines, line)) << stem << ": no output for " << e.name;
      EXPECT_EQ(ours, oracle_line(line)) << stem;
    }
    ++modules;
  }
  std::printf("differential run: %zu modules, %zu exports, %zu distinct internal instructions\n", modules,
              exports, opcodes.size());
}

}  // namespace
