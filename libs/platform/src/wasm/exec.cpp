// The interpreter: instantiation and the execution loop over the internal form.
//
// Guest frames and operands live on the store's own stacks (a list of frames and one array of
// 64-bit slots), so a guest call is a jump, not a host call. The loop keeps its registers in
// locals and writes them back only when it stops: on return to the host, on a trap, or when the
// fuel runs out, in which case the stopped instruction is the first to run on resumption.

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_platform/wasm.hpp"
#include "corvanthel_platform/wasm_module.hpp"

namespace corvanthel_platform::wasm {

namespace detail {

// One active guest call: `fp` is the slot index of the call's own first local, while `ret_pc` is
// where its caller continues. Both are indices and not pointers, so they stay valid when the value
// stack or its buffer moves. The entry frame carries a `ret_pc` of 0 that is not used, because the
// return that empties the frame list goes back to the host.
struct Frame {
  std::uint32_t ret_pc = 0;
  std::uint32_t fp = 0;
};

// A table at run time. An element is either `kNullRef` or a function index widened to 64 bits, the
// same form a reference has in an operand slot, so table.get and table.set copy it unchanged.
// `max` is the smaller of the declared maximum and the store's limit, and table.grow checks
// against it.
struct TableInstance {
  ValType type = ValType::FuncRef;
  std::vector<std::uint64_t> elems;
  std::uint32_t max = 0;
};

// The most operand slots of one store's stack (32 MiB); a call that would need more traps with
// "call stack exhausted".
constexpr std::size_t kMaxStackSlots = std::size_t{1} << 22;
// 16384 slots, the smallest size `ensure_stack` allocates. As this and the maximum are both powers
// of two, doubling lands exactly on the maximum.
constexpr std::size_t kInitialStackSlots = std::size_t{1} << 14;
// Fuel of `memory.grow` per page of growth (one unit per 64 bytes).
constexpr std::uint64_t kGrowFuelPerPage = 1024;

// Linear memories kept mapped after their store ends, so that the next instance of the same size
// takes the pages already faulted in rather than mapping, faulting and unmapping them again:
// stores made one after another on many threads otherwise queue on the kernel's lock of the
// address space. A kept mapping is zeroed over every byte its store could have touched, so a new
// instance sees memory as fresh as a new mapping's. Few are kept, and only while the bytes they
// hold stay small.
class MappingCache {
 public:
  // `data` stays null in a default-made Mapping, which is how `take` reports that nothing fitted.
  struct Mapping {
    std::uint8_t* data = nullptr;
    std::uint64_t reserved = 0;
    std::uint64_t touched = 0;  // bytes that may be resident (all zero)
  };

  // A kept zeroed mapping of `reserved` bytes, or none.
  Mapping take(std::uint64_t reserved) {
    // Held for the search and the removal together, so two stores starting at once cannot be
    // handed the same mapping.
    const std::lock_guard lock(mutex_);
    for (std::size_t i = kept_.size(); i-- > 0;) {
      // The size must match exactly: the store records `reserved` as the length of its mapping,
      // and `give` later unmaps that many bytes.
      if (kept_[i].reserved != reserved) continue;
      const Mapping m = kept_[i];
      // Removal by moving the last entry into the gap; the order of the list carries no meaning.
      kept_[i] = kept_.back();
      kept_.pop_back();
      held_ -= m.touched;
      return m;
    }
    return {};
  }

  // Keeps the mapping when there is room for it, else unmaps it. `written` is the size the ended
  // store's memory reached (no byte past it was written since the mapping was last zeroed);
  // `touched` is the most any store using the mapping reached.
  void give(std::uint8_t* data, std::uint64_t reserved, std::uint64_t written,
            std::uint64_t touched) {
    // This bound also limits the zeroing below to 64 MiB, since `written` is at most `touched`.
    // Take a store that reached 10 MiB on a mapping an earlier one had used up to 30 MiB: 10 MiB
    // are cleared, yet 30 MiB are recorded, because the pages beyond are zero but may still occupy
    // memory.
    if (touched <= kMaxTouched) {
      // The clearing comes before the lock is taken, so other threads do not wait for it. It has
      // to be finished before the mapping enters the list, where another store can take it at
      // once.
      std::memset(data, 0, static_cast<std::size_t>(written));
      const std::lock_guard lock(mutex_);
      if (kept_.size() < kMaxKept && held_ + touched <= kMaxHeld) {
        kept_.push_back({data, reserved, touched});
        held_ += touched;
        return;
      }
    }
    // Reached for a mapping that is too large and for one that found no room; in the second case
    // the zeroing has already been done.
    munmap(data, reserved);
  }

 private:
  static constexpr std::size_t kMaxKept = 64;
  static constexpr std::uint64_t kMaxTouched = std::uint64_t{64} << 20;
  // With mappings of the full 64 MiB this total is reached after 8 of them, well before the count
  // of 64; the count matters for small memories.
  static constexpr std::uint64_t kMaxHeld = std::uint64_t{512} << 20;
  std::mutex mutex_;
  std::vector<Mapping> kept_;
  // The sum of `touched` over `kept_`. It changes under `mutex_` together with the list, in both
  // `take` and `give`.
  std::uint64_t held_ = 0;
};

MappingCache& mapping_cache() {
  static MappingCache* cache = new MappingCache();  // never destroyed: stores may end at exit
  return *cache;
}

// Everything one store owns: its limits, its single instance and the saved registers of a stopped
// call. `Store` prepares `pc`, `sp`, `fp` and `frames`, and `run` loads them into locals. `sp` and
// `fp` are slot indices into `stack`, so a call can be suspended and later resumed even though the
// loop itself works with raw pointers.
struct StoreState {
  StoreLimits limits;
  MemoryBudget* budget = nullptr;
  std::shared_ptr<const Module> module;
  // Points into the object that `module` keeps alive, and doubles as the mark that the store holds
  // an instance.
  const ModuleData* m = nullptr;
  std::uint32_t instances = 0;
  std::uint64_t fuel = 0;

  // Start of the linear memory, or null when nothing was mapped, as with a limit of zero bytes.
  // The address does not change while the store lives, because growth only raises `mem_size`
  // within the reserved range.
  std::uint8_t* mem = nullptr;
  std::uint64_t mem_size = 0;
  std::uint64_t mem_reserved = 0;  // bytes of address space mapped
  std::uint64_t mem_touched = 0;   // bytes of a reused mapping that may be resident
  std::uint64_t mem_max = 0;       // bytes the memory may reach
  // Bytes reserved from `budget` so far: the initial size plus each successful growth. The
  // destructor returns exactly this amount, so a reservation must be added here as soon as it
  // succeeds.
  std::uint64_t budget_held = 0;
  bool has_memory = false;

  std::vector<std::uint64_t> globals;
  std::vector<TableInstance> tables;
  std::vector<std::vector<std::uint64_t>> elem_items;  // emptied when dropped
  // One flag per data segment. A dropped segment counts as having size 0 in memory.init.
  std::vector<std::uint8_t> data_dropped;

  std::vector<std::uint64_t> stack;
  std::vector<Frame> frames;
  bool suspended = false;
  std::uint32_t pc = 0;
  std::uint32_t sp = 0;
  std::uint32_t fp = 0;
  // The function the host entered. Its type gives the result types when the last frame returns.
  std::uint32_t entry_func = 0;
  // Set when the running call is the module's start function, whose return hands no values to the
  // host. It is kept here so that a start function which ran out of fuel still ends correctly
  // through `resume`.
  bool entry_is_start = false;

