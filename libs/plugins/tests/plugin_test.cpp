/*
 * Loads WebAssembly test modules from the CORVANTHEL_PLUGIN_MODULES folder and compares the exact
 * error texts, so rewording a message in the loader breaks these tests. Bytes go through
 * Plugin::load under a set of Limits. The resulting plug-in is instantiated against a CallBudget,
 * a typed func_ lookup finds an export, and call runs it with a fuel grant. The CallBudget ties
 * the later steps together: its time and its stop flag govern both instantiating and calling.
 */
#include "corvanthel_plugins/plugin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace plugins = corvanthel_plugins;

namespace {

// A file that can't be opened gives an empty vector, not an exception, so callers that need the
// module must check for that.
std::vector<std::uint8_t> plugin_bytes(const std::string& stem) {
  std::ifstream in(std::filesystem::path(CORVANTHEL_PLUGIN_MODULES) / (stem + ".wasm"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folds success and failure into one string, so a table row can expect "loaded" or an error text
// with the same comparison.
std::string load_error(const std::vector<std::uint8_t>& bytes, const plugins::Limits& limits = {}) {
  auto p = plugins::Plugin::load(bytes, limits);
  return p ? "loaded" : plugins::to_string(p.error());
}

TEST(PluginLoad, EdgeCasesOfLoading) {
  struct Case {
    const char* module;
    const char* shown;
  };
  // Several rows sit on either side of a limit. A 65536-byte manifest passes the size check and
  // fails only when parsed, while 65537 bytes fails on size. A length with all 32 bits set counts
  // as unsigned, 4294967295, and so is caught by the size limit. A manifest at the end of memory
  // loads, and one past it does not.
  const Case cases[] = {
      {"plugin_good", "loaded"},
      {"plugin_abi2", "plug-in ABI: zv_abi_version returned 2; this host implements version 1"},
      {"plugin_manifest_65537", "plug-in manifest: manifest is 65537 bytes (limit 65536)"},
      {"plugin_manifest_65536", "plug-in manifest: manifest: expected value at line 1 column 1"},
      {"plugin_manifest_negative", "plug-in manifest: manifest is 4294967295 bytes (limit 65536)"},
      {"plugin_manifest_end", "loaded"},
      {"plugin_manifest_past", "plug-in ABI: zv_manifest points outside memory"},
      {"plugin_alloc_i64", "plug-in ABI: export `zv_alloc`: encountered incorrect function parameter type"},
      {"plugin_no_memory", "plug-in ABI: the module must export its linear memory as `memory`"},
      {"plugin_memory_table", "plug-in ABI: the module must export its linear memory as `memory`"},
      {"plugin_start_spin", "plug-in exceeded its instruction budget"},
      {"plugin_import_func",
       "plug-in ABI: the module imports `env.log`, but plug-ins get no host imports (no WASI, files or network)"},
      {"plugin_import_table",
       "plug-in ABI: the module imports `host.tab`, but plug-ins get no host imports (no WASI, files or network)"},
      {"plugin_import_memory",
       "plug-in ABI: the module imports `wasi.mem`, but plug-ins get no host imports (no WASI, files or network)"},
      {"plugin_import_global",
       "plug-in ABI: the module imports `spectest.g`, but plug-ins get no host imports (no WASI, files or network)"},
  };
  for (const Case& c : cases) {
    const auto bytes = plugin_bytes(c.module);
    // Stops on an unreadable module file, which would otherwise look like a rejection by the
    // loader.
    ASSERT_FALSE(bytes.empty()) << c.module;
    EXPECT_EQ(load_error(bytes), c.shown) << c.module;
  }
  auto good = plugins::Plugin::load(plugin_bytes("plugin_good"), {});
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ((*good)->manifest().id, "basic");
  EXPECT_EQ((*good)->manifest().overlap, 1u);
  EXPECT_EQ((*good)->module_size(), plugin_bytes("plugin_good").size());
  // A plug-in loaded from bytes has no source; the registry tests expect a path there for one
  // loaded from a folder.
  EXPECT_FALSE((*good)->source.has_value());
}

TEST(PluginLoad, SizeAndHeaderChecks) {
  // Exactly at the limit, the zeros get past the size check and fail on the header. One byte more
  // breaks both rules, and the size message shows that size is checked first.
  std::vector<std::uint8_t> exact(33'554'432, 0);
  EXPECT_EQ(load_error(exact), "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)");
  exact.push_back(0);
  EXPECT_EQ(load_error(exact), "not a valid plug-in module: module is 33554433 bytes (limit 33554432)");
  EXPECT_EQ(load_error({0x00, 0x61, 0x73}), "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)");
  EXPECT_EQ(load_error({0x01, 0x61, 0x73, 0x6D}), "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)");
  // The magic is right but the version field holds 2. Only the start of the message is compared,
  // so the wording after it is free to change.
  const std::string compile = load_error({0x00, 0x61, 0x73, 0x6D, 0x02, 0x00, 0x00, 0x00});
  EXPECT_TRUE(compile.starts_with("not a valid plug-in module: ")) << compile;
  plugins::Limits zero_time;
  // The same bytes load under default limits, so this shows that loading itself is held to the
  // time limit.
  zero_time.time_limit_ms = 0;
  EXPECT_EQ(load_error(plugin_bytes("plugin_good"), zero_time), "plug-in exceeded its time budget");
}

class PluginCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = plugins::Plugin::load(plugin_bytes("plugin_good"), limits_);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use plugin_
    // without a null check.
    ASSERT_TRUE(p.has_value()) << plugins::to_string(p.error());
    plugin_ = *p;
  }
  // Read once in SetUp; changing it in a test body has no effect on plugin_, so a test that needs
  // other limits loads its own plug-in.
  plugins::Limits limits_;
  std::shared_ptr<plugins::Plugin> plugin_;
};

TEST_F(PluginCalls, FuelIsGrantedInSlices) {
  plugins::CallBudget budget(60'000);
  auto live = plugin_->instantiate(budget);
  ASSERT_TRUE(live.has_value());
  auto burn = live->func_filter("burn");
  ASSERT_TRUE(burn.has_value());
  std::vector<std::uint64_t> slices;
  // Points at a local vector, so it must be cleared before the vector goes away. That happens
  // ahead of the next ASSERT, which could leave the test early.
  plugins::detail::fuel_slices = &slices;
  // About 42.5 million units of work under a grant of 45 million.
  auto r = plugin_->call(*live, *burn, {8'500'000, 0, 0, 0, 0, 0, 0, 0}, 45'000'000, budget);
  plugins::detail::fuel_slices = nullptr;
  ASSERT_TRUE(r.has_value()) << plugins::to_string(r.error());
  // The grant is handed out at most 20 million at a time: 45 = 20 + 20 + 5. The work outlasts the
  // first 40 million, so the third, smaller slice is needed.
  EXPECT_EQ(slices, (std::vector<std::uint64_t>{20'000'000, 20'000'000, 5'000'000}));
  // The same work under 40 million runs out.
  auto short_of = plugin_->call(*live, *burn, {8'500'000, 0, 0, 0, 0, 0, 0, 0}, 40'000'000, budget);
  ASSERT_FALSE(short_of.has_value());
  EXPECT_EQ(plugins::to_string(short_of.error()), "plug-in exceeded its instruction budget");
  // A grant of zero means no fuel, not unlimited fuel: even the smallest burn fails.
  auto none = plugin_->call(*live, *burn, {1, 0, 0, 0, 0, 0, 0, 0}, 0, budget);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(plugins::to_string(none.error()), "plug-in exceeded its instruction budget");
}

TEST_F(PluginCalls, StopAndDeadline) {
  plugins::CallBudget budget(60'000);
  auto live = plugin_->instantiate(budget);
  ASSERT_TRUE(live.has_value());
  auto burn = live->func_filter("burn");
  ASSERT_TRUE(burn.has_value());
  // Another thread sets the flag: the next instantiation and the next refill see it.
  std::thread([&] { budget.stop.store(true); }).join();
  EXPECT_EQ(plugins::to_string(plugin_->instantiate(budget).error()), "plug-in failed: stopped because another band failed");
  // This instance was made before the flag was set, so the call has to notice the flag by itself.
  auto r = plugin_->call(*live, *burn, {8'500'000, 0, 0, 0, 0, 0, 0, 0}, 45'000'000, budget);
  EXPECT_EQ(plugins::to_string(r.error()), "plug-in failed: stopped because another band failed");

  plugins::CallBudget expired(0);
  EXPECT_EQ(plugins::to_string(plugin_->instantiate(expired).error()), "plug-in exceeded its time budget");
  // The timed-out instantiation raised the flag itself, so other work sharing this budget would
  // stop too.
  EXPECT_TRUE(expired.stop.load());
}

TEST_F(PluginCalls, TypedLookupsAndCallDepth) {
  plugins::CallBudget budget(60'000);
  auto live = plugin_->instantiate(budget);
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(plugins::to_string(live->func_filter("missing").error()), "plug-in ABI: export `missing`: could not find exported function");
  EXPECT_EQ(plugins::to_string(live->func_filter("zv_alloc").error()),
            "plug-in ABI: export `zv_alloc`: encountered an incorrect number of parameters");
  EXPECT_EQ(plugins::to_string(live->func_manifest("zv_abi_version").error()),
            "plug-in ABI: export `zv_abi_version`: encountered incorrect function result type");
  EXPECT_EQ(plugins::to_string(live->func_version("zv_alloc").error()),
            "plug-in ABI: export `zv_alloc`: encountered an incorrect number of parameters");
  // The module does export `memory`, as loading requires, but an export that isn't a function is
  // reported like a missing one.
  EXPECT_EQ(plugins::to_string(live->func_alloc("memory").error()), "plug-in ABI: export `memory`: could not find exported function");

  // A call depth of 4 behaves as 16: the host's call and 15 nested ones.
  plugins::Limits shallow;
  shallow.max_call_depth = 4;
  auto p = plugins::Plugin::load(plugin_bytes("plugin_good"), shallow);
  ASSERT_TRUE(p.has_value());
  auto l = (*p)->instantiate(budget);
  ASSERT_TRUE(l.has_value());
  auto deep = l->func_alloc("deep");
  ASSERT_TRUE(deep.has_value());
  auto ok = (*p)->call(*l, *deep, 15, 1'000'000, budget);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 15);
  // Argument 16 needs 17 frames, the host's call and 16 nested ones, which is one more than the
  // raised limit allows.
  EXPECT_EQ(plugins::to_string((*p)->call(*l, *deep, 16, 1'000'000, budget).error()),
            "plug-in trapped: call stack exhausted");
}

}  // namespace
