// The monitor on a virtual X server of the test's own (Xvfb, which has no pen): it starts on a
// window, reads the server's pointer (moved by xdotool through the server's test device) as a
// mouse, and reports a server whose XInput 2 cannot send events as unsupported.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel_tablet/tablet.hpp"

// Last: the X11 headers define names such as `None` as macros.
#include <X11/Xlib.h>

extern char** environ;

namespace corvanthel_tablet {
namespace {

pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args, nullptr);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// An Xvfb server that picks a free display itself (-displayfd) and ends with the fixture.
class Server {
 public:
  explicit Server(const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          "320x240x24",
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Its notes on the displays it found taken are no test's business.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_ = spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Server() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // The display's name; none when Xvfb could not start.
  [[nodiscard]] const std::optional<std::string>& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> display_;
};

// A mapped window of the test's own on the server.
struct TestWindow {
  Display* display = nullptr;
  Window window = 0;
  explicit TestWindow(const std::string& name) {
    display = XOpenDisplay(name.c_str());
    if (!display) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~TestWindow() {
    if (display) XCloseDisplay(display);
  }
};

TEST(TabletX11, ServerWithoutPenGivesNoSamples) {
  Server server({});
  if (!server.display()) GTEST_SKIP() << "Xvfb could not start";
  TestWindow w(*server.display());
  ASSERT_NE(w.display, nullptr);
  std::vector<std::optional<Sample>> delivered;
  auto monitor = Monitor::install([&](std::optional<Sample> s) { delivered.push_back(s); },
                                  X11Window{*server.display(), w.window});
  ASSERT_TRUE(monitor) << to_string(monitor.error());
  monitor->pump();
  EXPECT_TRUE(delivered.empty());

  // The server's test pointer moving over the window is a mouse: it clears the feed.
  setenv("DISPLAY", server.display()->c_str(), 1);
  for (int x : {20, 60, 100}) {
    if (!run({"xdotool", "mousemove", "--window", std::to_string(w.window), std::to_string(x),
              "50"}))
      GTEST_SKIP() << "xdotool could not move the pointer";
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (delivered.size() < 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    monitor->pump();
  }
  ASSERT_GE(delivered.size(), 3u) << "the pointer's moves did not reach the monitor";
  for (const auto& s : delivered) EXPECT_FALSE(s.has_value());
}

TEST(TabletX11, UnsupportedWithoutTheServersEventExtension) {
  // Without the Generic Event Extension no XInput 2 event reaches a client.
  Server server({"-extension", "Generic Event Extension"});
  if (!server.display()) GTEST_SKIP() << "Xvfb could not start";
  TestWindow w(*server.display());
  ASSERT_NE(w.display, nullptr);
  auto monitor =
      Monitor::install([](std::optional<Sample>) {}, X11Window{*server.display(), w.window});
  ASSERT_FALSE(monitor);
  EXPECT_EQ(to_string(monitor.error()),
            "tablet input unsupported: the X display has no Generic Event Extension for XInput 2");
}

TEST(TabletX11, FailsWithoutTheDisplay) {
  auto monitor = Monitor::install([](std::optional<Sample>) {}, X11Window{":987654", 1});
  ASSERT_FALSE(monitor);
  EXPECT_EQ(to_string(monitor.error()),
            "tablet input failed: cannot open the X display \":987654\"");
}

}  // namespace
}  // namespace corvanthel_tablet
