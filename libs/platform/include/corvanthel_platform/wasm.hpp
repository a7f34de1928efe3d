// A WebAssembly interpreter with fuel metering: the sandbox in which plug-in modules run.
//
// It accepts the WebAssembly 2.0 core language without vector instructions: mutable globals,
// sign extension, non-trapping float-to-integer conversions, multiple values, bulk memory and
// reference types. Any other feature is refused when the module is compiled, with a text naming
// it. Modules are decoded and validated once (`compile`) into an internal form whose branches
// are resolved, and then instantiated any number of times, each instance in a `Store` of its
// own. No imports can be supplied: a module that declares one cannot be instantiated.
//
// Nothing here recurses on the host's stack: frames and operands of guest code live on bounded
// stacks of the store, and the validator keeps nested blocks in a list, so neither deep guest
// recursion nor deep nesting can overflow the host. Decoding never allocates more than the bytes
// left could describe.
//
// Every executed instruction costs one unit of fuel; bulk memory and table operations cost one
// more per byte or element they touch, and `memory.grow` one more per 64 bytes of growth. When
// the fuel runs out the call is suspended, reporting what its next step needs, and can be
// resumed with new fuel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_base/expected.hpp"

namespace corvanthel_platform::wasm {

enum class ValType : std::uint8_t { I32, I64, F32, F64, FuncRef, ExternRef };

// "i32", "i64", "f32", "f64", "funcref", "externref".
const char* name(ValType type);

// The bits of a null reference of either reference type.
inline constexpr std::uint64_t kNullRef = ~std::uint64_t{0};

// A value crossing the boundary: its type and its bits (integers zero-extended to 64 bits, floats
// as their IEEE bits, a function reference as the function's index, an external reference as the
// host's number, a null reference as `kNullRef`).
struct Value {
  ValType type = ValType::I32;
  std::uint64_t bits = 0;

  static Value i32(std::int32_t v) { return {ValType::I32, static_cast<std::uint32_t>(v)}; }
  static Value i64(std::int64_t v) { return {ValType::I64, static_cast<std::uint64_t>(v)}; }
  std::int32_t as_i32() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); }
  std::int64_t as_i64() const { return static_cast<std::int64_t>(bits); }

  friend bool operator==(const Value&, const Value&) = default;
};

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;

  friend bool operator==(const FuncType&, const FuncType&) = default;
};

enum class ExternKind : std::uint8_t { Func, Table, Memory, Global };

struct Import {
  std::string module;
  std::string field;
  ExternKind kind = ExternKind::Func;
};

struct Export {
  std::string name;
  ExternKind kind = ExternKind::Func;
  std::uint32_t index = 0;
};

// Limits a module must stay within to compile.
struct ModuleLimits {
  std::uint32_t max_globals = 1000;
  std::uint32_t max_functions = 10000;
  std::uint32_t max_tables = 100;
  std::uint32_t max_element_segments = 1000;
  std::uint32_t max_memories = 1;
  std::uint32_t max_data_segments = 1000;
  std::uint32_t max_params = 32;
  std::uint32_t max_results = 32;
  // The smallest average size of a function body in bytes, applied to modules whose bodies
  // together reach `average_body_threshold` bytes; 0 turns the rule off.
  std::uint32_t min_average_body_bytes = 40;
  std::uint32_t average_body_threshold = 1000;
  // Locals of one function, its parameters included.
  std::uint32_t max_locals = 50000;

  // Limits wide enough for any module that is not hostile (the conformance scripts' modules).
  static ModuleLimits permissive();
};

struct EngineConfig {
  // The most nested calls of guest functions; one beyond it traps with "call stack exhausted".
  std::uint32_t max_call_depth = 1024;
  ModuleLimits limits;
};

namespace detail {
struct ModuleData;
}