  // The budget pointer is used here, so the budget has to outlive the store. The mapping is given
  // back with the larger of this store's size and the size inherited from earlier users.
  ~StoreState() {
    if (mem_reserved != 0)
      mapping_cache().give(mem, mem_reserved, mem_size, std::max(mem_size, mem_touched));
    if (budget != nullptr && budget_held != 0) budget->release(budget_held);
  }
};

}  // namespace detail

using namespace detail;

// Adds `bytes` to the used count if the capacity allows it, without a lock. Several stores may
// share one budget: when another thread changes the count in between, the exchange fails, reloads
// `cur`, and the check is made again on the new value.
bool MemoryBudget::try_reserve(std::uint64_t bytes) {
  std::uint64_t cur = used_.load(std::memory_order_relaxed);
  const std::uint64_t capacity = capacity_.load(std::memory_order_relaxed);
  for (;;) {
    // Written as a subtraction so that the sum cannot overflow. With a capacity of 100 and 90 in
    // use, a request for 20 compares 90 with 80 and is refused. The first test keeps `capacity -
    // bytes` from wrapping.
    if (bytes > capacity || cur > capacity - bytes) return false;
    if (used_.compare_exchange_weak(cur, cur + bytes, std::memory_order_relaxed)) return true;
  }
}

// The amount must be one that was reserved before; the count is unsigned and is not checked
// against going below zero.
void MemoryBudget::release(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

namespace {

CallResult trapped(std::string text) {
  CallResult r;
  r.status = CallResult::Status::Trapped;
  r.trap = std::move(text);
  return r;
}

// The low half of a slot. 32-bit operands are read through this, so whatever the upper half holds
// has no effect on them.
inline std::uint32_t lo32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }
inline float f32_of(std::uint64_t v) { return std::bit_cast<float>(lo32(v)); }
inline double f64_of(std::uint64_t v) { return std::bit_cast<double>(v); }
// Goes through a 32-bit integer, so the upper half of the slot becomes zero.
inline std::uint64_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
inline std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

// Differs from `std::fmin`, which returns the other operand when one is NaN: here a NaN on either
// side gives NaN, produced by the addition. Zeros compare equal, so the sign bit decides, and the
// minimum of +0 and -0 is -0.
template <class F>
F wasm_fmin(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

// The counterpart of `wasm_fmin`: NaN wins over numbers, and of two zeros of unlike sign the
// positive one is returned.
template <class F>
F wasm_fmax(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

// Rounding keeps a NaN's payload but must return it quiet.
inline float quiet(float x) {
  return std::isnan(x) ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) | 0x00400000u) : x;
}
inline double quiet(double x) {
  return std::isnan(x) ? std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) | 0x0008000000000000ull) : x;
}

// Float-to-integer conversions: whether `x` truncates into the integer type I.
template <class I, class F>
bool trunc_in_range(F x) {
  if constexpr (std::is_same_v<I, std::int32_t>) {
    return x > static_cast<F>(-2147483649.0) && x < static_cast<F>(2147483648.0);
  } else if constexpr (std::is_same_v<I, std::uint32_t>) {
    return x > static_cast<F>(-1.0) && x < static_cast<F>(4294967296.0);
  } else if constexpr (std::is_same_v<I, std::int64_t>) {
    // The lower bound is inclusive because -2^63 is exact in both float types, while -2^63 - 1 is
    // not representable in either and would round to the same number. The upper bound 2^63 is
    // exact as well.
    return x >= static_cast<F>(-9223372036854775808.0) && x < static_cast<F>(9223372036854775808.0);
  } else {
    return x > static_cast<F>(-1.0) && x < static_cast<F>(18446744073709551616.0);
  }
}

// The f32 form of -2^31 - 1 rounds to -2^31, which would admit -2^31 - 256; for f32 the lower
// bound is therefore -2^31 inclusive.
template <>
bool trunc_in_range<std::int32_t, float>(float x) {
  return x >= -2147483648.0f && x < 2147483648.0f;
}

// The conversion that does not trap: NaN gives 0 and values out of range stop at the nearest end.
// For a 32-bit signed target 3e9 becomes 2147483647, and for an unsigned one -5 becomes 0.
template <class I, class F>
I trunc_sat(F x) {
  if (std::isnan(x)) return 0;
  if (!trunc_in_range<I, F>(x)) return x < 0 ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

// Evaluates a constant expression on a small stack of its own, using the same slot form as the
// loop; the result is the top of that stack, or 0 for an empty expression. It spends no fuel. It
// reads `s.globals`, so the globals an expression names must have been set before.
std::uint64_t eval_const(const StoreState& s, const ConstExpr& e) {
  std::uint64_t st[1024];
  std::size_t n = 0;
  for (const Op& o : e.ops) {
    switch (o.code) {
      case 0x41:
      case 0x42:
      case 0x43:
      case 0x44:
      case 0xD0: st[n++] = o.b; break;
      case 0xD2: st[n++] = o.a; break;
      // global.get, which sees the current value. During instantiation that is the value given by
      // an earlier initializer.
      case 0x23: st[n++] = s.globals[o.a]; break;
      // The 32-bit operations cut the result back to 32 bits, so 0xFFFFFFFF + 1 gives 0 and not
      // 2^32. The 64-bit ones below wrap by themselves.
      case 0x6A: --n; st[n - 1] = lo32(st[n - 1] + st[n]); break;
      case 0x6B: --n; st[n - 1] = lo32(st[n - 1] - st[n]); break;
      case 0x6C: --n; st[n - 1] = lo32(lo32(st[n - 1]) * lo32(st[n])); break;
      case 0x7C: --n; st[n - 1] = st[n - 1] + st[n]; break;
      case 0x7D: --n; st[n - 1] = st[n - 1] - st[n]; break;
      case 0x7E: --n; st[n - 1] = st[n - 1] * st[n]; break;
      default: break;
    }
  }
  return n > 0 ? st[n - 1] : 0;
}

// Grows the store's value stack so that `need` slots exist; false when that passes the limit.
bool ensure_stack(StoreState& s, std::size_t need) {
  if (need <= s.stack.size()) return true;
  if (need > kMaxStackSlots) return false;
  std::size_t size = std::max(s.stack.size(), kInitialStackSlots);
  while (size < need) size *= 2;
  s.stack.resize(std::min(size, kMaxStackSlots));
  return true;
}

CallResult run(StoreState& s);

}  // namespace

Store::Store(StoreLimits limits, MemoryBudget* budget) : s_(std::make_unique<StoreState>()) {
  s_->limits = limits;
  s_->budget = budget;
}

Store::~Store() = default;

// Replaces the remaining fuel and does not add to it. After a call stopped for lack of fuel, this
// comes before `resume`, as the saved fuel is then zero.
void Store::set_fuel(std::uint64_t fuel) { s_->fuel = fuel; }
std::uint64_t Store::fuel() const { return s_->fuel; }
bool Store::instantiated() const { return s_->m != nullptr; }
bool Store::suspended() const { return s_->suspended; }
bool Store::has_memory() const { return s_->has_memory; }

// The view is a snapshot: if the guest grows its memory later, the start stays right but the
// length is that of the earlier size.
std::span<std::uint8_t> Store::memory() {
  if (!s_->has_memory || s_->mem_size == 0) return {};
  return {s_->mem, static_cast<std::size_t>(s_->mem_size)};
}

// Gives a default Value when there is no instance or the index is out of range. The slot holds
// bare bits, so the type is taken from the module.
Value Store::global(std::uint32_t index) const {
  if (s_->m == nullptr || index >= s_->globals.size()) return {};
  return Value{s_->m->globals[index].type, s_->globals[index]};
}

