// Reads the input as JSON with the tool options' reader, whose gradient blend mode takes a name
// or the one-key object form: neither crashes, and options that read write back into options
// that read the same. Then the Info panel reads a 16 × 16 document under pointer positions taken
// from the input's bytes (NaN, infinities and far positions included): it never crashes, asks
// the engine at most once per position, and never for a position off the document.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

void check(bool holds) {
  if (!holds) std::abort();
}

// One program for the run: building the application per input would be most of the work.
struct InfoProgram {
  uik::NullBackend backend;
  corvanthel_ui::CorvanthelApp app;
  InfoProgram() : app(corvanthel_engine::Session{}, corvanthel_ui::Services{}) {
    app.attach(backend.ctx());
    app.engine.add_document(
        corvanthel_doc::Document::with_background(
            "fuzz", 16, 16, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
            corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 0, 0, 1}, 1}),
        std::nullopt);
    app.sync_views();
    backend.frame([this](uik::Context& c) { app.ui(c); });
  }
  void frame() {
    backend.frame([this](uik::Context& c) {
      uik::Ui root(c, uik::LayerId::background(), uik::Id::from("fuzz-info"),
                   uik::Rect{{0, 0}, {272, 400}}, c.screen_rect());
      corvanthel_ui::panels::info_panel(app, root);
    });
  }
};

void info_positions(const std::uint8_t* data, std::size_t size) {
  static InfoProgram program;
  // At most eight positions of two doubles each.
  for (std::size_t at = 0; at + 16 <= size && at < 16 * 8; at += 16) {
    double p[2];
    std::memcpy(p, data + at, sizeof p);
    const std::uint64_t before = program.app.info_sample.queries;
    program.app.pointer_doc = std::array<double, 2>{p[0], p[1]};
    program.frame();
    const std::uint64_t asked = program.app.info_sample.queries - before;
    const bool inside = p[0] >= 0.0 && p[1] >= 0.0 && p[0] < 16.0 && p[1] < 16.0;
    check(asked <= 1);
    if (!inside) check(asked == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  info_positions(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (json::nesting_depth(text) >= 64) return 0;
  const auto parsed = json::parse(text);
  if (!parsed) return 0;
  corvanthel_ui::ToolOptions options;
  if (!from_json(*parsed, json::Source::Tree, options)) return 0;
  corvanthel_ui::ToolOptions again;
  check(static_cast<bool>(from_json(to_json(options), json::Source::Tree, again)));
  check(again == options);
  return 0;
}