// A decoded and validated module; immutable, shared by every store that instantiates it.
class Module {
 public:
  explicit Module(std::unique_ptr<detail::ModuleData> data);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::vector<Import>& imports() const;
  const std::vector<Export>& exports() const;
  const Export* find_export(std::string_view name) const;
  // The type of the function of index `func` (imports first), or null when there is none.
  const FuncType* func_type(std::uint32_t func) const;
  // The type of an exported global, or nothing.
  std::optional<ValType> global_type(std::uint32_t global) const;
  const EngineConfig& config() const;
  const detail::ModuleData& data() const { return *data_; }

 private:
  std::unique_ptr<detail::ModuleData> data_;
};

// Decodes and validates `bytes`. The error is a text naming what is wrong and where.
[[nodiscard]] corvanthel_base::Expected<std::shared_ptr<const Module>, std::string> compile(
    std::span<const std::uint8_t> bytes, const EngineConfig& config);

// The bytes of linear memory that a group of stores may hold at once (a process-wide budget).
// Stores that share it reserve their memory's size before growing it and release it when they
// end. Thread-safe.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}
  // Reserves `bytes` when they fit, else leaves the budget unchanged and returns false.
  bool try_reserve(std::uint64_t bytes);
  void release(std::uint64_t bytes);
  std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
  std::uint64_t capacity() const { return capacity_.load(std::memory_order_relaxed); }
  // Changes the capacity; reservations already made stay.
  void set_capacity(std::uint64_t capacity) { capacity_.store(capacity, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> capacity_;
  std::atomic<std::uint64_t> used_{0};
};

// Resource limits of one store. Growth beyond them fails without a trap (the module sees -1).
struct StoreLimits {
  std::uint64_t max_memory_bytes = std::uint64_t{1} << 32;
  std::uint32_t max_table_elements = 100000;
  std::uint32_t max_instances = 1;
  std::uint32_t max_tables = 4;
  std::uint32_t max_memories = 1;
};

// How a call (or an instantiation, which runs the start function) ended or paused.
struct CallResult {
  enum class Status : std::uint8_t { Returned, OutOfFuel, Trapped };
  Status status = Status::Returned;
  std::vector<Value> values;     // Returned: the results
  std::uint64_t fuel_needed = 0;  // OutOfFuel: the fuel the next step needs
  std::string trap;               // Trapped: the trap's text

  bool returned() const { return status == Status::Returned; }
};

// Fixed trap texts.
namespace trap_text {
inline constexpr const char* kUnreachable = "wasm `unreachable` instruction executed";
inline constexpr const char* kMemoryBounds = "out of bounds memory access";
inline constexpr const char* kTableBounds = "undefined element: out of bounds table access";
inline constexpr const char* kNullElement = "uninitialized element 2";
inline constexpr const char* kDivideByZero = "integer divide by zero";
inline constexpr const char* kOverflow = "integer overflow";
inline constexpr const char* kBadConversion = "invalid conversion to integer";
inline constexpr const char* kCallStack = "call stack exhausted";
inline constexpr const char* kIndirectType = "indirect call type mismatch";
inline constexpr const char* kOutOfMemory = "out of system memory";
}  // namespace trap_text

namespace detail {
struct StoreState;
}

// The state of one instance: its memory, tables, globals, fuel and any suspended call. Used by
// one thread at a time.
class Store {
 public:
  explicit Store(StoreLimits limits, MemoryBudget* budget = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void set_fuel(std::uint64_t fuel);
  std::uint64_t fuel() const;

  // Instantiates `module` with no imports and runs its start function, if any. A module that
  // declares imports, or a store that already holds `max_instances` instances, fails with a
  // trap result. The start function may run out of fuel and be resumed like a call.
  CallResult instantiate(std::shared_ptr<const Module> module);
  bool instantiated() const;

  // Calls function `func` of the instance with `args`, which must match its type. A call still
  // suspended is abandoned.
  CallResult call(std::uint32_t func, std::span<const Value> args);
  // Continues the call that ran out of fuel, with the fuel now set.
  CallResult resume();
  bool suspended() const;

  // The instance's linear memory (empty when it has none).
  std::span<std::uint8_t> memory();
  bool has_memory() const;
  Value global(std::uint32_t index) const;

 private:
  std::unique_ptr<detail::StoreState> s_;
};

}  // namespace corvanthel_platform::wasm