// Builds the instance in an order that matters: memory, globals, tables, element items, then the
// active segments, and last the start function. Initializers may refer to globals, and segments
// write into tables and memory, so each stage needs the earlier ones. Failures come back as a
// trapped result. If the start function runs out of fuel, the result says so and `resume`
// continues it.
CallResult Store::instantiate(std::shared_ptr<const Module> module) {
  StoreState& s = *s_;
  // A store takes one module in its life; a second attempt is refused even when the limit on
  // instances is higher.
  if (s.instances >= s.limits.max_instances || s.m != nullptr)
    return trapped("the store's limit on instances is reached");
  const ModuleData& m = module->data();
  if (!m.imports.empty()) {
    return trapped(fmt::format("unknown import `{}.{}`: no imports are provided",
                               m.imports[0].module, m.imports[0].field));
  }
  if (m.tables.size() > s.limits.max_tables) return trapped("the store's limit on tables is reached");
  if (m.memory && s.limits.max_memories == 0)
    return trapped("the store's limit on memories is reached");
  ++s.instances;

  // Memory: the whole range it may grow into is mapped at once (untouched pages cost nothing),
  // so growth never moves it.
  if (m.memory) {
    // 65536 pages of 64 KiB are the 4 GiB that a 32-bit address can reach.
    const std::uint64_t declared_max = m.memory->max_pages.value_or(65536) * kPageBytes;
    // The store's limit is rounded down to whole pages: 100000 bytes allow one page, 65536 bytes.
    // `limit` thus remains a multiple of the page size, as `memory.grow` compares whole pages
    // against it.
    const std::uint64_t limit = std::min(declared_max, s.limits.max_memory_bytes / kPageBytes * kPageBytes);
    const std::uint64_t initial = m.memory->min_pages * kPageBytes;
    if (initial > limit) {
      return trapped(fmt::format("memory of {} bytes exceeds the store's limit of {} bytes", initial,
                                 s.limits.max_memory_bytes));
    }
    if (s.budget != nullptr) {
      // Charged for the initial size and not for the reserved range; growth reserves its own share
      // later. From here on the destructor returns the bytes, also when the mapping below fails.
      if (!s.budget->try_reserve(initial)) return trapped(trap_text::kOutOfMemory);
      s.budget_held = initial;
    }
    // A limit of zero leaves `mem` null, as mmap refuses an empty length.
    if (limit > 0) {
      // A kept mapping is already zeroed, which the guest relies on: nothing below clears the
      // memory.
      if (const MappingCache::Mapping kept = mapping_cache().take(limit); kept.data != nullptr) {
        s.mem = kept.data;
        s.mem_reserved = limit;
        // Carried along so that the pages an earlier store faulted in are still counted when this
        // mapping is given back, even if this store stays small.
        s.mem_touched = kept.touched;
      } else {
        void* p = mmap(nullptr, limit, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return trapped(trap_text::kOutOfMemory);
        s.mem = static_cast<std::uint8_t*>(p);
        s.mem_reserved = limit;
        // Pixel blocks of megabytes are written into fresh memory: one fault per 2 MiB, not 4 KiB.
        corvanthel_base::advise_huge_pages(s.mem, static_cast<std::size_t>(limit));
      }
    }
    s.mem_size = initial;
    s.mem_max = limit;
    s.has_memory = true;
  }
  // Moving the pointer leaves the module object where it is, so `m` stays valid; the store now
  // shares its ownership.
  s.module = std::move(module);
  // From here on the store counts as instantiated, so a trap in a later step does not make room
  // for a second `instantiate`.
  s.m = &m;

  s.globals.assign(m.globals.size(), 0);
  // Filled in index order, so that an initializer can read the globals before it.
  for (std::size_t i = 0; i < m.globals.size(); ++i) s.globals[i] = eval_const(s, m.globals[i].init);

  for (const TableType& t : m.tables) {
    TableInstance ti;
    ti.type = t.elem;
    // A table without a declared maximum gets the store's limit.
    ti.max = std::min(t.max.value_or(std::numeric_limits<std::uint32_t>::max()), s.limits.max_table_elements);
    if (t.min > ti.max) {
      return trapped(fmt::format("table of {} elements exceeds the store's limit of {}", t.min,
                                 s.limits.max_table_elements));
    }
    // Fresh elements are null references, and calling through one traps until a segment or
    // table.set fills it.
    ti.elems.assign(t.min, kNullRef);
    s.tables.push_back(std::move(ti));
  }

  s.elem_items.resize(m.elems.size());
  for (std::size_t i = 0; i < m.elems.size(); ++i) {
    auto& items = s.elem_items[i];
    items.reserve(m.elems[i].items.size());
    // The items of passive segments are evaluated here too, so a later table.init copies ready
    // slot values.
    for (const ConstExpr& e : m.elems[i].items) items.push_back(eval_const(s, e));
  }
  s.data_dropped.assign(m.datas.size(), 0);

  for (std::size_t i = 0; i < m.elems.size(); ++i) {
    const ElemSegment& seg = m.elems[i];
    if (seg.mode == SegmentMode::Active) {
      // The offset is an unsigned 32-bit number held in 64 bits, so adding the item count cannot
      // wrap past the bounds check. An empty segment may sit exactly at the end of the table but
      // not beyond it.
      const std::uint64_t offset = lo32(eval_const(s, seg.offset));
      auto& table = s.tables[seg.table].elems;
      auto& items = s.elem_items[i];
      if (offset + items.size() > table.size()) return trapped(trap_text::kTableBounds);
      std::copy(items.begin(), items.end(), table.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // Active segments have been used and declared ones are not for copying, so a later table.init
    // finds both empty. Passive ones keep their items until elem.drop.
    if (seg.mode != SegmentMode::Passive) s.elem_items[i].clear();
  }
  for (std::size_t i = 0; i < m.datas.size(); ++i) {
    const DataSegment& seg = m.datas[i];
    if (seg.mode != SegmentMode::Active) continue;
    const std::uint64_t offset = lo32(eval_const(s, seg.offset));
    // A segment that does not fit traps before any of its bytes are copied, but the segments
    // handled before it, and the table writes above, stay in place.
    if (offset + seg.size > s.mem_size) return trapped(trap_text::kMemoryBounds);
    // The size test also covers a store whose `mem` is null, where a zero-length memcpy would
    // still be handed a null pointer.
    if (seg.size > 0) std::memcpy(s.mem + offset, m.data_bytes.data() + seg.start, seg.size);
    // Once copied, an active segment behaves as dropped.
    s.data_dropped[i] = 1;
  }

  if (!m.start) return CallResult{};
  if (!ensure_stack(s, m.funcs[*m.start].max_height)) return trapped(trap_text::kCallStack);
  const Function& f = m.funcs[*m.start];
  // The start function takes no arguments, so its locals begin at slot 0.
  std::copy(f.local_init.begin(), f.local_init.end(), s.stack.begin());
  s.frames.clear();
  s.frames.push_back(Frame{0, 0});
  s.pc = f.entry;
  s.fp = 0;
  s.sp = f.num_locals;
  s.entry_func = *m.start;
  s.entry_is_start = true;
  return run(s);
}

// Checks the function index and the argument types, lays the arguments out as the first locals of
// a new frame at slot 0, and runs. `func` counts in the index space where imports come first, so
// indices below `imported_funcs` are refused. Memory, globals and tables carry over from one call
// to the next.
CallResult Store::call(std::uint32_t func, std::span<const Value> args) {
  StoreState& s = *s_;
  if (s.m == nullptr) return trapped("the store holds no instance");
  // A call left suspended is abandoned: its frames go, the instance's state stays as it left it.
  s.suspended = false;
  s.frames.clear();
  const ModuleData& m = *s.m;
  if (func >= m.funcs.size() || func < m.imported_funcs) return trapped("unknown function");
  const Function& f = m.funcs[func];
  const FuncType& t = m.types[f.type];
  if (args.size() != t.params.size()) return trapped("the arguments do not match the function's type");
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].type != t.params[i]) return trapped("the arguments do not match the function's type");
  // Has to come before the writes below, which store into the stack without checks. `max_height`
  // is counted from the frame's first local and so covers the arguments, locals and operands.
  if (!ensure_stack(s, f.max_height)) return trapped(trap_text::kCallStack);
  for (std::size_t i = 0; i < args.size(); ++i) s.stack[i] = args[i].bits;
  // The other locals follow directly after the arguments, and `sp` is then set to the first slot
  // behind the locals.
  std::copy(f.local_init.begin(), f.local_init.end(), s.stack.begin() + static_cast<std::ptrdiff_t>(args.size()));
  s.frames.clear();
  s.frames.push_back(Frame{0, 0});
  s.pc = f.entry;
  s.fp = 0;
  s.sp = f.num_locals;
  s.entry_func = func;
  s.entry_is_start = false;
  return run(s);
}

// Continues from the registers `run` saved, at the instruction that was not yet paid for. If the
// fuel is still too low, the call suspends again without having changed anything.
CallResult Store::resume() {
  if (!s_->suspended) return trapped("no call is suspended in this store");
  return run(*s_);
}

namespace {

// Leaves the loop through the `trap` label, so no `break` is needed after it. Operands may already
// have been popped by then; this does no harm, as a trap discards the frames.
#define WASM_TRAP(text)  \
  do {                   \
    trap_message = text; \
    goto trap;           \
  } while (0)

// Takes the extra cost of a bulk instruction, on top of the one unit the loop has taken. It has to
// stand before the instruction changes `sp` or the instance, since after a suspension the
// instruction runs again from its start and pays both parts anew. That is why `needed` includes
// the extra unit: a fill of 100 bytes asks for 101.
#define WASM_CHARGE(extra)              \
  do {                                  \
    const std::uint64_t need_ = (extra); \
    if (fuel < need_) {                 \
      ++fuel;                           \
      needed = need_ + 1;               \
      goto out_of_fuel;                 \
    }                                   \
    fuel -= need_;                      \
  } while (0)

// In these macros `a` is the deeper operand and `b` the top one, and `expr` must use those names.
// The result replaces `a` after the pop. The cast back to 32 bits leaves the upper half of the
// slot zero.
#define WASM_I32_BIN(expr)          \
  do {                              \
    const std::uint32_t b = lo32(sp[-1]); \
    const std::uint32_t a = lo32(sp[-2]); \
    --sp;                           \
    sp[-1] = static_cast<std::uint32_t>(expr); \
  } while (0)

#define WASM_I64_BIN(expr)          \
  do {                              \
    const std::uint64_t b = sp[-1]; \
    const std::uint64_t a = sp[-2]; \
    --sp;                           \
    sp[-1] = static_cast<std::uint64_t>(expr); \
  } while (0)

#define WASM_F32_BIN(expr)          \
  do {                              \
    const float b = f32_of(sp[-1]); \
    const float a = f32_of(sp[-2]); \
    --sp;                           \
    sp[-1] = bits_of(static_cast<float>(expr)); \
  } while (0)

#define WASM_F64_BIN(expr)           \
  do {                               \
    const double b = f64_of(sp[-1]); \
    const double a = f64_of(sp[-2]); \
    --sp;                            \
    sp[-1] = bits_of(static_cast<double>(expr)); \
  } while (0)

// The host's comparisons give what WebAssembly asks for with NaN: unequal is true and the others
// are false. The result is an i32 of 0 or 1.
#define WASM_F32_CMP(expr)          \
  do {                              \
    const float b = f32_of(sp[-1]); \
    const float a = f32_of(sp[-2]); \
    --sp;                           \
    sp[-1] = (expr) ? 1u : 0u;      \
  } while (0)

#define WASM_F64_CMP(expr)           \
  do {                               \
    const double b = f64_of(sp[-1]); \
    const double a = f64_of(sp[-2]); \
    --sp;                            \
    sp[-1] = (expr) ? 1u : 0u;       \
  } while (0)

// `ip->b` is the constant offset of the instruction. The address is formed in 64 bits, so
// 0xFFFFFFFF + 8 does not wrap round to 7. With one page of memory a 4-byte load at 65532 is the
// last that fits, and one at 65533 traps. The copy through memcpy permits addresses that are not
// aligned.
#define WASM_LOAD(T, conv)                                            \
  do {                                                                \
    const std::uint64_t ea = static_cast<std::uint64_t>(lo32(sp[-1])) + ip->b; \
    if (ea + sizeof(T) > mem_size) WASM_TRAP(trap_text::kMemoryBounds); \
    T v;                                                              \
    std::memcpy(&v, mem + ea, sizeof(T));                             \
    sp[-1] = (conv);                                                  \
  } while (0)

// The address lies below the value on the stack. The bounds check covers the full width before
// anything is written, so a store across the end traps without a partial write.
#define WASM_STORE(T, conv)                                           \
  do {                                                                \
    const std::uint64_t ea = static_cast<std::uint64_t>(lo32(sp[-2])) + ip->b; \
    if (ea + sizeof(T) > mem_size) WASM_TRAP(trap_text::kMemoryBounds); \
    const T v = static_cast<T>(conv);                                 \
    std::memcpy(mem + ea, &v, sizeof(T));                             \
    sp -= 2;                                                          \
  } while (0)

// NaN is tested first because it has its own trap message; the range test alone would report it as
// an overflow. `out` chooses how the integer is widened into the slot.
#define WASM_TRUNC(I, F, of, out)                                     \
  do {                                                                \
    const F x = of(sp[-1]);                                           \
    if (std::isnan(x)) WASM_TRAP(trap_text::kBadConversion);          \
    if (!trunc_in_range<I, F>(x)) WASM_TRAP(trap_text::kOverflow);    \
    sp[-1] = out(static_cast<I>(x));                                  \
  } while (0)

// These four widen a loaded or converted value into a slot. The signed source type does the sign
// extension and the helper chooses its width: a byte 0xFF read as int8 becomes 0x00000000FFFFFFFF
// through `zx32s` and sixty-four one bits through `zx64s`.
inline std::uint64_t zx32(std::uint32_t v) { return v; }
inline std::uint64_t zx32s(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::uint64_t zx64(std::uint64_t v) { return v; }
inline std::uint64_t zx64s(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Runs from the saved registers until the entry function returns, a trap occurs or the fuel runs
// out. It expects `frames` to hold at least the entry frame and the stack to have room for the
// current function's `max_height`, so pushes need no check of their own; `do_call` secures the
// same for every function it enters.
CallResult run(StoreState& s) {
  const ModuleData& m = *s.m;
  const Op* const code = m.code.data();
  const Op* ip = code + s.pc;
  // `base`, `fp` and `sp` are raw pointers into the value stack, valid until `ensure_stack` moves
  // it. `sp` points at the first free slot, so the top operand is `sp[-1]`.
  std::uint64_t* base = s.stack.data();
  std::uint64_t* fp = base + s.fp;
  std::uint64_t* sp = base + s.sp;
  std::uint64_t fuel = s.fuel;
  std::uint8_t* mem = s.mem;
  // A copy of the size for the bounds checks; `memory.grow` must update it and `s.mem_size`
  // together.
  std::uint64_t mem_size = s.mem_size;
  // At least one, as the entry frame itself counts: a depth of 3 allows the entry function and two
  // calls nested in it.
  const std::uint32_t max_depth = std::max<std::uint32_t>(m.config.max_call_depth, 1);
  const char* trap_message = nullptr;
  std::uint64_t needed = 0;
  std::uint32_t callee = 0;
  s.suspended = false;

  for (;;) {
    // Tested before the instruction does anything, so a stop here can be resumed at the same `ip`.
    // With 5 units, five plain instructions run and the sixth suspends. A guest loop thus cannot
    // run without end on a finite amount.
    if (fuel == 0) {
      needed = 1;
      goto out_of_fuel;
    }
    --fuel;
    switch (ip->code) {
      case 0x00: WASM_TRAP(trap_text::kUnreachable);
      case 0x04:  // if
        --sp;
        if (lo32(*sp) == 0) {
          // Jumps use `continue`, which passes over the `++ip` at the end of the loop.
          ip = code + ip->a;
          continue;
        }
        break;
      case 0x05:  // else, reached from the end of the then branch
        ip = code + ip->a;
        continue;
      case 0x0C: {  // br
        // `ip->b` packs two numbers: the count of values the branch carries in the low half, and
        // in the high half the stack height to return to, measured from `fp`. With height 3, arity
        // 1 and `sp` at slot 7, the value in slot 6 moves to slot 3 and `sp` becomes 4.
        const std::uint32_t arity = lo32(ip->b);
        std::uint64_t* dst = fp + (ip->b >> 32);
        // The source and target may overlap when few operands are dropped, hence memmove. When
        // nothing is dropped the values already lie in place.
        if (arity != 0 && dst != sp - arity) std::memmove(dst, sp - arity, arity * sizeof(std::uint64_t));
        sp = dst + arity;
        ip = code + ip->a;
        continue;
      }
      case 0x0D: {  // br_if
        --sp;
        // The condition is popped on both paths; when it is zero the operands below stay and
        // execution falls through.
        if (lo32(*sp) == 0) break;
        const std::uint32_t arity = lo32(ip->b);
        std::uint64_t* dst = fp + (ip->b >> 32);
        if (arity != 0 && dst != sp - arity) std::memmove(dst, sp - arity, arity * sizeof(std::uint64_t));
        sp = dst + arity;
        ip = code + ip->a;
        continue;
      }
      case 0x0E: {  // br_table
        --sp;
        const std::uint32_t i = lo32(*sp);
        // The targets lie side by side in `br_targets`, with the default at offset `ip->b`. The
        // index is clamped to it: with `ip->b` = 3 an index of 7 takes entry 3.
        const BrTarget& t = m.br_targets[ip->a + std::min<std::uint64_t>(i, ip->b)];
        std::uint64_t* dst = fp + t.height;
        if (t.arity != 0 && dst != sp - t.arity)
          std::memmove(dst, sp - t.arity, t.arity * sizeof(std::uint64_t));
        sp = dst + t.arity;
        ip = code + t.pc;
        continue;
      }
      case 0x0F: {  // return
        const std::uint32_t n = ip->a;
        // The results move down to where the callee's first local was. That is also where its
        // arguments began, so the caller finds the arguments replaced by the results.
        if (n != 0 && fp != sp - n) std::memmove(fp, sp - n, n * sizeof(std::uint64_t));
        sp = fp + n;
        const Frame done = s.frames.back();
        s.frames.pop_back();
        // That was the entry frame, so control goes back to the host. The entry frame starts at
        // slot 0, which is why the results are read from `base`.
        if (s.frames.empty()) {
          s.fuel = fuel;
          CallResult r;
          if (!s.entry_is_start) {
            const FuncType& t = m.types[m.funcs[s.entry_func].type];
            r.values.reserve(n);
            for (std::uint32_t k = 0; k < n; ++k) r.values.push_back(Value{t.results[k], base[k]});
          }
          return r;
        }
        ip = code + done.ret_pc;
        // A frame records its own `fp`, so the caller's is found in the frame that is now last.
        fp = base + s.frames.back().fp;
        continue;
      }
      case 0x10:  // call
        callee = ip->a;
        goto do_call;
      case 0x11: {  // call_indirect
        --sp;
        const std::uint32_t i = lo32(*sp);
        // `ip->b` is the table and `ip->a` the expected type as a canonical id. The three checks
        // below must keep their order, as each relies on the one before: index in range, element
        // not null, type equal.
        const TableInstance& t = s.tables[ip->b];
        if (i >= t.elems.size()) WASM_TRAP(trap_text::kTableBounds);
        const std::uint64_t ref = t.elems[i];
        if (ref == kNullRef) WASM_TRAP(trap_text::kNullElement);
        const std::uint32_t fi = static_cast<std::uint32_t>(ref);
        // Canonical ids are compared and not type indices, so two indices mapped to the same id
        // match.
        if (m.canonical_type[m.funcs[fi].type] != ip->a) WASM_TRAP(trap_text::kIndirectType);
        callee = fi;
        goto do_call;
      }
      case 0x1A: --sp; break;
      case 0x1B: {  // select
        // After this `sp[1]` is the condition, `sp[0]` the second value and `sp[-1]` the first,
        // which is already in the result's place. A zero condition picks the second.
        sp -= 2;
        if (lo32(sp[1]) == 0) sp[-1] = sp[0];
        break;
      }
      case 0x20: *sp++ = fp[ip->a]; break;
      case 0x21: fp[ip->a] = *--sp; break;
      case 0x22: fp[ip->a] = sp[-1]; break;
      case 0x23: *sp++ = s.globals[ip->a]; break;
      case 0x24: s.globals[ip->a] = *--sp; break;
      case 0x25: {  // table.get
        const auto& t = s.tables[ip->a].elems;
        const std::uint32_t i = lo32(sp[-1]);
        if (i >= t.size()) WASM_TRAP(trap_text::kTableBounds);
        sp[-1] = t[i];
        break;
      }
      case 0x26: {  // table.set
        auto& t = s.tables[ip->a].elems;
        const std::uint32_t i = lo32(sp[-2]);
        if (i >= t.size()) WASM_TRAP(trap_text::kTableBounds);
        t[i] = sp[-1];
        sp -= 2;
        break;
      }
      // The slot's form depends on the result type and not on the width read: loads for i32 clear
      // the upper half, signed loads for i64 fill it with the sign. Float loads copy bits, so NaN
      // payloads survive.
      case 0x28: WASM_LOAD(std::uint32_t, zx32(v)); break;
      case 0x29: WASM_LOAD(std::uint64_t, zx64(v)); break;
      case 0x2A: WASM_LOAD(std::uint32_t, zx32(v)); break;
      case 0x2B: WASM_LOAD(std::uint64_t, zx64(v)); break;
      case 0x2C: WASM_LOAD(std::int8_t, zx32s(v)); break;
      case 0x2D: WASM_LOAD(std::uint8_t, zx32(v)); break;
      case 0x2E: WASM_LOAD(std::int16_t, zx32s(v)); break;
      case 0x2F: WASM_LOAD(std::uint16_t, zx32(v)); break;
      case 0x30: WASM_LOAD(std::int8_t, zx64s(v)); break;
      case 0x31: WASM_LOAD(std::uint8_t, zx64(v)); break;
      case 0x32: WASM_LOAD(std::int16_t, zx64s(v)); break;
      case 0x33: WASM_LOAD(std::uint16_t, zx64(v)); break;
      case 0x34: WASM_LOAD(std::int32_t, zx64s(v)); break;
      case 0x35: WASM_LOAD(std::uint32_t, zx64(v)); break;
      // Narrow stores keep the low bytes of the value: storing 0x1234 as one byte writes 0x34.
      case 0x36: WASM_STORE(std::uint32_t, sp[-1]); break;
      case 0x37: WASM_STORE(std::uint64_t, sp[-1]); break;
      case 0x38: WASM_STORE(std::uint32_t, sp[-1]); break;
      case 0x39: WASM_STORE(std::uint64_t, sp[-1]); break;
      case 0x3A: WASM_STORE(std::uint8_t, sp[-1]); break;
      case 0x3B: WASM_STORE(std::uint16_t, sp[-1]); break;
      case 0x3C: WASM_STORE(std::uint8_t, sp[-1]); break;
      case 0x3D: WASM_STORE(std::uint16_t, sp[-1]); break;
      case 0x3E: WASM_STORE(std::uint32_t, sp[-1]); break;
      case 0x3F: *sp++ = static_cast<std::uint32_t>(mem_size / kPageBytes); break;
      case 0x40: {  // memory.grow
        const std::uint64_t delta = lo32(sp[-1]);
        const std::uint64_t old_pages = mem_size / kPageBytes;
        // Both terms fit well within 64 bits: even a delta of 2^32 - 1 pages gives about 2^48
        // bytes, so the comparison with `mem_max` cannot be fooled by a wrap.
        const std::uint64_t new_bytes = (old_pages + delta) * kPageBytes;
        if (new_bytes > s.mem_max) {
          // Failing to grow is no trap: the guest gets -1 as an i32 and continues. This path costs
          // just the one unit of the instruction.
          sp[-1] = 0xFFFFFFFFu;
          break;
        }
        // Two pages cost 2048 units besides the first. The charge comes before the budget is
        // asked, so a suspension leaves no reservation behind that the repeated instruction would
        // make again.
        WASM_CHARGE(delta * kGrowFuelPerPage);
        const std::uint64_t add = delta * kPageBytes;
        if (add != 0 && s.budget != nullptr) {
          if (!s.budget->try_reserve(add)) {
            // The growth did not happen, so its fuel is returned.
            fuel += delta * kGrowFuelPerPage;
            sp[-1] = 0xFFFFFFFFu;
            break;
          }
          s.budget_held += add;
        }
        // The new pages lie in the range already mapped and read as zero, so there is nothing to
        // allocate or clear. `s.mem_size` is written at once because `Store::memory` and the
        // destructor read it.
        mem_size = new_bytes;
        s.mem_size = new_bytes;
        sp[-1] = static_cast<std::uint32_t>(old_pages);
        break;
      }
      case 0x41:
      case 0x42:
      case 0x43:
      // The constant was stored in slot form, so the four types share one step.
      case 0x44: *sp++ = ip->b; break;
      case 0x45: sp[-1] = lo32(sp[-1]) == 0 ? 1u : 0u; break;
      case 0x46: WASM_I32_BIN(a == b); break;
      case 0x47: WASM_I32_BIN(a != b); break;
      case 0x48: WASM_I32_BIN(static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b)); break;
      case 0x49: WASM_I32_BIN(a < b); break;
      case 0x4A: WASM_I32_BIN(static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b)); break;
      case 0x4B: WASM_I32_BIN(a > b); break;
      case 0x4C: WASM_I32_BIN(static_cast<std::int32_t>(a) <= static_cast<std::int32_t>(b)); break;
      case 0x4D: WASM_I32_BIN(a <= b); break;
      case 0x4E: WASM_I32_BIN(static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b)); break;
      case 0x4F: WASM_I32_BIN(a >= b); break;
      // i64.eqz tests the whole slot, unlike the 32-bit form, which ignores the upper half.
      case 0x50: sp[-1] = sp[-1] == 0 ? 1u : 0u; break;
      case 0x51: WASM_I64_BIN(a == b ? 1u : 0u); break;
      case 0x52: WASM_I64_BIN(a != b ? 1u : 0u); break;
      case 0x53: WASM_I64_BIN(static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b) ? 1u : 0u); break;
      case 0x54: WASM_I64_BIN(a < b ? 1u : 0u); break;
      case 0x55: WASM_I64_BIN(static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b) ? 1u : 0u); break;
      case 0x56: WASM_I64_BIN(a > b ? 1u : 0u); break;
      case 0x57: WASM_I64_BIN(static_cast<std::int64_t>(a) <= static_cast<std::int64_t>(b) ? 1u : 0u); break;
      case 0x58: WASM_I64_BIN(a <= b ? 1u : 0u); break;
      case 0x59: WASM_I64_BIN(static_cast<std::int64_t>(a) >= static_cast<std::int64_t>(b) ? 1u : 0u); break;
      case 0x5A: WASM_I64_BIN(a >= b ? 1u : 0u); break;
      case 0x5B: WASM_F32_CMP(a == b); break;
      case 0x5C: WASM_F32_CMP(a != b); break;
      case 0x5D: WASM_F32_CMP(a < b); break;
      case 0x5E: WASM_F32_CMP(a > b); break;
      case 0x5F: WASM_F32_CMP(a <= b); break;
      case 0x60: WASM_F32_CMP(a >= b); break;
      case 0x61: WASM_F64_CMP(a == b); break;
      case 0x62: WASM_F64_CMP(a != b); break;
      case 0x63: WASM_F64_CMP(a < b); break;
      case 0x64: WASM_F64_CMP(a > b); break;
      case 0x65: WASM_F64_CMP(a <= b); break;
      case 0x66: WASM_F64_CMP(a >= b); break;
      case 0x67: sp[-1] = static_cast<std::uint32_t>(std::countl_zero(lo32(sp[-1]))); break;
      case 0x68: sp[-1] = static_cast<std::uint32_t>(std::countr_zero(lo32(sp[-1]))); break;
      case 0x69: sp[-1] = static_cast<std::uint32_t>(std::popcount(lo32(sp[-1]))); break;
      case 0x6A: WASM_I32_BIN(a + b); break;
      case 0x6B: WASM_I32_BIN(a - b); break;
      case 0x6C: WASM_I32_BIN(a * b); break;
      case 0x6D: {
        const std::int32_t b = static_cast<std::int32_t>(lo32(sp[-1]));
        const std::int32_t a = static_cast<std::int32_t>(lo32(sp[-2]));
        if (b == 0) WASM_TRAP(trap_text::kDivideByZero);
        // The quotient 2^31 does not fit in 32 bits; the division would be undefined behaviour in
        // C++ and faults on common processors.
        if (a == std::numeric_limits<std::int32_t>::min() && b == -1) WASM_TRAP(trap_text::kOverflow);
        --sp;
        sp[-1] = static_cast<std::uint32_t>(a / b);
        break;
      }
      case 0x6E: {
        // The check stands before the macro, which divides at once.
        if (lo32(sp[-1]) == 0) WASM_TRAP(trap_text::kDivideByZero);
        WASM_I32_BIN(a / b);
        break;
      }
      case 0x6F: {
        const std::int32_t b = static_cast<std::int32_t>(lo32(sp[-1]));
        const std::int32_t a = static_cast<std::int32_t>(lo32(sp[-2]));
        if (b == 0) WASM_TRAP(trap_text::kDivideByZero);
        --sp;
        // A remainder by -1 is 0 for each dividend. It is answered without dividing, since the
        // smallest integer `% -1` is undefined in C++; unlike the division, this must not trap.
        sp[-1] = b == -1 ? 0u : static_cast<std::uint32_t>(a % b);
        break;
      }
      case 0x70: {
        if (lo32(sp[-1]) == 0) WASM_TRAP(trap_text::kDivideByZero);
        WASM_I32_BIN(a % b);
        break;
      }
      case 0x71: WASM_I32_BIN(a & b); break;
      case 0x72: WASM_I32_BIN(a | b); break;
      case 0x73: WASM_I32_BIN(a ^ b); break;
      // The count is taken modulo the width, as WebAssembly defines it: a shift by 33 acts as a
      // shift by 1. Without the mask such a shift would be undefined in C++.
      case 0x74: WASM_I32_BIN(a << (b & 31)); break;
      case 0x75: WASM_I32_BIN(static_cast<std::int32_t>(a) >> (b & 31)); break;
      case 0x76: WASM_I32_BIN(a >> (b & 31)); break;
      case 0x77: WASM_I32_BIN(std::rotl(a, static_cast<int>(b & 31))); break;
      case 0x78: WASM_I32_BIN(std::rotr(a, static_cast<int>(b & 31))); break;
      case 0x79: sp[-1] = static_cast<std::uint64_t>(std::countl_zero(sp[-1])); break;
      case 0x7A: sp[-1] = static_cast<std::uint64_t>(std::countr_zero(sp[-1])); break;
      case 0x7B: sp[-1] = static_cast<std::uint64_t>(std::popcount(sp[-1])); break;
      case 0x7C: WASM_I64_BIN(a + b); break;
      case 0x7D: WASM_I64_BIN(a - b); break;
      case 0x7E: WASM_I64_BIN(a * b); break;
      case 0x7F: {
        const std::int64_t b = static_cast<std::int64_t>(sp[-1]);
        const std::int64_t a = static_cast<std::int64_t>(sp[-2]);
        if (b == 0) WASM_TRAP(trap_text::kDivideByZero);
        if (a == std::numeric_limits<std::int64_t>::min() && b == -1) WASM_TRAP(trap_text::kOverflow);
        --sp;
        sp[-1] = static_cast<std::uint64_t>(a / b);
        break;
      }
      case 0x80: {
        if (sp[-1] == 0) WASM_TRAP(trap_text::kDivideByZero);
        WASM_I64_BIN(a / b);
        break;
      }
      case 0x81: {
        const std::int64_t b = static_cast<std::int64_t>(sp[-1]);
        const std::int64_t a = static_cast<std::int64_t>(sp[-2]);
        if (b == 0) WASM_TRAP(trap_text::kDivideByZero);
        --sp;
        sp[-1] = b == -1 ? 0u : static_cast<std::uint64_t>(a % b);
        break;
      }
      case 0x82: {
        if (sp[-1] == 0) WASM_TRAP(trap_text::kDivideByZero);
        WASM_I64_BIN(a % b);
        break;
      }
      case 0x83: WASM_I64_BIN(a & b); break;
      case 0x84: WASM_I64_BIN(a | b); break;
      case 0x85: WASM_I64_BIN(a ^ b); break;
      case 0x86: WASM_I64_BIN(a << (b & 63)); break;
      case 0x87: WASM_I64_BIN(static_cast<std::int64_t>(a) >> (b & 63)); break;
      case 0x88: WASM_I64_BIN(a >> (b & 63)); break;
      case 0x89: WASM_I64_BIN(std::rotl(a, static_cast<int>(b & 63))); break;
      case 0x8A: WASM_I64_BIN(std::rotr(a, static_cast<int>(b & 63))); break;
      // abs, neg and copysign work on the bits alone, so they also apply to a NaN and leave its
      // payload unchanged.
      case 0x8B: sp[-1] = lo32(sp[-1]) & 0x7FFFFFFFu; break;
      case 0x8C: sp[-1] = lo32(sp[-1]) ^ 0x80000000u; break;
      case 0x8D: sp[-1] = bits_of(quiet(std::ceil(f32_of(sp[-1])))); break;
      case 0x8E: sp[-1] = bits_of(quiet(std::floor(f32_of(sp[-1])))); break;
      case 0x8F: sp[-1] = bits_of(quiet(std::trunc(f32_of(sp[-1])))); break;
      // Relies on the host's default rounding mode, where ties go to the even number: 2.5 becomes
      // 2 and 3.5 becomes 4.
      case 0x90: sp[-1] = bits_of(quiet(std::nearbyint(f32_of(sp[-1])))); break;
      case 0x91: sp[-1] = bits_of(std::sqrt(f32_of(sp[-1]))); break;
      case 0x92: WASM_F32_BIN(a + b); break;
      case 0x93: WASM_F32_BIN(a - b); break;
      case 0x94: WASM_F32_BIN(a * b); break;
      case 0x95: WASM_F32_BIN(a / b); break;
      case 0x96: WASM_F32_BIN(wasm_fmin(a, b)); break;
      case 0x97: WASM_F32_BIN(wasm_fmax(a, b)); break;
      case 0x98: {
        const std::uint32_t b = lo32(sp[-1]);
        const std::uint32_t a = lo32(sp[-2]);
        --sp;
        sp[-1] = (a & 0x7FFFFFFFu) | (b & 0x80000000u);
        break;
      }
      case 0x99: sp[-1] &= 0x7FFFFFFFFFFFFFFFull; break;
      case 0x9A: sp[-1] ^= 0x8000000000000000ull; break;
      case 0x9B: sp[-1] = bits_of(quiet(std::ceil(f64_of(sp[-1])))); break;
      case 0x9C: sp[-1] = bits_of(quiet(std::floor(f64_of(sp[-1])))); break;
      case 0x9D: sp[-1] = bits_of(quiet(std::trunc(f64_of(sp[-1])))); break;
      case 0x9E: sp[-1] = bits_of(quiet(std::nearbyint(f64_of(sp[-1])))); break;
      case 0x9F: sp[-1] = bits_of(std::sqrt(f64_of(sp[-1]))); break;
      case 0xA0: WASM_F64_BIN(a + b); break;
      case 0xA1: WASM_F64_BIN(a - b); break;
      case 0xA2: WASM_F64_BIN(a * b); break;
      case 0xA3: WASM_F64_BIN(a / b); break;
      case 0xA4: WASM_F64_BIN(wasm_fmin(a, b)); break;
      case 0xA5: WASM_F64_BIN(wasm_fmax(a, b)); break;
      case 0xA6: {
        const std::uint64_t b = sp[-1];
        const std::uint64_t a = sp[-2];
        --sp;
        sp[-1] = (a & 0x7FFFFFFFFFFFFFFFull) | (b & 0x8000000000000000ull);
        break;
      }
      case 0xA7: sp[-1] = lo32(sp[-1]); break;
      case 0xA8: WASM_TRUNC(std::int32_t, float, f32_of, zx32s); break;
      case 0xA9: WASM_TRUNC(std::uint32_t, float, f32_of, zx32); break;
      case 0xAA: WASM_TRUNC(std::int32_t, double, f64_of, zx32s); break;
      case 0xAB: WASM_TRUNC(std::uint32_t, double, f64_of, zx32); break;
      case 0xAC: sp[-1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(lo32(sp[-1])))); break;
      case 0xAD: sp[-1] = lo32(sp[-1]); break;
      case 0xAE: WASM_TRUNC(std::int64_t, float, f32_of, zx64s); break;
      case 0xAF: WASM_TRUNC(std::uint64_t, float, f32_of, zx64); break;
      case 0xB0: WASM_TRUNC(std::int64_t, double, f64_of, zx64s); break;
      case 0xB1: WASM_TRUNC(std::uint64_t, double, f64_of, zx64); break;
      case 0xB2: sp[-1] = bits_of(static_cast<float>(static_cast<std::int32_t>(lo32(sp[-1])))); break;
      case 0xB3: sp[-1] = bits_of(static_cast<float>(lo32(sp[-1]))); break;
      // Converted straight from the 64-bit integer, so it is rounded once. A detour through double
      // could round twice and give a different float.
      case 0xB4: sp[-1] = bits_of(static_cast<float>(static_cast<std::int64_t>(sp[-1]))); break;
      case 0xB5: sp[-1] = bits_of(static_cast<float>(sp[-1])); break;
      case 0xB6: sp[-1] = bits_of(static_cast<float>(f64_of(sp[-1]))); break;
      case 0xB7: sp[-1] = bits_of(static_cast<double>(static_cast<std::int32_t>(lo32(sp[-1])))); break;
      case 0xB8: sp[-1] = bits_of(static_cast<double>(lo32(sp[-1]))); break;
      case 0xB9: sp[-1] = bits_of(static_cast<double>(static_cast<std::int64_t>(sp[-1]))); break;
      case 0xBA: sp[-1] = bits_of(static_cast<double>(sp[-1])); break;
      case 0xBB: sp[-1] = bits_of(static_cast<double>(f32_of(sp[-1]))); break;
      case 0xBC:
      // Reinterpretation between i32 and f32 needs no conversion, as a slot holds the same bits
      // for both; the upper half is cleared. For the 64-bit pair nothing is left to do.
      case 0xBE: sp[-1] = lo32(sp[-1]); break;
      case 0xBD:
      case 0xBF: break;
      // The narrow cast keeps the low byte as a signed number: 0x80 becomes 0xFFFFFF80 as an i32,
      // and the i64 form extends it over the whole slot.
      case 0xC0: sp[-1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(sp[-1]))); break;
      case 0xC1: sp[-1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(sp[-1]))); break;
      case 0xC2: sp[-1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(sp[-1]))); break;
      case 0xC3: sp[-1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(sp[-1]))); break;
      case 0xC4: sp[-1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(sp[-1]))); break;
      case 0xD0: *sp++ = kNullRef; break;
      case 0xD1: sp[-1] = sp[-1] == kNullRef ? 1u : 0u; break;
      // A function reference is its index in the module, the same value call_indirect reads from a
      // table.
      case 0xD2: *sp++ = ip->a; break;
      case kPrefixFC + 0: sp[-1] = static_cast<std::uint32_t>(trunc_sat<std::int32_t>(f32_of(sp[-1]))); break;
      case kPrefixFC + 1: sp[-1] = trunc_sat<std::uint32_t>(f32_of(sp[-1])); break;
      case kPrefixFC + 2: sp[-1] = static_cast<std::uint32_t>(trunc_sat<std::int32_t>(f64_of(sp[-1]))); break;
      case kPrefixFC + 3: sp[-1] = trunc_sat<std::uint32_t>(f64_of(sp[-1])); break;
      case kPrefixFC + 4: sp[-1] = static_cast<std::uint64_t>(trunc_sat<std::int64_t>(f32_of(sp[-1]))); break;
      case kPrefixFC + 5: sp[-1] = trunc_sat<std::uint64_t>(f32_of(sp[-1])); break;
      case kPrefixFC + 6: sp[-1] = static_cast<std::uint64_t>(trunc_sat<std::int64_t>(f64_of(sp[-1]))); break;
      case kPrefixFC + 7: sp[-1] = trunc_sat<std::uint64_t>(f64_of(sp[-1])); break;
      case kPrefixFC + 8: {  // memory.init
        const std::uint64_t n = lo32(sp[-1]);
        const std::uint64_t src = lo32(sp[-2]);
        const std::uint64_t dst = lo32(sp[-3]);
        const DataSegment& seg = m.datas[ip->a];
        // A dropped segment has length 0, so copying nothing from offset 0 still works and a
        // longer copy traps.
        const std::uint64_t seg_size = s.data_dropped[ip->a] ? 0 : seg.size;
        // Checked before the fuel is charged, so a range that does not fit traps at once. It is
        // also checked for a length of 0: a target beyond the end of memory traps even then.
        if (src + n > seg_size || dst + n > mem_size) WASM_TRAP(trap_text::kMemoryBounds);
        WASM_CHARGE(n);
        // The test on `n` avoids passing a null `mem` when the memory has no mapping.
        if (n != 0) std::memcpy(mem + dst, m.data_bytes.data() + seg.start + src, n);
        sp -= 3;
        break;
      }
      case kPrefixFC + 9: s.data_dropped[ip->a] = 1; break;
      case kPrefixFC + 10: {  // memory.copy
        const std::uint64_t n = lo32(sp[-1]);
        const std::uint64_t src = lo32(sp[-2]);
        const std::uint64_t dst = lo32(sp[-3]);
        if (src + n > mem_size || dst + n > mem_size) WASM_TRAP(trap_text::kMemoryBounds);
        WASM_CHARGE(n);
        // Source and target may overlap; memmove copies as if through a buffer, which WebAssembly
        // asks for.
        if (n != 0) std::memmove(mem + dst, mem + src, n);
        sp -= 3;
        break;
      }
      case kPrefixFC + 11: {  // memory.fill
        const std::uint64_t n = lo32(sp[-1]);
        const std::uint8_t value = static_cast<std::uint8_t>(sp[-2]);
        const std::uint64_t dst = lo32(sp[-3]);
        if (dst + n > mem_size) WASM_TRAP(trap_text::kMemoryBounds);
        WASM_CHARGE(n);
        if (n != 0) std::memset(mem + dst, value, n);
        sp -= 3;
        break;
      }
      case kPrefixFC + 12: {  // table.init
        const std::uint64_t n = lo32(sp[-1]);
        const std::uint64_t src = lo32(sp[-2]);
        const std::uint64_t dst = lo32(sp[-3]);
        const auto& items = s.elem_items[ip->a];
        auto& t = s.tables[ip->b].elems;
        // Dropped segments have an empty list, which makes this check fail for a nonzero length.
        if (src + n > items.size() || dst + n > t.size()) WASM_TRAP(trap_text::kTableBounds);
        WASM_CHARGE(n);
        std::copy_n(items.begin() + static_cast<std::ptrdiff_t>(src), n, t.begin() + static_cast<std::ptrdiff_t>(dst));
        sp -= 3;
        break;
      }
      case kPrefixFC + 13: s.elem_items[ip->a].clear(); break;
      case kPrefixFC + 14: {  // table.copy
        const std::uint64_t n = lo32(sp[-1]);
        const std::uint64_t src = lo32(sp[-2]);
        const std::uint64_t dst = lo32(sp[-3]);
        auto& td = s.tables[ip->a].elems;
        const auto& ts = s.tables[ip->b].elems;
        if (src + n > ts.size() || dst + n > td.size()) WASM_TRAP(trap_text::kTableBounds);
        WASM_CHARGE(n);
        // `ip->a` and `ip->b` may name the same table, so the ranges can overlap.
        if (n != 0) std::memmove(td.data() + dst, ts.data() + src, n * sizeof(std::uint64_t));
        sp -= 3;
        break;
      }
      case kPrefixFC + 15: {  // table.grow
        const std::uint64_t n = lo32(sp[-1]);
        const std::uint64_t init = sp[-2];
        TableInstance& t = s.tables[ip->a];
        const std::uint64_t old = t.elems.size();
        // Refused growth yields -1 and leaves the table alone. On success the result is the old
        // size.
        if (old + n > t.max) {
          --sp;
          sp[-1] = 0xFFFFFFFFu;
          break;
        }
        WASM_CHARGE(n);
        // May move the elements. That is harmless, because the instructions look the table up
        // afresh and hold no pointer into it from one to the next.
        t.elems.resize(static_cast<std::size_t>(old + n), init);
        --sp;
        sp[-1] = static_cast<std::uint32_t>(old);
        break;
      }
      case kPrefixFC + 16: *sp++ = static_cast<std::uint32_t>(s.tables[ip->a].elems.size()); break;
      case kPrefixFC + 17: {  // table.fill
        const std::uint64_t n = lo32(sp[-1]);
        const std::uint64_t value = sp[-2];
        const std::uint64_t dst = lo32(sp[-3]);
        auto& t = s.tables[ip->a].elems;
        if (dst + n > t.size()) WASM_TRAP(trap_text::kTableBounds);
        WASM_CHARGE(n);
        std::fill_n(t.begin() + static_cast<std::ptrdiff_t>(dst), n, value);
        sp -= 3;
        break;
      }
      default: WASM_TRAP("internal error: unknown instruction");
    }
    // Reached by `break` from the instructions that run on to the next one.
    ++ip;
    continue;

  // Enters `callee`, for direct and indirect calls alike. `ip` still points at the call
  // instruction, from which the return address is derived.
  do_call: {
    const Function& f = m.funcs[callee];
    if (callee < m.imported_funcs) WASM_TRAP("call of an import that was not provided");
    if (s.frames.size() >= max_depth) WASM_TRAP(trap_text::kCallStack);
    // The arguments already lie on top of the caller's stack and become the callee's first locals
    // without a copy. With `sp` at slot 10 and two parameters the new frame starts at 8; with five
    // locals in total its operands begin at 13.
    const std::size_t new_fp = static_cast<std::size_t>(sp - base) - f.num_params;
    if (new_fp + f.max_height > s.stack.size()) {
      // The offsets are taken before the stack can move and turned back into pointers afterwards;
      // the old pointers would refer to freed memory.
      const std::size_t sp_off = static_cast<std::size_t>(sp - base);
      const std::size_t fp_off = static_cast<std::size_t>(fp - base);
      if (!ensure_stack(s, new_fp + f.max_height)) WASM_TRAP(trap_text::kCallStack);
      base = s.stack.data();
      sp = base + sp_off;
      fp = base + fp_off;
    }
    // Done after the growth, as it writes at `sp`. It gives the locals behind the parameters their
    // starting values, overwriting what earlier calls left in those slots.
    if (!f.local_init.empty()) std::memcpy(sp, f.local_init.data(), f.local_init.size() * sizeof(std::uint64_t));
    s.frames.push_back(Frame{static_cast<std::uint32_t>(ip - code) + 1, static_cast<std::uint32_t>(new_fp)});
    fp = base + new_fp;
    sp = fp + f.num_locals;
    ip = code + f.entry;
    continue;
  }
  }

