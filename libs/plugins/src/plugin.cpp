/*
 * Loads WebAssembly plug-ins and runs their exports under limits on memory, instructions and time.
 * Loading compiles the module, makes a short-lived instance, asks it for its ABI version and its
 * manifest, and checks the remaining exports. An export is looked up once by name and signature,
 * which gives a typed handle, and the call overloads turn that handle into raw 64-bit arguments
 * and back. They all go through one routine that hands out fuel in slices and looks at the shared
 * budget between them.
 */
#include "corvanthel_plugins/plugin.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_platform/wasm.hpp"

namespace corvanthel_plugins {

namespace wasm = corvanthel_platform::wasm;

namespace {

// Sets how often a running call is interrupted to look at cancellation, the stop flag and the
// deadline. A larger slice means fewer interruptions but a slower reaction to them.
constexpr std::uint64_t kFuelSlice = 20'000'000;
constexpr std::uint32_t kAbiVersion = 1;
constexpr std::uint32_t kMaxTableElements = 100'000;

// Value type bytes of the typed export checks.
constexpr std::uint8_t kI32 = static_cast<std::uint8_t>(wasm::ValType::I32);
constexpr std::uint8_t kI64 = static_cast<std::uint8_t>(wasm::ValType::I64);

// The process-wide budget of plug-in linear memory.
wasm::MemoryBudget& memory_budget() {
  // Built on first use and then passed to each store that Plugin::instantiate makes, so instances
  // of different plug-ins draw on the same budget.
  static wasm::MemoryBudget budget(plugin_memory_capacity());
  return budget;
}

}  // namespace

void detail::set_memory_capacity(std::uint64_t bytes) { memory_budget().set_capacity(bytes); }
std::uint64_t detail::memory_in_use() { return memory_budget().used(); }

// Leaves the larger of 1 GiB and an eighth of physical memory to the rest of the system. With 16
// GiB the reserve is 2 GiB and the capacity 14 GiB; with 4 GiB it is 1 GiB and 3 GiB.
std::uint64_t plugin_memory_capacity() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell, so both values are tested before the cast to unsigned,
  // and 4 GiB is assumed instead.
  const std::uint64_t total = pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                                                    : std::uint64_t{4} << 30;
  const std::uint64_t reserve = std::max<std::uint64_t>(std::uint64_t{1} << 30, total / 8);
  // On a machine with 1 GiB or less the reserve would take everything and the subtraction could
  // wrap, so half the total is used.
  return total > reserve ? total - reserve : total / 2;
}

Error stopped_by_another_band() {
  return Error{Error::Failed{"stopped because another band failed"}};
}

Error cancelled_run() { return Error{Error::Failed{"the run was cancelled"}}; }

// Meant for results that did not return: any status other than OutOfFuel is reported as a trap.
Error wasm_err(const wasm::CallResult& result) {
  if (result.status == wasm::CallResult::Status::OutOfFuel) return Error{Error::Exceeded{"instruction budget"}};
  return Error{Error::Trap{result.trap}};
}

Live::Live(std::shared_ptr<const wasm::Module> module, std::unique_ptr<wasm::Store> store)
    : module_(std::move(module)), store_(std::move(store)) {}
Live::Live(Live&&) noexcept = default;
Live& Live::operator=(Live&&) noexcept = default;
Live::~Live() = default;

std::span<std::uint8_t> Live::memory() const { return store_->memory(); }

// Compares the export's signature with the expected type bytes, counts before types so that
// neither loop reads past its list. The index it returns is what the typed handles carry, and the
// call overloads rely on this check for the number of arguments and results.
corvanthel_base::Expected<std::uint32_t, Error> Live::typed_export(std::string_view name,
                                                                   std::span<const std::uint8_t> params,
                                                                   std::span<const std::uint8_t> results) const {
  const auto abi = [&](std::string_view what) {
    return std::unexpected(Error{Error::Abi{fmt::format("export `{}`: {}", name, what)}});
  };
  const wasm::Export* e = module_->find_export(name);
  if (e == nullptr || e->kind != wasm::ExternKind::Func) return abi("could not find exported function");
  const wasm::FuncType& t = *module_->func_type(e->index);
  if (t.params.size() != params.size()) return abi("encountered an incorrect number of parameters");
  for (std::size_t i = 0; i < params.size(); ++i)
    if (static_cast<std::uint8_t>(t.params[i]) != params[i]) return abi("encountered incorrect function parameter type");
  if (t.results.size() != results.size()) return abi("encountered an incorrect number of results");
  for (std::size_t i = 0; i < results.size(); ++i)
    if (static_cast<std::uint8_t>(t.results[i]) != results[i]) return abi("encountered incorrect function result type");
  return e->index;
}

