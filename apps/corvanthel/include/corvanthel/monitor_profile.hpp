// Reading the screens and their ICC profiles: a helper process lists them, one line per screen,
// on a worker thread, so that a slow or hanging helper never delays the window. On this window
// system the helper lists the connected outputs that xrandr reports and takes for each the
// profile that colord assigns to it (through `colormgr`), else the "_ICC_PROFILE" property of
// the root window that colour managers set for that screen; without xrandr it reads the X
// screen's size and its "_ICC_PROFILE".
//
// Threads: `detect_async` starts a worker (and two pipe readers per run); the answer arrives on
// the returned channel. The worker ends on its own; dropping its `Worker` stops the helper early
// and joins it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/channel.hpp"
#include "corvanthel_engine/displays.hpp"

namespace corvanthel::monitor_profile {

// One screen: its number as the id, its name, its frame in points (x, y, width, height, y
// downwards), its ICC profile and that profile's colour-space name as the system gives them.
using Screen = corvanthel_engine::display_color::Display;

// The screens in the system's order, or an error text.
using Reading = corvanthel_engine::DisplayReading;

// The screens of a helper's output: tab-separated lines of screen number, x, y (upwards from
// the bottom of the first screen), width, height, base64 ICC profile, colour-space name and
// screen name.
[[nodiscard]] Reading parse(std::string_view output);

// The ICC profile in a base64 field; none unless it decodes to at least a header with "acsp".
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_profile(std::string_view base64);

// Runs a helper with a time limit: its output, or the error text of the run. The helper and
// the tools it starts are stopped together at the limit, or as soon as `stop` turns true.
struct HelperRun {
  std::string out;
};
[[nodiscard]] corvanthel_base::Expected<HelperRun, std::string> run_helper(
    const std::string& program, const std::vector<std::string>& args,
    std::chrono::milliseconds limit, const std::atomic<bool>* stop = nullptr);

// The helper of this system and its arguments.
[[nodiscard]] std::pair<std::string, std::vector<std::string>> helper_command();

// The worker thread of one reading. Dropping it (or `stop`) stops a helper still running and
// joins the thread.
class Worker {
 public:
  Worker() = default;
  Worker(std::thread thread, std::shared_ptr<std::atomic<bool>> stop);
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&&) = delete;
  ~Worker();
  void stop();

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

struct Detection {
  corvanthel_base::Receiver<Reading> answer;  // exactly one Reading arrives
  Worker worker;
};

// Starts one reading on a worker thread.
[[nodiscard]] Detection detect_async();

}  // namespace corvanthel::monitor_profile