out_of_fuel: {
  // The saved fuel is zero even if a bulk charge found some units left, and `needed` is the full
  // cost of the stopped instruction. With 40 units left and a cost of 101, the host has to supply
  // 101.
  s.fuel = 0;
  // The registers are saved as offsets, and `frames` is already up to date, so `run` can pick up
  // from here when `resume` calls it.
  s.pc = static_cast<std::uint32_t>(ip - code);
  s.sp = static_cast<std::uint32_t>(sp - base);
  s.fp = static_cast<std::uint32_t>(fp - base);
  s.suspended = true;
  CallResult r;
  r.status = CallResult::Status::OutOfFuel;
  r.fuel_needed = needed;
  return r;
}

trap:
  // The fuel spent up to the trap stays spent. The frames are dropped, so the call cannot be
  // resumed, but what the guest wrote to memory, globals and tables remains and the store accepts
  // further calls.
  s.fuel = fuel;
  s.frames.clear();
  s.suspended = false;
  return trapped(trap_message);
}

#undef WASM_TRAP
#undef WASM_CHARGE
#undef WASM_I32_BIN
#undef WASM_I64_BIN
#undef WASM_F32_BIN
#undef WASM_F64_BIN
#undef WASM_F32_CMP
#undef WASM_F64_CMP
#undef WASM_LOAD
#undef WASM_STORE
#undef WASM_TRUNC

}  // namespace

}  // namespace corvanthel_platform::wasm
