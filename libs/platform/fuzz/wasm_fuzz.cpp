// Fuzz target for the WebAssembly decoder, validator and interpreter. The bytes are compiled
// under the plug-in limits; a module that compiles is instantiated under a small memory limit
// and fuel, and each of its exported functions that takes only numbers is called with zeros.
// Whatever the bytes, the result is a module or a refusal, and a call returns, traps or runs
// out of fuel: never a crash, a leak or a host stack overflow.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "corvanthel_platform/wasm.hpp"

namespace wasm = corvanthel_platform::wasm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wasm::EngineConfig config;
  config.max_call_depth = 1024;
  auto module = wasm::compile(std::span(data, size), config);
  if (!module) return 0;
  wasm::StoreLimits limits;
  limits.max_memory_bytes = 1u << 20;
  limits.max_table_elements = 1000;
  limits.max_tables = 4;
  wasm::Store store(limits);
  store.set_fuel(100'000);
  const wasm::CallResult started = store.instantiate(*module);
  if (!started.returned()) return 0;
  for (const wasm::Export& e : (*module)->exports()) {
    if (e.kind != wasm::ExternKind::Func) continue;
    const wasm::FuncType* type = (*module)->func_type(e.index);
    if (type == nullptr) std::abort();
    std::vector<wasm::Value> args;
    for (wasm::ValType t : type->params) args.push_back(wasm::Value{t, 0});
    store.set_fuel(100'000);
    const wasm::CallResult r = store.call(e.index, args);
    if (r.returned() && r.values.size() != type->results.size()) std::abort();
  }
  return 0;
}
