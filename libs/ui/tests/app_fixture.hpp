// What the application tests share: an application object over a fresh engine session, driven
// frame by frame on the null backend, with a control channel whose replies the test reads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/presets.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace corvanthel_base::json {
// Failure messages show values as JSON text.
inline void PrintTo(const Value& v, std::ostream* os) { *os << write_compact(v); }
}  // namespace corvanthel_base::json

namespace app_fixture {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_ui::ControlRequest;
using corvanthel_ui::CorvanthelApp;

inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("bad test JSON");
  return *v;
}

// A services record with a stand-in PNG encoder that returns the RGBA bytes unchanged, and a
// write authority that records what it was asked to write.
struct Written {
  std::vector<std::pair<std::string, std::size_t>> files;
};

inline corvanthel_ui::Services test_services(std::shared_ptr<Written> written) {
  corvanthel_ui::Services s;
  s.png_encoder = [](std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>& rgba)
      -> corvanthel_base::Expected<std::vector<std::uint8_t>, corvanthel_ui::UiError> {
    return rgba;
  };
  s.write_authority = [written](std::string_view path, const std::vector<std::uint8_t>& bytes)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    if (path.starts_with("/forbidden"))
      return std::unexpected(corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::Refused,
                                                    "path outside the workspace"});
    written->files.emplace_back(std::string(path), bytes.size());
    return {};
  };
  return s;
}

inline corvanthel_engine::Session english_session() {
  corvanthel_engine::Session s;
  s.prefs.interface.language = "en";
  return s;
}

// A reply channel of one request.
struct Pending {
  corvanthel_base::Receiver<json::Value> rx;
  // The reply when one has been sent.
  std::optional<json::Value> take() {
    auto r = rx.try_recv();
    return r ? std::optional<json::Value>(std::move(*r)) : std::nullopt;
  }
};

// Deletes the built-in brush presets every session starts with, for tests of presets of their
// own.
inline void without_builtin_brushes(CorvanthelApp& app) {
  for (const auto& preset : corvanthel_paint::presets::builtin())
    ASSERT_TRUE(app.run("brush.presets.delete", corvanthel_base::json::Object{{"name", preset.name}}));
}

struct Harness {
  std::shared_ptr<Written> written;
  uik::NullBackend backend;
  CorvanthelApp app;
  std::vector<ControlRequest> queued;

  Harness(corvanthel_ui::Services services, std::shared_ptr<Written> files)
      : written(std::move(files)), app(english_session(), std::move(services)) {
    app.attach(backend.ctx());
  }
  explicit Harness(corvanthel_ui::Services services)
      : Harness(std::move(services), std::make_shared<Written>()) {}
  explicit Harness(std::shared_ptr<Written> files) : Harness(test_services(files), files) {}
  Harness() : Harness(std::make_shared<Written>()) {}
  // A window of another size than the backend's 800 x 600 points.
  explicit Harness(uik::Vec2 screen) : Harness(screen, std::make_shared<Written>()) {}
  Harness(uik::Vec2 screen, std::shared_ptr<Written> files)
      : Harness(screen, english_session(), test_services(files), files) {}
  // A session and services of the test's own (a restart, a preferences writer) in a window of
  // another size.
  Harness(uik::Vec2 screen, corvanthel_engine::Session session, corvanthel_ui::Services services,
          std::shared_ptr<Written> files = std::make_shared<Written>())
      : written(std::move(files)), backend(screen), app(std::move(session), std::move(services)) {
    app.attach(backend.ctx());
  }

  // Queues a request for the next frame's control step.
  Pending send(std::string method, json::Value params = json::Value()) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    queued.push_back(ControlRequest{std::move(method), std::move(params), tx});
    return Pending{std::move(rx)};
  }
  // Runs one frame; the queued requests arrive through the control channel as a server's would.
  void frame() {
    if (!queued.empty()) {
      auto [tx, rx] = corvanthel_base::channel<ControlRequest>();
      for (auto& r : queued) (void)tx.send(std::move(r));
      queued.clear();
      app.control_rx = std::move(rx);
    }
    backend.frame([this](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
  // Sends one request, runs frames until it is answered (at most `frames`), gives the reply.
  json::Value call(std::string method, json::Value params = json::Value(), int frames = 8) {
    Pending p = send(std::move(method), std::move(params));
    for (int i = 0; i < frames; ++i) {
      frame();
      if (auto r = p.take()) return *r;
    }
    ADD_FAILURE() << "no reply";
    return json::Value();
  }
  // Adds an RGB document of the given size and makes the views follow.
  std::size_t add_document(std::string name, std::uint32_t w = 64, std::uint32_t h = 48) {
    const std::size_t at = app.engine.add_document(
        corvanthel_doc::Document::with_background(
            std::move(name), w, h, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
            corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
        std::nullopt);
    app.sync_views();
    return at;
  }
};

// Turns the window's chrome bands off (toolbar, options bar, the dock's groups), for tests of
// the canvas's own geometry; the dock's icon rail stays at the right edge, `kRailWidth` wide.
inline void without_chrome(CorvanthelApp& app) {
  auto& p = app.ui_state.panels;
  p.toolbar = false;
  p.options_bar = false;
  p.status_bar = false;
  p.layers = p.history = p.properties = p.color = p.navigator = p.character = false;
}

inline json::Value ok(json::Value v) {
  return json::Object{{"ok", true}, {"result", std::move(v)}};
}
inline json::Value error(std::string_view text) {
  return json::Object{{"ok", false}, {"error", text}};
}

}  // namespace app_fixture
