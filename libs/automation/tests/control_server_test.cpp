#include "corvanthel_automation/control_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace {

namespace control_server = corvanthel_automation::control_server;
namespace json = corvanthel_base::json;
using namespace std::chrono_literals;

const std::string kServerToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kServerAuth =
    R"({"id":"a","method":"auth","params":{"token":")" + kServerToken + R"("}})";
const std::string kAuthOk = R"({"id":"a","ok":true,"result":{"authenticated":true}})";

// A client socket with a receive time-out, so that a test fails rather than hangs. The time-out is
// generous: under the sanitizers on a loaded machine, parsing a deeply nested line takes seconds.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] int fd() const { return fd_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // The next line without its line feed; none at the end of the stream or on a time-out.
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
  // True when the server closed the connection (nothing more arrives).
  bool closed() {
    if (!buffer_.empty()) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }
  std::optional<std::string> ask(std::string_view request) {
    if (!send(std::string(request) + "\n")) return std::nullopt;
    return line();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// Characters of the reply to "big": more than the socket buffers take while nobody reads.
constexpr std::size_t kBigReply = 5'000'000;

// A stand-in for the UI thread: answers every request with its method and params, except the
// method "hang" (never answered while the server waits), "drop" (dropped unanswered), "big"
// (answered with a text of kBigReply characters), "hold" (holds the UI thread until `release` or
// for ten seconds, then answers), "publish" (publishes {"ok":true,"result":params} as the
// session inspection, then answers) and "withdraw" (withdraws it, then answers).
class Server {
 public:
  explicit Server(control_server::Limits limits = {}) {
    auto started = control_server::start(
        0, kServerToken, [this] { repaints_.fetch_add(1); }, limits);
    port_ = started.port.value_or(0);
    server_ = std::move(started.server);
    snapshot_ = started.snapshot;
    ui_ = std::thread([this, rx = std::move(started.requests)]() mutable {
      std::vector<control_server::ControlRequest> held;
      for (;;) {
        auto request = rx.recv_timeout(50ms);
        if (stop_) return;
        if (!request) continue;
        received_.fetch_add(1);
        if (request->method == "hang") {
          held.push_back(std::move(*request));
          continue;
        }
        if (request->method == "drop") continue;
        if (request->method == "hold") {
          std::unique_lock lock(hold_mutex_);
          holding_ = true;
          hold_changed_.notify_all();
          hold_changed_.wait_for(lock, 10s, [this] { return released_; });
          holding_ = false;
        }
        if (request->method == "withdraw") snapshot_->publish(nullptr);
        if (request->method == "publish")
          snapshot_->publish(std::make_shared<const json::Value>(
              json::Object{{"ok", true}, {"result", request->params}}));
        if (request->method == "big") {
          (void)request->reply.send(
              json::Object{{"ok", true}, {"result", std::string(kBigReply, 'x')}});
          continue;
        }
        (void)request->reply.send(json::Object{
            {"ok", true},
            {"result", json::Object{{"method", request->method}, {"params", request->params}}},
            {"id", "ui's own"}});
      }
    });
  }
  ~Server() {
    server_.stop();
    stop_ = true;
    ui_.join();
  }
  // Stops the server's threads while the stand-in UI keeps its unanswered requests.
  void stop() { server_.stop(); }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] int received() const { return received_.load(); }
  [[nodiscard]] int repaints() const { return repaints_.load(); }
  // Waits until the UI thread holds a "hold" request.
  void await_hold() {
    std::unique_lock lock(hold_mutex_);
    hold_changed_.wait(lock, [this] { return holding_; });
  }
  void release() {
    const std::lock_guard lock(hold_mutex_);
    released_ = true;
    hold_changed_.notify_all();
  }
  std::unique_ptr<Client> authenticated() {
    auto c = std::make_unique<Client>(port_);
    EXPECT_EQ(c->ask(kServerAuth), kAuthOk);
    return c;
  }

 private:
  std::uint16_t port_ = 0;
  control_server::Server server_;
  std::shared_ptr<control_server::InspectSnapshot> snapshot_;
  std::mutex hold_mutex_;
  std::condition_variable hold_changed_;
  bool holding_ = false;
  bool released_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  std::atomic<int> repaints_{0};
  std::thread ui_;
};

std::string echo(std::string_view id, std::string_view method, std::string_view params) {
  return fmt::format(R"({{"id":{},"ok":true,"result":{{"method":"{}","params":{}}}}})", id, method,
                     params);
}

TEST(ControlServer, PortZeroReportsTheBoundPort) {
  Server server;
  EXPECT_NE(server.port(), 0);
  Client client(server.port());
  EXPECT_TRUE(client.connected());
}

TEST(ControlServer, BindFailureLeavesAReceiverThatNeverDelivers) {
  Server first;
  auto second = control_server::start(first.port(), kServerToken, nullptr);
  EXPECT_FALSE(second.port.has_value());
  EXPECT_FALSE(second.server.running());
  EXPECT_EQ(second.requests.try_recv().error(), corvanthel_base::RecvError::Disconnected);
}

TEST(ControlServer, FailedAuthenticationRepliesClosesAndForwardsNothing) {
  const std::string upper = [] {
    std::string t = kServerToken;
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  }();
  struct Case {
    std::string line;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"method":"auth","params":{"token":")" + std::string(64, 'f') + R"("}})",
       R"({"error":"authentication required","id":1,"ok":false})"},
      {R"({"id":2,"method":"auth","params":{"token":")" + kServerToken.substr(1) + R"("}})",
       R"({"error":"authentication required","id":2,"ok":false})"},
      {R"({"id":3,"method":"auth","params":{"token":")" + kServerToken + R"(0"}})",
       R"({"error":"authentication required","id":3,"ok":false})"},
      {R"({"id":4,"method":"auth","params":{"token":")" + upper + R"("}})",
       R"({"error":"authentication required","id":4,"ok":false})"},
      {R"({"id":5,"method":"Auth","params":{"token":")" + kServerToken + R"("}})",
       R"({"error":"authentication required","id":5,"ok":false})"},
      {R"({"id":6,"method":"auth","params":{}})",
       R"({"error":"authentication required","id":6,"ok":false})"},
      {R"({"id":7,"method":"engine.execute","params":{"command":"file.new"}})",
       R"({"error":"authentication required","id":7,"ok":false})"},
      {kServerAuth + "x", R"({"error":"authentication required","id":null,"ok":false})"},
      {"[" + kServerAuth + "]", R"({"error":"authentication required","id":null,"ok":false})"},
      {"{", R"({"error":"authentication required","id":null,"ok":false})"},
      {std::string(200'000, '['), R"({"error":"authentication required","id":null,"ok":false})"},
  };
  Server server;
  for (const auto& c : cases) {
    Client client(server.port());
    EXPECT_EQ(client.ask(c.line), c.reply) << c.line.substr(0, 80);
    EXPECT_TRUE(client.closed()) << c.line.substr(0, 80);
  }
  EXPECT_EQ(server.received(), 0);
}

TEST(ControlServer, RequestsReachTheUiAndRepliesCarryTheirIds) {
  Server server;
  auto client = server.authenticated();
  struct Case {
    std::string request;
    std::string reply;
  };
  const std::vector<Case> cases = {
      // The UI's own "id" is replaced by the request's; a missing id answers null.
      {R"({"id":1,"method":"m","params":{"a":[1,2]}})", echo("1", "m", R"({"a":[1,2]})")},
      {R"({"method":"m","params":{}})", echo("null", "m", "{}")},
      {R"({"id":{"k":"v"},"method":"m"})", echo(R"({"k":"v"})", "m", "{}")},
      {R"({"id":2,"method":"m","params":null})", echo("2", "m", "null")},
      {R"({"id":3,"method":7,"params":[1]})", echo("3", "", "[1]")},
      {R"([1,2,3])", echo("null", "", "{}")},
      {" \t{\"id\":4,\"method\":\"m\"}\r", echo("4", "m", "{}")},
      {R"({"id":"é","method":"é"})", echo(R"("é")", "é", "{}")},
  };
  for (const auto& c : cases) EXPECT_EQ(client->ask(c.request), c.reply) << c.request;
  EXPECT_EQ(server.received(), static_cast<int>(cases.size()));
  EXPECT_GE(server.repaints(), static_cast<int>(cases.size()));
}

TEST(ControlServer, BlankAndBadLinesKeepTheConnection) {
  Server server;
  auto client = server.authenticated();
  // Blank lines get no reply: the next reply is the request's.
  EXPECT_EQ(client->ask("\n   \r\n\t\n"
                        R"({"id":1,"method":"m"})"),
            echo("1", "m", "{}"));
  const auto bad = client->ask("{");
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->starts_with(R"({"error":"bad JSON: )")) << *bad;
  EXPECT_TRUE(bad->ends_with(R"(","ok":false})")) << *bad;
  EXPECT_EQ(bad->find("\"id\""), std::string::npos);
  // Nesting a million levels deep neither exhausts the connection thread's stack nor ends the
  // connection: the unclosed one is bad JSON, the closed one goes to the UI and back.
  const auto unclosed = client->ask(std::string(1'000'000, '['));
  ASSERT_TRUE(unclosed);
  EXPECT_TRUE(unclosed->starts_with(R"({"error":"bad JSON: )")) << unclosed->substr(0, 100);
  const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
  EXPECT_EQ(client->ask(R"({"id":2,"method":"m","params":)" + deep + "}"), echo("2", "m", deep));
  EXPECT_EQ(client->ask(R"({"id":3,"method":"m"})"), echo("3", "m", "{}"));
}

TEST(ControlServer, LineLimitCountsTheLineFeed) {
  Server server;
  auto client = server.authenticated();
  // 1,048,575 bytes and the line feed: read whole (and refused as JSON, since it is not).
  const auto fits = client->ask(std::string(1'048'575, 'x'));
  ASSERT_TRUE(fits);
  EXPECT_TRUE(fits->starts_with(R"({"error":"bad JSON: )"));
  EXPECT_EQ(client->ask(R"({"id":1,"method":"m"})"), echo("1", "m", "{}"));
  // One byte more is too long, and the connection closes.
  EXPECT_EQ(client->ask(std::string(1'048'576, 'x')),
            R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
  EXPECT_TRUE(client->closed());
  // Before authentication too.
  Client early(server.port());
  EXPECT_EQ(early.ask(std::string(1'048'576, ' ')),
            R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
  EXPECT_TRUE(early.closed());
}

TEST(ControlServer, InvalidUtf8ClosesSilently) {
  Server server;
  for (const bool authenticate : {false, true}) {
    auto client = authenticate ? server.authenticated() : std::make_unique<Client>(server.port());
    EXPECT_EQ(client->ask("{\"id\":1,\"method\":\"m\xff\"}"), std::nullopt);
    EXPECT_TRUE(client->closed());
  }
  EXPECT_EQ(server.received(), 0);
}

TEST(ControlServer, UnansweredRequestsTimeOutAndTheConnectionGoesOn) {
  control_server::Limits limits;
  limits.reply_wait = 300ms;
  Server server(limits);
  auto client = server.authenticated();
  EXPECT_EQ(client->ask(R"({"id":7,"method":"hang"})"), R"({"error":"timeout","id":7,"ok":false})");
  EXPECT_EQ(client->ask(R"({"id":8,"method":"drop"})"), R"({"error":"timeout","id":8,"ok":false})");
  EXPECT_EQ(client->ask(R"({"id":9,"method":"m"})"), echo("9", "m", "{}"));
}

TEST(ControlServer, SlowClientIsClosedWhileOthersAreServed) {
  control_server::Limits limits;
  limits.socket_timeout = 400ms;
  Server server(limits);
  auto slow = server.authenticated();
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string request = R"({"id":1,"method":"m"})";
    for (char c : request) {
      if (done || !slow->send(std::string(1, c))) return;
      std::this_thread::sleep_for(150ms);
    }
  });
  auto other = server.authenticated();
  EXPECT_EQ(other->ask(R"({"id":2,"method":"m"})"), echo("2", "m", "{}"));
  // The trickled line never completes within its time: the connection closes without a reply.
  EXPECT_EQ(slow->line(), std::nullopt);
  done = true;
  trickle.join();
  // (`other` has been idle longer than the time-out by now, so a new connection asks.)
  EXPECT_EQ(server.authenticated()->ask(R"({"id":3,"method":"m"})"), echo("3", "m", "{}"));
}

TEST(ControlServer, SeventeenthConnectionIsRefusedUntilASlotFrees) {
  Server server;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 16; ++i) clients.push_back(server.authenticated());
  Client refused(server.port());
  EXPECT_EQ(refused.line(), R"({"error":"connection limit reached","id":null,"ok":false})");
  EXPECT_TRUE(refused.closed());
  for (auto& c : clients) EXPECT_EQ(c->ask(R"({"id":1,"method":"m"})"), echo("1", "m", "{}"));
  clients.pop_back();
  // The slot is released when the server notices the close; retry until it has.
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    Client next(server.port());
    served = next.ask(kServerAuth) == kAuthOk;
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
}

TEST(ControlServer, StalledRepliesGiveTheirSlotsBackWithinTheSendTimeOut) {
  // Sixteen clients take every slot and each asks for a reply too large for the socket buffers,
  // which none of them reads. Each write may take the send time-out as a whole: a write that
  // gives up only after a whole time-out without progress holds its slot two time-outs or more.
  control_server::Limits limits;
  limits.socket_timeout = 1s;
  Server server(limits);
  std::vector<std::unique_ptr<Client>> stalled;
  for (int i = 0; i < 16; ++i) stalled.push_back(server.authenticated());
  const auto asked = std::chrono::steady_clock::now();
  for (auto& c : stalled)
    ASSERT_TRUE(c->send(R"({"id":1,"method":"big"})"
                        "\n"));
  Client refused(server.port());
  EXPECT_EQ(refused.line(), R"({"error":"connection limit reached","id":null,"ok":false})");
  // A new client is served once a slot is free; it asks until then.
  std::optional<std::chrono::steady_clock::duration> served_after;
  while (!served_after && std::chrono::steady_clock::now() - asked < 10 * limits.socket_timeout) {
    Client next(server.port());
    if (next.ask(kServerAuth) == kAuthOk) {
      served_after = std::chrono::steady_clock::now() - asked;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_TRUE(served_after) << "no slot was given back";
  EXPECT_LT(*served_after, limits.socket_timeout * 3 / 2)
      << std::chrono::duration_cast<std::chrono::milliseconds>(*served_after).count() << " ms";
  // Once every write has given up, every slot is free again and sixteen new clients are served
  // at once; then none of the stalled clients gets a whole line (a client that read within the
  // time-out would have had its reply). Waiting for the slots rather than for a time keeps this
  // from racing a server slowed by a busy machine.
  std::vector<std::unique_ptr<Client>> fresh;
  while (fresh.size() < stalled.size() &&
         std::chrono::steady_clock::now() - asked < 10 * limits.socket_timeout) {
    auto next = std::make_unique<Client>(server.port());
    if (next->ask(kServerAuth) == kAuthOk) {
      fresh.push_back(std::move(next));
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_EQ(fresh.size(), stalled.size()) << "the stalled writes kept their slots";
  for (auto& c : stalled) EXPECT_FALSE(c->line().has_value());
}

TEST(ControlServer, ConcurrentClientsGetTheirOwnRepliesInOrder) {
  Server server;
  constexpr int kClients = 16;
  constexpr int kRequests = 100;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      auto client = server.authenticated();
      for (int r = 0; r < kRequests; ++r) {
        const std::string id = fmt::format("\"{}-{}\"", c, r);
        const std::string params = fmt::format(R"({{"n":{}}})", r);
        if (client->ask(fmt::format(R"({{"id":{},"method":"m{}","params":{}}})", id, c, params)) !=
            echo(id, fmt::format("m{}", c), params))
          mismatches.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(server.received(), kClients * kRequests);
}

TEST(ControlServer, StoppingEndsEveryConnectionAndJoinsItsThreads) {
  // Stopping must not wait for the reply wait, the socket time-out or a client: one connection
  // waits for a reply the UI never sends, one is in the middle of a line, one never
  // authenticated, and one has not read its replies while the server keeps writing them.
  control_server::Limits limits;
  limits.reply_wait = 600s;
  limits.socket_timeout = 600s;
  Server server(limits);
  auto waiting = server.authenticated();
  ASSERT_TRUE(waiting->send(R"({"id":1,"method":"hang"})"
                            "\n"));
  auto midline = server.authenticated();
  ASSERT_TRUE(midline->send(R"({"id":2,"meth)"));
  Client stranger(server.port());
  ASSERT_TRUE(stranger.connected());
  auto deaf = server.authenticated();
  const std::string big =
      R"({"id":3,"method":"m","params":{"pad":")" + std::string(60'000, 'x') + R"("}})" + "\n";
  std::thread flood([&] {
    for (int i = 0; i < 200; ++i)
      if (!deaf->send(big)) return;
  });
  // Until the unread replies have filled the socket's buffers, or a while has passed.
  for (int i = 0; i < 500 && server.received() < 60; ++i) std::this_thread::sleep_for(10ms);
  server.stop();
  EXPECT_EQ(waiting->line(), std::nullopt);
  EXPECT_EQ(midline->line(), std::nullopt);
  EXPECT_EQ(stranger.line(), std::nullopt);
  flood.join();
  // Nothing listens any more.
  Client late(server.port());
  EXPECT_FALSE(late.connected() && late.ask(kServerAuth).has_value());
}

TEST(ControlServer, AClientThatDoesNotReadHoldsUpNoOtherClient) {
  // One client asks for replies far larger than the socket buffers and never reads: once the
  // first bytes of its first reply have come, its connection's writer waits for room. Another
  // client is served all the while; its replies come while the first connection is still open
  // with its replies unwritten, so they waited neither for that socket nor for its writer's
  // time-out. That time-out is longer than the clients' own receive time-out, so a reply held
  // behind the unread one would never come.
  control_server::Limits limits;
  limits.socket_timeout = 600s;
  Server server(limits);
  auto deaf = server.authenticated();
  const int small = 4096;
  ASSERT_EQ(::setsockopt(deaf->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  constexpr int kBig = 10;
  for (int i = 0; i < kBig; ++i)
    ASSERT_TRUE(deaf->send(R"({"id":1,"method":"big"})"
                           "\n"));
  char byte;
  {
    pollfd p{deaf->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60'000), 1);
    ASSERT_EQ(::recv(deaf->fd(), &byte, 1, MSG_PEEK), 1);
  }
  auto other = server.authenticated();
  constexpr int kAsked = 50;
  for (int i = 0; i < kAsked; ++i)
    ASSERT_EQ(other->ask(fmt::format(R"({{"id":{},"method":"m"}})", i)),
              echo(std::to_string(i), "m", "{}"))
        << i;
  // The first connection's writer still waits: not every big request has been taken from it.
  EXPECT_LT(server.received(), kAsked + kBig);
}

// The longest another client may wait for the session inspection while the UI thread is held:
// the reply is the connection's own work, so the bound only leaves room for a loaded machine and
// the slower sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kInspectWithin = 3s;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr auto kInspectWithin = 3s;
#else
constexpr auto kInspectWithin = 1s;
#endif
#else
constexpr auto kInspectWithin = 1s;
#endif

const std::string kInspect =
    R"({"id":"b","method":"engine.execute","params":{"command":"session.inspect"}})";

TEST(ControlServer, SessionInspectionIsAnsweredFromTheSnapshotOnlyWhenPlain) {
  Server server;
  auto client = server.authenticated();
  // Nothing published yet: the UI thread answers.
  EXPECT_EQ(client->ask(kInspect),
            echo(R"("b")", "engine.execute", R"({"command":"session.inspect"})"));
  ASSERT_EQ(client->ask(R"({"id":1,"method":"publish","params":{"n":1}})"),
            echo("1", "publish", R"({"n":1})"));
  const std::string snapshot = R"({"id":"b","ok":true,"result":{"n":1}})";
  struct Case {
    std::string params;
    bool from_snapshot;
  };
  const std::vector<Case> cases = {
      {R"({"command":"session.inspect"})", true},
      {R"({"command":"session.inspect","params":{}})", true},
      {R"({"command":"session.inspect","wait":false})", true},
      {R"({"params":{},"wait":true,"command":"session.inspect"})", true},
      {R"({"command":"session.inspect","params":{"document":0}})", false},
      {R"({"command":"session.inspect","params":null})", false},
      {R"({"command":"session.inspect","wait":1})", false},
      {R"({"command":"session.inspect","extra":1})", false},
      {R"({"id":"session.inspect"})", false},
      {R"({"command":"document.inspect"})", false},
      {R"("session.inspect")", false},
  };
  for (const auto& c : cases) {
    const std::string request =
        fmt::format(R"({{"id":"b","method":"engine.execute","params":{}}})", c.params);
    const auto reply = client->ask(request);
    ASSERT_TRUE(reply) << c.params;
    if (c.from_snapshot)
      EXPECT_EQ(*reply, snapshot) << c.params;
    else
      EXPECT_NE(*reply, snapshot) << c.params;
  }
  // Only the engine method carries the engine's command.
  EXPECT_EQ(client->ask(R"({"id":"b","method":"session.inspect"})"),
            echo(R"("b")", "session.inspect", "{}"));
  // Withdrawn: the UI thread answers again.
  ASSERT_EQ(client->ask(R"({"id":2,"method":"withdraw"})"), echo("2", "withdraw", "{}"));
  EXPECT_EQ(client->ask(kInspect),
            echo(R"("b")", "engine.execute", R"({"command":"session.inspect"})"));
}

TEST(ControlServer, AClientSeesItsOwnChangesInTheSessionInspection) {
  Server server;
  auto client = server.authenticated();
  for (int n = 1; n <= 20; ++n) {
    ASSERT_EQ(client->ask(fmt::format(R"({{"id":1,"method":"publish","params":{{"n":{}}}}})", n)),
              echo("1", "publish", fmt::format(R"({{"n":{}}})", n)));
    EXPECT_EQ(client->ask(kInspect),
              fmt::format(R"({{"id":"b","ok":true,"result":{{"n":{}}}}})", n));
  }
}

TEST(ControlServer, AnotherClientsSessionInspectionDoesNotWaitForAHeldUiThread) {
  Server server;
  auto holder = server.authenticated();
  auto other = server.authenticated();
  ASSERT_EQ(holder->ask(R"({"id":1,"method":"publish","params":{"n":1}})"),
            echo("1", "publish", R"({"n":1})"));
  ASSERT_TRUE(holder->send(R"({"id":2,"method":"hold"})"
                           "\n"));
  server.await_hold();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(other->ask(kInspect), R"({"id":"b","ok":true,"result":{"n":1}})");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kInspectWithin);
  }
  server.release();
  EXPECT_EQ(holder->line(), echo("2", "hold", "{}"));
}

}  // namespace
