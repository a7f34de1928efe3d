// Reading the screens and their ICC profiles: a helper process lists them, one line per screen,
// on a worker thread, so that a slow or hanging helper never delays the window. On this window
// system the helper reads the X server's screen size and the "_ICC_PROFILE" property of its root
// window, which colour managers set to the display's profile.
//
// Threads: `detect_async` starts a detached worker (and two pipe readers per run); the answer
// arrives on the returned channel.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_base/channel.hpp"

namespace corvanthel::monitor_profile {

struct Screen {
  std::uint32_t number = 0;
  std::string name;
  std::array<double, 4> frame{};  // x, y, width, height in points, y downwards
  std::shared_ptr<const std::vector<std::uint8_t>> profile;
  std::optional<std::string> profile_name;
};

// The screens in the system's order, or an error text.
using Reading = std::variant<std::vector<Screen>, std::string>;

// The screens of a helper's output: tab-separated lines of screen number, x, y (upwards from
// the bottom of the first screen), width, height, base64 ICC profile, colour-space name and
// screen name.
[[nodiscard]] Reading parse(std::string_view output);

// The ICC profile in a base64 field; none unless it decodes to at least a header with "acsp".
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_profile(std::string_view base64);

// Runs a helper with a time limit: its output, or the error text of the run.
struct HelperRun {
  std::string out;
};
[[nodiscard]] std::expected<HelperRun, std::string> run_helper(const std::string& program,
                                                               const std::vector<std::string>& args,
                                                               std::chrono::milliseconds limit);

// The helper of this system and its arguments.
[[nodiscard]] std::pair<std::string, std::vector<std::string>> helper_command();

// Starts one reading on a detached worker; exactly one Reading arrives.
[[nodiscard]] corvanthel_base::Receiver<Reading> detect_async();

}  // namespace corvanthel::monitor_profile
