// Drives the Ruler, Count and Note tools and the analysis windows of an application object on the
// null backend with one small document: pointer presses, drags and releases with Alt and Shift,
// the analysis menu entries, clicks and keys in whole frames, and edits of the interface state.
// Nothing may crash, a pointer event or a menu entry may run at most one command, a frame at
// most one per panel and dialog, and the document may change only through a command.
//
// The input is a list of steps of six bytes: the kind, a selector, two coordinates and two
// bytes of modifiers and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace an = corvanthel_ui::analysis_ui;

constexpr std::size_t kMaxSteps = 64;

constexpr std::string_view kMenuIds[] = {
    "window.panel.notes",
    "window.panel.measurementLog",
    "image.analysis.rulerTool",
    "image.analysis.countTool",
    "image.analysis.recordMeasurements",
    "image.analysis.selectDataPoints",
    "image.analysis.setMeasurementScale",
    "image.analysis.placeScaleMarker",
    "measurementLog.export",
    "file.import.notes",
};

constexpr corvanthel_ui::Tool kTools[] = {corvanthel_ui::Tool::Ruler, corvanthel_ui::Tool::Count,
                                          corvanthel_ui::Tool::Note};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 6 * kMaxSteps) return 0;
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  (void)session.add_document(
      corvanthel_doc::Document::with_background(
          "Fuzz", 32, 24, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  corvanthel_ui::Services services;
  services.save_panel = [](std::string_view) { return std::optional<std::string>("/x.csv"); };
  services.write_file = [](std::string_view, const std::vector<std::uint8_t>&)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> { return {}; };
  corvanthel_uikit::NullBackend backend({320.0f, 240.0f});
  corvanthel_ui::CorvanthelApp app(std::move(session), std::move(services));
  app.attach(backend.ctx());
  std::size_t commands = 0;
  app.command_hook = [&commands](std::string_view, const json::Value&) { ++commands; };
  const auto run = [&](corvanthel_uikit::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  backend.frame(run);
  const auto snapshot = [&] {
    const auto* state = app.engine.active_doc();
    return state != nullptr ? state->doc : nullptr;
  };

  for (std::size_t at = 0; at + 6 <= size; at += 6) {
    const std::uint8_t kind = data[at] % 6;
    const std::uint8_t pick = data[at + 1];
    const double x = double(std::int8_t(data[at + 2])) * 0.5;
    const double y = double(std::int8_t(data[at + 3])) * 0.5;
    const std::uint8_t mods = data[at + 4];
    const std::uint8_t value = data[at + 5];
    const auto before = snapshot();
    const std::size_t ran_before = commands;
    std::size_t allowed = 1;
    switch (kind) {
      case 0: {
        app.ui_state.tool = kTools[pick % 3];
        const corvanthel_ui::canvas::Phase phase{std::uint32_t(value % 3)};
        const corvanthel_ui::canvas::Mods m{.alt = (mods & 1) != 0, .shift = (mods & 2) != 0};
        (void)an::pointer(corvanthel_ui::EditContext(app), {phase, 1.0f, x, y}, m);
        break;
      }
      case 1: {
        const std::string_view id = kMenuIds[pick % std::size(kMenuIds)];
        json::Value params = json::Object{};
        if ((mods & 1) != 0) params = json::Object{{"show", (mods & 2) != 0}};
        (void)corvanthel_ui::menus::invoke(app, backend.ctx(), id, params);
        break;
      }
      case 2:
        allowed = 3;
        backend.click({float(pick) * 1.25f, float(value)}, run);
        break;
      case 3:
        allowed = 3;
        backend.text(std::string(1, char('a' + value % 26)));
        backend.frame(run);
        break;
      case 4: {
        auto& a = app.ui_state.analysis;
        a.use_scale = (mods & 1) != 0;
        a.selected_note = (mods & 2) != 0 ? std::optional<std::uint64_t>(value) : std::nullopt;
        if ((mods & 4) != 0) a.log_selection = {value, pick};
        app.ui_state.view_options.extras = (mods & 8) != 0;
        app.engine.prefs.workspace_locked = (mods & 16) != 0;
        allowed = 3;
        backend.frame(run);
        break;
      }
      default:
        allowed = 3;
        backend.drag({float(pick), float(value)}, {float(x) + 160.0f, float(y) + 120.0f}, run, 2);
        break;
    }
    const std::size_t ran = commands - ran_before;
    // The frames of clicks and drags run the panels, each of which may act once.
    if (kind >= 2 && ran > allowed * 3) std::abort();
    if (kind < 2 && ran > allowed) std::abort();
    if (ran == 0 && snapshot() != before) std::abort();
  }
  return 0;
}