corvanthel_base::Expected<FilterFunc, Error> Live::func_filter(std::string_view name) const {
  static constexpr std::uint8_t params[8] = {kI32, kI32, kI32, kI32, kI32, kI32, kI32, kI32};
  static constexpr std::uint8_t results[1] = {kI32};
  auto f = typed_export(name, params, results);
  if (!f) return std::unexpected(f.error());
  return FilterFunc{*f};
}

corvanthel_base::Expected<AllocFunc, Error> Live::func_alloc(std::string_view name) const {
  static constexpr std::uint8_t params[1] = {kI32};
  static constexpr std::uint8_t results[1] = {kI32};
  auto f = typed_export(name, params, results);
  if (!f) return std::unexpected(f.error());
  return AllocFunc{*f};
}

corvanthel_base::Expected<VersionFunc, Error> Live::func_version(std::string_view name) const {
  static constexpr std::uint8_t results[1] = {kI32};
  auto f = typed_export(name, {}, results);
  if (!f) return std::unexpected(f.error());
  return VersionFunc{*f};
}

corvanthel_base::Expected<ManifestFunc, Error> Live::func_manifest(std::string_view name) const {
  // The result is one i64 because it packs a length and an offset, which Plugin::load takes apart.
  static constexpr std::uint8_t results[1] = {kI64};
  auto f = typed_export(name, {}, results);
  if (!f) return std::unexpected(f.error());
  return ManifestFunc{*f};
}

// The checks run from cheap to costly, and plug-in code runs only after the import check. The
// instance made here is local and ends with this function; the returned Plugin keeps the compiled
// module, the limits and the manifest, and later runs make their own instance.
corvanthel_base::Expected<std::shared_ptr<Plugin>, Error> Plugin::load(std::span<const std::uint8_t> bytes,
                                                                       const Limits& limits) {
  if (bytes.size() > limits.max_module_bytes) {
    return std::unexpected(
        Error{Error::Module{fmt::format("module is {} bytes (limit {})", bytes.size(), limits.max_module_bytes)}});
  }
  static constexpr std::uint8_t kMagic[4] = {0x00, 0x61, 0x73, 0x6D};
  // The size is tested first because memcmp would otherwise read past the end of a shorter input.
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0)
    return std::unexpected(Error{Error::Module{"not a WebAssembly binary (missing \\0asm header)"}});
  wasm::EngineConfig config;
  // The clamp to 16 to 2^30 is done in 64 bits, so a very large limit is not cut off by the cast.
  config.max_call_depth = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(limits.max_call_depth, 16, 1u << 30));
  auto module = wasm::compile(bytes, config);
  if (!module) return std::unexpected(Error{Error::Module{module.error()}});
  if (!(*module)->imports().empty()) {
    const wasm::Import& imp = (*module)->imports().front();
    return std::unexpected(Error{Error::Abi{fmt::format(
        "the module imports `{}.{}`, but plug-ins get no host imports (no WASI, files or network)", imp.module, imp.field)}});
  }
  std::shared_ptr<Plugin> plugin(new Plugin());
  plugin->module_ = *module;
  plugin->limits_ = limits;
  plugin->module_size_ = bytes.size();

  // Instantiation and both calls below share this budget, so they run against one deadline. Fuel
  // is not shared: each of them starts with base_fuel.
  CallBudget budget(limits.time_limit_ms);
  auto live = plugin->instantiate(budget);
  if (!live) return std::unexpected(live.error());
  auto version_fn = live->func_version("zv_abi_version");
  if (!version_fn) return std::unexpected(version_fn.error());
  auto version = plugin->call(*live, *version_fn, limits.base_fuel, budget);
  if (!version) return std::unexpected(version.error());
  if (static_cast<std::uint32_t>(*version) != kAbiVersion) {
    return std::unexpected(Error{Error::Abi{
        fmt::format("zv_abi_version returned {}; this host implements version {}", *version, kAbiVersion)}});
  }
  auto manifest_fn = live->func_manifest("zv_manifest");
  if (!manifest_fn) return std::unexpected(manifest_fn.error());
  auto packed = plugin->call(*live, *manifest_fn, limits.base_fuel, budget);
  if (!packed) return std::unexpected(packed.error());
  const std::uint64_t word = static_cast<std::uint64_t>(*packed);
  // The upper half is the length and the lower half the offset: 0x0000020000001000 means 512 bytes
  // at offset 4096.
  const std::uint64_t length = word >> 32;
  const std::uint64_t offset = word & 0xFFFFFFFFu;
  if (length > kMaxManifestBytes) {
    return std::unexpected(
        Error{Error::Manifest{fmt::format("manifest is {} bytes (limit {})", length, kMaxManifestBytes)}});
  }
  // Taken only after the last call, because a call can grow the linear memory and leave an earlier
  // span out of date.
  const std::span<std::uint8_t> memory = live->memory();
  // Both parts are below 2^32 and are added in 64 bits, so the sum cannot wrap.
  if (offset + length > memory.size()) return std::unexpected(Error{Error::Abi{"zv_manifest points outside memory"}});
  auto manifest = Manifest::parse(memory.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
  if (!manifest) return std::unexpected(manifest.error());
  plugin->manifest_ = std::move(*manifest);
  // The handles are thrown away. Looking them up here makes a missing or mistyped export fail at
  // load instead of in the first run.
  if (auto f = live->func_alloc("zv_alloc"); !f) return std::unexpected(f.error());
  if (auto f = live->func_filter("zv_filter"); !f) return std::unexpected(f.error());
  return plugin;
}

