// Starting child processes: the argument vector, the environment and the standard streams that
// posix_spawn takes, built in one place for the panels, the display reader and the relaunch.
//
// Threads: any thread may start a child; the result belongs to the caller.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel::spawn {

// What a child's standard stream is connected to: /dev/null, the same stream as this process,
// or a descriptor of this process (duplicated onto the stream).
inline constexpr int kNull = -1;
inline constexpr int kInherit = -2;

struct Command {
  std::string program{};
  // The child's argv[0]; the program when none.
  std::optional<std::string> arg0{};
  std::vector<std::string> args{};  // after argv[0]
  // "NAME=value" entries; this process's environment when none.
  std::optional<std::vector<std::string>> env{};
  // Looks the program up on PATH when it has no slash.
  bool search_path = false;
  // Starts the child in a process group of its own, so that it and everything it starts can be
  // stopped together (`kill(-pid, ...)`).
  bool own_group = false;
  std::array<int, 3> stdio = {kNull, kInherit, kInherit};
};

// Starts the child: its process id, or the system error number.
[[nodiscard]] corvanthel_base::Expected<pid_t, int> start(const Command& command);

// Waits for the child to end (retrying interrupted waits): its wait status, or the system error
// number.
[[nodiscard]] corvanthel_base::Expected<int, int> wait(pid_t pid);

// The exit status a shell would show for a wait status: the exit code, or 128 plus the signal.
[[nodiscard]] int exit_code(int wait_status);

}  // namespace corvanthel::spawn
