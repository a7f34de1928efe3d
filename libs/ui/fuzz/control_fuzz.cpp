// Sends the control requests built from the input, all in one frame, to an application object on
// the null backend with one small document open and background jobs on, then runs frames until
// every request is answered: each request gets exactly one reply and nothing crashes.
//
// The input is up to eight requests, one a line. A line that begins with one of the letters "A"
// to "X" asks for the method of that place in the table, with the rest of the line as the params
// in JSON text (null when it does not parse); any other line is the method text itself, and the
// next line its params.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;

// Every method of the bridge's table, and names the table does not hold.
constexpr std::string_view kMethods[] = {
    "engine.execute",  "ui.menu.invoke", "engine.commands",  "jobs.list",
    "jobs.cancel",     "app.open",       "app.save",         "app.quit",
    "ui.dialog.open",  "ui.dialog.set",  "ui.dialog.cancel", "ui.dialog.confirm",
    "ui.window.close", "ui.inspect",     "ui.screenshot",    "ui.set",
    "ui.key",          "ui.type",        "ui.move",          "ui.click",
    "ui.focus",        "ui.menu.list",   "ui.window.open",   "ui.Inspect",
};
constexpr std::size_t kMaxRequests = 8;

// The next line of `text`, which loses it.
std::string_view take_line(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

json::Value params_of(std::string_view text) {
  if (json::nesting_depth(text) >= 64) return json::Value();
  auto parsed = json::parse(text);
  return parsed ? std::move(*parsed) : json::Value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, json::Value>> requests;
  while (!input.empty() && requests.size() < kMaxRequests) {
    std::string_view line = take_line(input);
    if (line.empty()) continue;
    const auto pick = static_cast<std::size_t>(static_cast<std::uint8_t>(line.front()) - 'A');
    if (line.front() >= 'A' && pick < std::size(kMethods)) {
      requests.emplace_back(std::string(kMethods[pick]), params_of(line.substr(1)));
    } else {
      requests.emplace_back(std::string(line), params_of(take_line(input)));
    }
  }

  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  session.add_document(
      corvanthel_doc::Document::with_background(
          "Fuzz", 24, 16, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  corvanthel_ui::Services services;
  services.png_encoder = [](std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>& rgba)
      -> corvanthel_base::Expected<std::vector<std::uint8_t>, corvanthel_ui::UiError> {
    return rgba;
  };
  corvanthel_uikit::NullBackend backend({64.0f, 48.0f});
  corvanthel_ui::CorvanthelApp app(std::move(session), std::move(services));
  app.background_jobs = true;
  app.attach(backend.ctx());
  const auto run = [&](corvanthel_uikit::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  backend.frame(run);

  // Every request is waiting before the frame that takes them.
  auto [tx, rx] = corvanthel_base::channel<corvanthel_ui::ControlRequest>();
  std::vector<corvanthel_base::Receiver<json::Value>> replies;
  for (auto& [method, params] : requests) {
    auto [reply_tx, reply_rx] = corvanthel_base::channel<json::Value>();
    (void)tx.send(corvanthel_ui::ControlRequest{method, std::move(params), reply_tx});
    replies.push_back(std::move(reply_rx));
  }
  app.control_rx = std::move(rx);

  std::vector<int> counts(replies.size(), 0);
  const auto collect = [&] {
    bool all = true;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      while (replies[i].try_recv()) ++counts[i];
      all = all && counts[i] > 0;
    }
    return all;
  };
  const auto start = std::chrono::steady_clock::now();
  do {
    backend.frame(run);
  } while (!collect() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
  for (int frame = 0; frame < 3; ++frame) {
    backend.frame(run);
    (void)collect();
  }
  app.engine.cancel_all_jobs();
  for (int count : counts)
    if (count != 1) std::abort();
  return 0;
}
