// The session inspection through the control server while the application's interface thread is
// held: the application is served as the window serves it (frames on an interface thread of
// their own, the requests from real connections of the control server), and a stand-in long
// command holds that thread until the test lets it go.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "corvanthel/application.hpp"
#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel::served_inspection {
namespace {

namespace json = corvanthel_base::json;
namespace control_server = corvanthel_automation::control_server;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// How long an inspection may take while the interface is held. The hold can last ten seconds, so a
// reply that had to wait for it would miss the limit clearly. The limit is wider under the address
// sanitizer, which slows the program. The checks are nested because a preprocessor without
// __has_feature can't parse its call, not even behind a defined() test on the same line.
constexpr auto kAnsweredWithin = 3s;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr auto kAnsweredWithin = 3s;
#else
constexpr auto kAnsweredWithin = 1s;
#endif
#else
constexpr auto kAnsweredWithin = 1s;
#endif

const std::string kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// One authenticated connection; each request waits at most a minute for its reply line.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // When the minute is over recv fails, and line() then gives nothing instead of blocking the
    // test for good.
    timeval tv{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The fatal ASSERT macros can't be used in a constructor, so a failed connection is recorded
    // and the following calls fail in turn.
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Authentication comes before other requests, and its reply is read here so that it isn't
    // taken for the answer to the next one.
    EXPECT_TRUE(ask(json::Object{{"method", "auth"}, {"params", json::Object{{"token", kToken}}}}));
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a request as one line. The socket may take just part of the bytes, so the loop goes on
  // with the remainder. MSG_NOSIGNAL turns a closed connection into a false result; without it
  // SIGPIPE would end the test process.
  bool send(const json::Value& request) {
    std::string line = json::write_compact(request) + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Gives the next reply without its line end. One recv may bring half a line or several, so what
  // follows the first line end stays in the buffer for the next call. A closed connection, an
  // error and the timeout all give nothing.
  std::optional<std::string> line() {
    for (;;) {
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string out = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return out;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Replies are matched by order, not by id: after a bare send() its reply has to be read with
  // line() before the next ask().
  std::optional<std::string> ask(const json::Value& request) {
    if (!send(request)) return std::nullopt;
    return line();
  }
  std::optional<std::string> execute(std::string_view command,
                                     json::Value params = json::Object{}) {
    return ask(json::Object{
        {"id", 1},
        {"method", "engine.execute"},
        {"params", json::Object{{"command", command}, {"params", std::move(params)}}}});
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// The application behind a control server, without automation roots so that the session's own
// authorisation hook is the one every command meets: once armed, the next "layer.duplicate"
// waits there until `release` (or ten seconds), standing in for a long command.
class Served {
 public:
  // The order matters: the hook, the server and the link between server and application are set up
  // before the interface thread starts, because from then on that thread works with the
  // application without a lock.
  Served() : app_(std::nullopt, recovery::members(std::nullopt)) {
    app_.session().authorize =
        [this](std::string_view id,
               const json::Value&) -> std::optional<corvanthel_engine::EngineError> {
      // The exchange disarms the hook in the same step, so one arm() holds one command. Other
      // commands fail the first test and leave it armed.
      if (id != "layer.duplicate" || !armed_.exchange(false)) return std::nullopt;
      std::unique_lock lock(mutex_);
      holding_ = true;
      changed_.notify_all();
      // Waiting gives the mutex up, which lets await_hold() and release() in. After the hold or
      // the time limit the command is allowed either way.
      changed_.wait_for(lock, 10s, [this] { return released_; });
      holding_ = false;
      return std::nullopt;
    };
    // Port 0 leaves the choice to the system; the port really used is read from the result.
    auto started = control_server::start(0, kToken, [] {});
    port_ = started.port.value_or(0);
    server_ = std::move(started.server);
    app_.set_control(std::move(started.requests), started.snapshot);
    ui_ = std::thread([this] {
      corvanthel_uikit::Context ctx;
      while (!stop_) {
        corvanthel_uikit::RawInput input;
        input.screen_rect = corvanthel_uikit::Rect::from_min_size({}, {1280.0f, 800.0f});
        (void)app_.frame(ctx, std::move(input));
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // The hold is released first, or the join would wait for it to run out. Then the server stops,
  // the loop is told to end and the thread is joined, before the members it uses are destroyed;
  // destroying a thread that is still joinable would terminate the process.
  ~Served() {
    release();
    server_.stop();
    stop_ = true;
    ui_.join();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  void arm() { armed_ = true; }
  // True once a command sits in the hook, also when it got there before this call, and false after
  // ten seconds without one.
  [[nodiscard]] bool await_hold() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return holding_; });
  }
  // The flag changes under the mutex so that the hook can't miss it between its check and its
  // wait. It isn't reset, so one Served can hold just once.
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  Application app_;
  std::uint16_t port_ = 0;
  control_server::Server server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  std::atomic<bool> armed_{false};
  std::atomic<bool> stop_{false};
  std::thread ui_;
};

// A missing reply, one that doesn't parse and one without a list of documents all count as 0,
// which none of the expected counts is.
std::size_t documents_in(const std::optional<std::string>& reply) {
  if (!reply) return 0;
  const auto value = json::parse(*reply);
  if (!value) return 0;
  const json::Value* result = value->find("result");
  const json::Value* documents = result ? result->find("documents") : nullptr;
  return documents && documents->is_array() ? documents->as_array().size() : 0;
}

TEST(ServedInspection, AClientSeesItsOwnChangesAndAnotherIsAnsweredWhileTheInterfaceIsHeld) {
  Served served;
  Client holder(served.port());
  Client other(served.port());
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(holder.execute("file.new", json::Object{{"width", 8}, {"height", 8}}));
    EXPECT_EQ(documents_in(holder.execute("session.inspect")), n);
  }
  // Taken before the hook is armed; it is the text that the replies during the hold must match.
  const std::optional<std::string> before = other.execute("session.inspect");
  served.arm();
  // Sent without reading a reply, since none comes before release(); line() collects it further
  // down.
  ASSERT_TRUE(holder.send(json::Object{{"id", 2},
                                       {"method", "engine.execute"},
                                       {"params", json::Object{{"command", "layer.duplicate"}}}}));
  // Without this wait the timed requests could run before the interface thread is really held and
  // would prove nothing.
  ASSERT_TRUE(served.await_hold());
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(other.execute("session.inspect"), before);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAnsweredWithin);
  }
  served.release();
  const auto added = holder.line();
  ASSERT_TRUE(added);
  EXPECT_NE(added->find(R"("ok":true)"), std::string::npos) << *added;
  // The copied layer raised the active document's revision, which its own client's next inspection
  // shows.
  EXPECT_NE(holder.execute("session.inspect"), before);
}

}  // namespace
}  // namespace corvanthel::served_inspection
