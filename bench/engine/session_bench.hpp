// Names the engine benchmarks share: the engine's own, the colour and layer types they build
// documents from, 8-bit RGBA, parameters from JSON text, the result of a setup command that must
// succeed, and the check that skips a run whose command failed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_bench::engine {

using namespace corvanthel_engine;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

inline const corvanthel_color::PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A command's parameters from JSON text that the benchmark itself writes.
inline json::Value object(std::string_view text) {
  auto v = json::parse(text);
  if (!v) std::abort();
  return *v;
}

// The result of a command the benchmark's setup needs; a failure ends the run with its message.
inline json::Value must(Result<json::Value> r) {
  if (!r) {
    std::fprintf(stderr, "command failed: %s\n", to_string(r.error()).c_str());
    std::abort();
  }
  return std::move(*r);
}

inline void fail_if(benchmark::State& state, const Result<Dispatched>& r) {
  if (!r) state.SkipWithError(to_string(r.error()).c_str());
}

}  // namespace corvanthel_bench::engine
