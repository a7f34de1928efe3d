#include "corvanthel/desktop_instance.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace corvanthel::desktop_instance {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A private runtime folder of the test's own.
struct Runtime {
  fs::path dir;
  Runtime() {
    static int counter = 0;
    dir = fs::temp_directory_path() /
          ("corvanthel-instance-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Runtime() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  [[nodiscard]] fs::path socket() const { return dir / "corvanthel-_5.socket"; }
};

// Waits up to two seconds for `drain` to give something.
std::vector<std::vector<std::string>> drained(
    const std::function<std::vector<std::vector<std::string>>()>& drain) {
  for (int i = 0; i < 200; ++i) {
    auto got = drain();
    if (!got.empty()) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(DesktopInstance, SocketPathPerRuntimeFolderAndDisplay) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"DISPLAY", ":0"}}, "/run/user/7/corvanthel-_0.socket"},
      // The screen number names no other display.
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"DISPLAY", ":0.1"}},
       "/run/user/7/corvanthel-_0.socket"},
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"DISPLAY", "host.lan:12.0"}},
       "/run/user/7/corvanthel-host.lan_12.socket"},
      {{{"XDG_RUNTIME_DIR", "/r"}, {"DISPLAY", "a/b:1/x"}}, "/r/corvanthel-a_b_1_x.socket"},
      {{{"XDG_RUNTIME_DIR", "/r"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       "/r/corvanthel-wayland-0.socket"},
      {{{"XDG_RUNTIME_DIR", "/r"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", "w"}},
       "/r/corvanthel-w.socket"},
      {{{"XDG_RUNTIME_DIR", "/r"}}, std::nullopt},
      {{{"XDG_RUNTIME_DIR", "run/user/7"}, {"DISPLAY", ":0"}}, std::nullopt},
      {{{"XDG_RUNTIME_DIR", ""}, {"DISPLAY", ":0"}}, std::nullopt},
      {{{"DISPLAY", ":0"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = socket_path(env_of(c.env));
    EXPECT_EQ(got ? std::optional(got->string()) : std::nullopt, c.path)
        << (c.env.contains("DISPLAY") ? c.env.at("DISPLAY") : "");
  }
}

TEST(DesktopInstance, MessagesCarryAbsolutePathsWithinBounds) {
  const auto message = encode({"a.png", "/abs/b.psd", "../up/c d.jpg", "sub/./e.tif"}, "/home/u/w");
  ASSERT_TRUE(message) << message.error();
  const auto paths = decode(*message);
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(*paths, (std::vector<std::string>{"/home/u/w/a.png", "/abs/b.psd", "/home/u/up/c d.jpg",
                                              "/home/u/w/sub/e.tif"}));
  // No files: the running instance is only brought forward.
  EXPECT_EQ(decode(*encode({}, "/w")).value(), std::vector<std::string>{});

  EXPECT_FALSE(encode(std::vector<std::string>(kMaxPaths + 1, "/x"), "/w"));
  EXPECT_FALSE(encode({"/" + std::string(kMaxPath, 'a')}, "/w"));
  EXPECT_FALSE(encode(std::vector<std::string>(300, "/" + std::string(4000, 'b')), "/w"));

  const std::string header = "corvanthel-open 1\n";
  struct Refused {
    std::string message;
    std::string reason;
  };
  const Refused refused[] = {
      {"", "not an open request"},
      {"corvanthel-open 2\n/a", "not an open request"},
      {header + "relative.png" + std::string(1, '\0'), "a path that is not absolute: relative.png"},
      {header + std::string(1, '\0'), "a path that is not absolute: "},
      {header + "/no/end", "a path without its end"},
      {header + "/" + std::string(kMaxPath, 'a') + std::string(1, '\0'), "a path of 4097 bytes"},
      {header + std::string(kMaxMessage, '/'), "a message of more than 1048576 bytes"},
  };
  for (const Refused& r : refused) {
    const auto got = decode(r.message);
    ASSERT_FALSE(got) << r.reason;
    EXPECT_EQ(got.error(), r.reason);
  }
  std::string many = header;
  for (std::size_t i = 0; i <= kMaxPaths; ++i) many += std::string("/p") + '\0';
  EXPECT_EQ(decode(many).error(), "more than 4096 files");
}

TEST(DesktopInstance, LaterStartsHandTheirFilesToTheListener) {
  Runtime rt;
  auto listener = Listener::listen(rt.socket());
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_EQ(fs::status(rt.socket()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Lists that arrive before the interface connects wait in the queue.
  ASSERT_TRUE(forward(rt.socket(), *encode({"/early.png"}, "/")));
  std::atomic<int> woken = 0;
  auto drain = listener->connect([&] { ++woken; });
  EXPECT_EQ(drained(drain), (std::vector<std::vector<std::string>>{{"/early.png"}}));
  EXPECT_EQ(woken, 0);
  ASSERT_TRUE(forward(rt.socket(), *encode({"/a.png", "/b.png"}, "/")));
  EXPECT_EQ(drained(drain), (std::vector<std::vector<std::string>>{{"/a.png", "/b.png"}}));
  EXPECT_EQ(woken, 1);
  // A message the listener refuses is not taken, and the listener goes on.
  EXPECT_FALSE(forward(rt.socket(), "corvanthel-open 1\nrelative"));
  EXPECT_FALSE(forward(rt.socket(), std::string(kMaxMessage + 10, 'x')));
  ASSERT_TRUE(forward(rt.socket(), *encode({"/c.png"}, "/")));
  EXPECT_EQ(drained(drain), (std::vector<std::vector<std::string>>{{"/c.png"}}));

  // A second listener at the same socket is refused while the first one listens.
  EXPECT_FALSE(Listener::listen(rt.socket()));
  // The socket goes with its listener; nothing then takes the files.
  listener = std::unexpected(std::string());
  EXPECT_FALSE(fs::exists(rt.socket()));
  EXPECT_FALSE(forward(rt.socket(), *encode({"/d.png"}, "/")));
}

TEST(DesktopInstance, PeersOfAnotherUserAreNotHeard) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  Runtime rt;
  auto listener = Listener::listen(rt.socket());
  ASSERT_TRUE(listener) << listener.error();
  auto drain = listener->connect([] {});
  // The folder and the socket let anyone connect: only the peer's user keeps the files out.
  fs::permissions(rt.dir, fs::perms::all, fs::perm_options::replace);
  fs::permissions(rt.socket(), fs::perms::all, fs::perm_options::replace);
  const std::string message = *encode({"/from/another/user.png"}, "/");
  // As "nobody", the message goes out by hand (a later start itself sends nothing to a socket
  // of another user): exit status 0 when the listener ends the connection without an answer.
  const auto send_as_nobody = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strcpy(a.sun_path, rt.socket().c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(4);
      // The listener may hang up before the whole message is out: that too is not being heard.
      if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(message.size()))
        ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 5);
      ::shutdown(fd, SHUT_WR);
      char reply = 0;
      ::_exit(::recv(fd, &reply, 1, 0) == 1 ? 1 : 0);
    }
    int status = -1;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(send_as_nobody(), 0);
  EXPECT_TRUE(drain().empty());
  // Nor does a later start of that user hand its files to this user's socket.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(forward(rt.socket(), message) ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(drain().empty());
  // The same message from this user is taken.
  ASSERT_TRUE(forward(rt.socket(), message));
  EXPECT_EQ(drained(drain), (std::vector<std::vector<std::string>>{{"/from/another/user.png"}}));
}

TEST(DesktopInstance, ListenReplacesALeftSocketAndRefusesASharedFolder) {
  Runtime rt;
  {
    // A socket file that no one listens at, as a start that was killed leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, rt.socket().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(rt.socket()));
  EXPECT_TRUE(Listener::listen(rt.socket()));

  fs::permissions(rt.dir, fs::perms::group_write, fs::perm_options::add);
  const auto shared = Listener::listen(rt.socket());
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error(), rt.dir.string() + " is not a folder of this user's alone");
}

// Two starts at once, with or without the socket a killed start left: one listens and the other
// hands its files to it, never two listeners of which one has lost its socket file.
TEST(DesktopInstance, StartsAtOnceMakeOneListener) {
  for (int round = 0; round < 200; ++round) {
    Runtime rt;
    if (round % 2 == 0) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strcpy(a.sun_path, rt.socket().c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(fd);
    }
    const auto env = env_of({{"XDG_RUNTIME_DIR", rt.dir.string()}, {"DISPLAY", ":5"}});
    std::atomic<int> waiting{2};
    Registration got[2];
    auto start = [&](int k) {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {}
      got[k] = register_(env, {k == 0 ? "/a.png" : "/b.png"}, true);
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    const int listeners = (got[0].listener ? 1 : 0) + (got[1].listener ? 1 : 0);
    ASSERT_EQ(listeners, 1) << "round " << round;
    const int k = got[0].listener ? 0 : 1;
    EXPECT_TRUE(got[1 - k].handed_over) << "round " << round;
    auto drain = got[k].listener->connect([] {});
    EXPECT_EQ(drained(drain),
              (std::vector<std::vector<std::string>>{{k == 0 ? "/b.png" : "/a.png"}}))
        << "round " << round;
  }
}

TEST(DesktopInstance, RegistrationHandsOverOrListens) {
  Runtime rt;
  const auto env = env_of({{"XDG_RUNTIME_DIR", rt.dir.string()}, {"DISPLAY", ":5"}});
  auto first = register_(env, {"/one.png"}, true);
  EXPECT_FALSE(first.handed_over);
  ASSERT_TRUE(first.listener);
  auto drain = first.listener->connect([] {});
  auto second = register_(env, {"/two.png"}, true);
  EXPECT_TRUE(second.handed_over);
  EXPECT_FALSE(second.listener);
  EXPECT_EQ(drained(drain), (std::vector<std::vector<std::string>>{{"/two.png"}}));
  // Automation keeps an instance of its own, without the socket the first one holds.
  auto automated = register_(env, {"/three.png"}, false);
  EXPECT_FALSE(automated.handed_over);
  EXPECT_FALSE(automated.listener);
  EXPECT_TRUE(drain().empty());
  // Without a display there is no instance to share.
  auto alone = register_(env_of({{"XDG_RUNTIME_DIR", rt.dir.string()}}), {"/x.png"}, true);
  EXPECT_FALSE(alone.handed_over || alone.listener);
}

}  // namespace
}  // namespace corvanthel::desktop_instance