// Looks at the budget before doing any work, cancellation first, so a cancelled run reports that
// even if the stop flag is set as well.
corvanthel_base::Expected<Live, Error> Plugin::instantiate(CallBudget& budget) const {
  if (budget.cancelled()) return std::unexpected(cancelled_run());
  if (budget.stop.load(std::memory_order_relaxed))
    return std::unexpected(stopped_by_another_band());
  if (std::chrono::steady_clock::now() >= budget.deadline) {
    // Whoever finds the deadline passed reports the time budget and sets the flag, so that others
    // sharing this budget stop at their next check with the message about another band.
    budget.stop.store(true, std::memory_order_relaxed);
    return std::unexpected(Error{Error::Exceeded{"time budget"}});
  }
  wasm::StoreLimits store_limits;
  store_limits.max_memory_bytes = limits_.max_memory_bytes;
  store_limits.max_table_elements = kMaxTableElements;
  store_limits.max_instances = 1;
  store_limits.max_tables = 4;
  store_limits.max_memories = 1;
  auto store = std::make_unique<wasm::Store>(store_limits, &memory_budget());
  // Fuel has to be set before instantiation, because a module's start function runs during it.
  // Running out there becomes the instruction budget error through wasm_err.
  store->set_fuel(limits_.base_fuel);
  const wasm::CallResult r = store->instantiate(module_);
  if (!r.returned()) return std::unexpected(wasm_err(r));
  const wasm::Export* memory = module_->find_export("memory");
  if (memory == nullptr || memory->kind != wasm::ExternKind::Memory)
    return std::unexpected(Error{Error::Abi{"the module must export its linear memory as `memory`"}});
  return Live(module_, std::move(store));
}

