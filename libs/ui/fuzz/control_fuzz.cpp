// Sends one control request built from the input to an application object on the null backend
// and runs frames until it is answered: every request gets exactly one reply and nothing crashes.
// The first byte picks a method from the table (or, past its end, the first line is the method
// text itself); the rest is the params as JSON text (null when it does not parse).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;

constexpr std::string_view kMethods[] = {
    "engine.execute",  "ui.menu.invoke", "engine.commands", "jobs.list",        "jobs.cancel",
    "app.quit",        "ui.dialog.open", "ui.dialog.set",   "ui.dialog.cancel", "ui.dialog.confirm",
    "ui.window.close", "ui.inspect",     "ui.screenshot",   "ui.set",           "ui.key",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string method;
  if (data[0] < std::size(kMethods)) {
    method = kMethods[data[0]];
  } else {
    const auto line = text.find('\n');
    method = std::string(text.substr(0, line));
    text = line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
  }
  json::Value params;
  if (json::nesting_depth(text) < 64) {
    if (auto parsed = json::parse(text)) params = std::move(*parsed);
  }

  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  corvanthel_ui::Services services;
  services.png_encoder = [](std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>& rgba)
      -> std::expected<std::vector<std::uint8_t>, std::string> { return rgba; };
  corvanthel_uikit::NullBackend backend({64.0f, 48.0f});
  corvanthel_ui::CorvanthelApp app(std::move(session), std::move(services));
  app.attach(backend.ctx());
  const auto run = [&](corvanthel_uikit::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  backend.frame(run);

  auto [tx, rx] = corvanthel_ui::control_channel();
  auto [reply_tx, reply_rx] = corvanthel_base::channel<json::Value>();
  app.control_rx = std::move(rx);
  std::thread sender([&, tx = std::move(tx)] {
    (void)tx.send(corvanthel_ui::ControlRequest{method, params, reply_tx});
  });
  int replies = 0;
  const auto start = std::chrono::steady_clock::now();
  while (replies == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    backend.frame(run);
    while (reply_rx.try_recv()) ++replies;
  }
  for (int frame = 0; frame < 3; ++frame) {
    backend.frame(run);
    while (reply_rx.try_recv()) ++replies;
  }
  sender.join();
  app.engine.cancel_all_jobs();
  if (replies != 1) std::abort();
  return 0;
}
