// Lays the dock out from the input through automation's "ui.set", then plays frames of pointer
// events from the rest of it over the window of an application object on the null backend,
// with a document whose layers include a collapsed and an open group: the dock column, its
// floating windows and the Layers panel take every arrangement and gesture without a crash.
//
// The input's first line is the params object of one "ui.set" request (its "panels", "dock",
// "dockTabs" and "dockWidth" members); every four bytes after it are one event: x and y (each
// byte × 4 points over a 1024 × 768 window), what happens (a move, a press or release of the
// primary or secondary button, or a scroll) and the modifier keys held. At most 96 events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

constexpr std::size_t kMaxEvents = 96;

Layer raster_layer(std::string name) {
  return Layer(std::move(name),
               LayerContent::raster(corvanthel_raster::Surface(corvanthel_color::PixelFormat{
                   corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
}

// The background, two layers, a collapsed group of one and an open group of two.
corvanthel_doc::Document fixture() {
  auto doc = corvanthel_doc::Document::with_background(
      "Fuzz", 24, 16, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.emplace_back(raster_layer("A"));
  doc.layers.emplace_back(raster_layer("B"));
  for (const bool open : {false, true}) {
    corvanthel_doc::LayerList children;
    children.emplace_back(raster_layer("In"));
    if (open) children.emplace_back(raster_layer("Also"));
    Layer& g =
        doc.layers.emplace_back(open ? "Open" : "Closed", LayerContent::group(std::move(children)));
    g.content.as_group()->expanded = open;
  }
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto end = input.find('\n');
  const std::string_view first = input.substr(0, end);
  std::string_view events =
      end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  json::Value params;
  if (json::nesting_depth(first) < 64)
    if (auto parsed = json::parse(first)) params = std::move(*parsed);

  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  session.add_document(fixture(), std::nullopt);
  corvanthel_ui::Services services;
  uik::NullBackend backend({1024.0f, 768.0f});
  corvanthel_ui::CorvanthelApp app(std::move(session), std::move(services));
  app.attach(backend.ctx());
  const auto run = [&](uik::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  backend.frame(run);

  auto [tx, rx] = corvanthel_base::channel<corvanthel_ui::ControlRequest>();
  auto [reply_tx, reply_rx] = corvanthel_base::channel<json::Value>();
  (void)tx.send(corvanthel_ui::ControlRequest{"ui.set", std::move(params), reply_tx});
  app.control_rx = std::move(rx);
  backend.frame(run);
  backend.frame(run);

  for (std::size_t n = 0; events.size() >= 4 && n < kMaxEvents; ++n, events.remove_prefix(4)) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(events[i]); };
    const uik::Vec2 at{4.0f * float(byte(0)), 4.0f * float(byte(1))};
    const std::uint8_t mods = byte(3);
    backend.set_modifiers({.alt = (mods & 1) != 0,
                           .ctrl = (mods & 2) != 0,
                           .shift = (mods & 4) != 0,
                           .command = (mods & 2) != 0});
    backend.move_to(at);
    switch (byte(2) % 6) {
      case 0: break;
      case 1: backend.press(); break;
      case 2: backend.release(); break;
      case 3: backend.press(uik::PointerButton::Secondary); break;
      case 4: backend.release(uik::PointerButton::Secondary); break;
      default: backend.scroll({0.0f, float(static_cast<std::int8_t>(byte(3))) * 8.0f}); break;
    }
    // A long hold now and then, so that held buttons reach their long-press timing.
    if (mods & 8) backend.advance_time(0.4);
    backend.frame(run);
  }
  backend.release();
  backend.release(uik::PointerButton::Secondary);
  backend.frame(run);
  app.engine.cancel_all_jobs();
  return 0;
}