// Runs one export in slices of fuel. `func` must come from typed_export on this plug-in's module,
// and `args` must match its parameters in number, since each raw word takes its type from the
// parameter at the same position.
corvanthel_base::Expected<std::vector<std::uint64_t>, Error> Plugin::call_raw(Live& live, std::uint32_t func,
                                                                              std::span<const std::uint64_t> args,
                                                                              std::uint64_t fuel,
                                                                              CallBudget& budget) const {
  wasm::Store& store = *live.store_;
  const wasm::FuncType& type = *module_->func_type(func);
  std::vector<wasm::Value> values;
  values.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) values.push_back(wasm::Value{type.params[i], args[i]});
  std::uint64_t slice = std::min(fuel, kFuelSlice);
  // The slices handed out and `remaining` add up to `fuel`. With 50 million and small needs the
  // slices are 20, 20 and 10 million, and the next stop for fuel is an error.
  std::uint64_t remaining = fuel - slice;
  store.set_fuel(slice);
  if (detail::fuel_slices != nullptr) detail::fuel_slices->push_back(slice);
  wasm::CallResult r = store.call(func, values);
  while (r.status == wasm::CallResult::Status::OutOfFuel) {
    const std::uint64_t need = r.fuel_needed;
    // If what is left cannot cover the need, resuming would only stop again at the same point.
    // This comes before the time check, so an exhausted budget is reported as such even past the
    // deadline.
    if (remaining == 0 || need > remaining) return std::unexpected(Error{Error::Exceeded{"instruction budget"}});
    if (budget.cancelled()) return std::unexpected(cancelled_run());
    if (budget.stop.load(std::memory_order_relaxed))
      return std::unexpected(stopped_by_another_band());
    if (std::chrono::steady_clock::now() >= budget.deadline) {
      budget.stop.store(true, std::memory_order_relaxed);
      return std::unexpected(Error{Error::Exceeded{"time budget"}});
    }
    // A need above the usual slice size enlarges the slice so the call can go on, and the total
    // still caps it.
    slice = std::min(std::max(need, kFuelSlice), remaining);
    store.set_fuel(slice);
    remaining -= slice;
    if (detail::fuel_slices != nullptr) detail::fuel_slices->push_back(slice);
    // Continues the suspended call where it stopped, so the arguments are not passed again and
    // earlier work is kept.
    r = store.resume();
  }
  if (!r.returned()) return std::unexpected(wasm_err(r));
  std::vector<std::uint64_t> out;
  for (const wasm::Value& v : r.values) out.push_back(v.bits);
  return out;
}

corvanthel_base::Expected<std::int32_t, Error> Plugin::call(Live& live, FilterFunc f,
                                                            const std::array<std::int32_t, 8>& args,
                                                            std::uint64_t fuel, CallBudget& budget) const {
  std::array<std::uint64_t, 8> raw{};
  // Going through uint32 keeps a negative argument from spreading its sign into the upper half: -1
  // becomes 0x00000000FFFFFFFF.
  for (std::size_t i = 0; i < 8; ++i) raw[i] = static_cast<std::uint32_t>(args[i]);
  auto r = call_raw(live, f.index, raw, fuel, budget);
  if (!r) return std::unexpected(r.error());
  // at(0) is present because func_filter accepted the export only with exactly one i32 result. The
  // low 32 bits are read back as signed.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r->at(0)));
}

corvanthel_base::Expected<std::int32_t, Error> Plugin::call(Live& live, AllocFunc f, std::int32_t size,
                                                            std::uint64_t fuel, CallBudget& budget) const {
  const std::uint64_t raw[1] = {static_cast<std::uint32_t>(size)};
  auto r = call_raw(live, f.index, raw, fuel, budget);
  if (!r) return std::unexpected(r.error());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r->at(0)));
}

corvanthel_base::Expected<std::int32_t, Error> Plugin::call(Live& live, VersionFunc f, std::uint64_t fuel,
                                                            CallBudget& budget) const {
  auto r = call_raw(live, f.index, {}, fuel, budget);
  if (!r) return std::unexpected(r.error());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r->at(0)));
}

corvanthel_base::Expected<std::int64_t, Error> Plugin::call(Live& live, ManifestFunc f, std::uint64_t fuel,
                                                            CallBudget& budget) const {
  auto r = call_raw(live, f.index, {}, fuel, budget);
  if (!r) return std::unexpected(r.error());
  // All 64 bits are kept here, as the upper half holds the manifest length.
  return static_cast<std::int64_t>(r->at(0));
}

}  // namespace corvanthel_plugins
