// The start-up sequence of the executable: panic hook, command line, control authentication and
// automation workspace, data directory, GPU start-up protocol, the window and its frame loop,
// and after the window the end of the GPU guard or the relaunch in safe GPU mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "corvanthel/launch.hpp"
#include "corvanthel_automation/workspace.hpp"

namespace corvanthel {

// What the control server needs: present only when a port is configured and both the token and
// the workspace could be set up.
struct ControlConfig {
  std::string token;  // 64 lower-case hexadecimal digits
  std::uint16_t port = 0;
  corvanthel_automation::AuthorizedWorkspace workspace;
};

// The control set-up ended the start: the message to print (status 0, no window).
struct ControlSetupFailed {
  std::string message;
};

// Step 3 of start-up: the token (reported on standard error as it is obtained, never the token
// itself unless it was generated for this run) and the workspace. None without a control port.
[[nodiscard]] std::variant<std::monostate, ControlConfig, ControlSetupFailed> control_setup(
    const LaunchOptions& options);

// Installs the crash guard: an uncaught exception or a broken invariant is reported as
// "Ondrel internal error: {}" before the previous handler runs.
void install_crash_guard();

// The whole start-up; returns the process's exit status.
[[nodiscard]] int run_main(int argc, char** argv);

}  // namespace corvanthel
