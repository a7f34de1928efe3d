// One running instance per user and display. A start that finds the instance of its display
// listening hands it the files of its command line and ends; the first start listens on a
// socket in the user's runtime directory and queues what later starts send, from before its
// window exists until the interface drains the queue each frame.
//
// The socket accepts only peers of the same user (SO_PEERCRED), messages of bounded size and
// absolute paths: a later start makes its paths absolute against its own working directory
// before it sends them.
//
// Threads: the listener accepts and reads on a thread of its own; the queue behind a lock is
// drained on the UI thread, and the waker is called on the listener's thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel::desktop_instance {

// The bounds of one message: its whole size, the number of paths and the bytes of one path.
inline constexpr std::size_t kMaxMessage = 1u << 20;
inline constexpr std::size_t kMaxPaths = 4096;
inline constexpr std::size_t kMaxPath = 4096;

// Reads an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The socket of this user's instance on this display: "corvanthel-<display>.socket" in
// XDG_RUNTIME_DIR, the display being DISPLAY without its screen number (else WAYLAND_DISPLAY),
// other characters than letters, digits, "-" and "." written as "_". None without an absolute
// runtime directory or without a display.
[[nodiscard]] std::optional<std::filesystem::path> socket_path(const EnvLookup& env);

// The message that hands `paths` over, each made absolute against `cwd`; the failure's text
// when the paths exceed the bounds.
[[nodiscard]] corvanthel_base::Expected<std::string, std::string> encode(
    const std::vector<std::string>& paths, const std::filesystem::path& cwd);
// The paths of a received message, or why it is refused.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::string>, std::string> decode(
    std::string_view message);

// Hands `message` to the instance listening at `socket`: true when one of this user took it.
[[nodiscard]] bool forward(const std::filesystem::path& socket, std::string_view message);

// The listening first instance: its socket and the queue of the path lists received.
class Listener {
 public:
  // Listens at `socket`, replacing a socket file nobody listens at; the failure's text when
  // the runtime directory is not this user's alone, or another instance listens there.
  [[nodiscard]] static corvanthel_base::Expected<Listener, std::string> listen(
      const std::filesystem::path& socket);
  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();

  // Sets the function called after each list that arrives (replacing any earlier one) and gives
  // the drain: every list received so far, in arrival order, taken out of the queue.
  [[nodiscard]] std::function<std::vector<std::vector<std::string>>()> connect(
      std::function<void()> waker);

  struct State;

 private:
  explicit Listener(std::shared_ptr<State> state);
  // Shared with the drain, which may outlive the listener (and then finds no more lists).
  std::shared_ptr<State> state_;
};

// Step 4 of start-up on this system: when `forward_files` holds and another instance of this
// user and display listens, hands it `files` (made absolute against the working directory) and
// gives none: the start ends there. Otherwise listens, giving the listener, or a listener-less
// result when there is no runtime directory or display or the socket cannot be taken.
struct Registration {
  bool handed_over = false;
  std::optional<Listener> listener;
};
[[nodiscard]] Registration register_(const EnvLookup& env, const std::vector<std::string>& files,
                                     bool forward_files);

}  // namespace corvanthel::desktop_instance
