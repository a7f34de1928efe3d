#include "corvanthel_automation/control_server.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "corvanthel_automation/budgets.hpp"
#include "corvanthel_automation/connection.hpp"
#include "corvanthel_automation/security.hpp"

namespace corvanthel_automation::control_server {

namespace json = corvanthel_base::json;
using Clock = std::chrono::steady_clock;

// The connections being served, against their limit. A slot is taken by compare-and-swap in the
// accept thread and released by the connection thread that held it.
struct ConnectionLimiter {
  std::atomic<std::size_t> count{0};
  std::size_t limit = 16;

  bool take() {
    std::size_t now = count.load(std::memory_order_acquire);
    while (now < limit) {
      if (count.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }
  void release() { count.fetch_sub(1, std::memory_order_acq_rel); }
};

// Everything the accept thread and the connection threads share, and what stopping them needs:
// a pipe whose read end every thread polls beside its socket (a byte written to it wakes them
// all for good) and the open connection sockets, which stopping shuts down so that a blocked
// send returns.
struct Runtime {
  ConnectionLimiter limiter;
  std::string token;
  RepaintFn repaint;
  Limits limits;
  std::shared_ptr<InspectSnapshot> snapshot;
  int listener = -1;
  std::array<int, 2> wake = {-1, -1};
  std::atomic<bool> stopping{false};
  std::mutex mutex;  // guards `open`
  std::set<int> open;
  std::thread accept_thread;

  ~Runtime() {
    if (listener >= 0) ::close(listener);
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }
  // Records a connection's socket; false once the server is stopping.
  bool track(int fd) {
    std::lock_guard lock(mutex);
    if (stopping.load(std::memory_order_acquire)) return false;
    open.insert(fd);
    return true;
  }
  // Forgets a socket before it is closed, so that stopping never shuts down a reused number.
  void untrack(int fd) {
    std::lock_guard lock(mutex);
    open.erase(fd);
  }
};

namespace {

using Shared = Runtime;

std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Everything a connection holds, released on every way out of its loop.
struct Connection {
  int fd = -1;       // writes
  int read_fd = -1;  // reads, a duplicate of `fd`
  Shared* shared = nullptr;
  bool tracked = false;
  ~Connection() {
    if (tracked) shared->untrack(fd);
    if (fd >= 0) ::close(fd);
    if (read_fd >= 0) ::close(read_fd);
    shared->limiter.release();
  }
};

// Waits for the reply to one request: the reply, or none when the wait ran out, the request was
// dropped unanswered or the server is stopping.
std::optional<json::Value> await_reply(corvanthel_base::Receiver<json::Value>& reply,
                                       const Shared& shared) {
  const auto deadline = Clock::now() + shared.limits.reply_wait;
  for (;;) {
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    auto answer =
        reply.recv_timeout(std::min<Clock::duration>(left, std::chrono::milliseconds(100)));
    if (answer) return std::move(*answer);
    if (answer.error() == corvanthel_base::RecvError::Disconnected) return std::nullopt;
    if (shared.stopping.load(std::memory_order_acquire)) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
  }
}

void serve(int fd, Shared* shared, corvanthel_base::Sender<ControlRequest> requests) {
  Connection conn{fd, -1, shared, false};
  const Limits& limits = shared->limits;
  if (!shared->track(fd)) return;
  conn.tracked = true;
  if (!security::configure_stream(fd, limits.socket_timeout)) return;
  // A reply goes out as its text and then its line feed; without this the line feed would wait
  // for the client's delayed acknowledgement of the text (tens of milliseconds per request).
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  conn.read_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (conn.read_fd < 0) return;

  // A line must be complete before its deadline; reads wait for the time that is left, so a
  // client that trickles bytes cannot hold its connection past it.
  Clock::time_point deadline;
  const int read_fd = conn.read_fd;
  const int wake_fd = shared->wake[0];
  connection::LineReader reader([&](char* out, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return -1;
      std::array<pollfd, 2> p = {pollfd{read_fd, POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
      const int ready = ::poll(p.data(), p.size(),
                               static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return -1;
      if (p[1].revents != 0) return -1;  // the server is stopping
      if (ready == 0) continue;          // the deadline is checked again above
      const ssize_t n = ::recv(read_fd, out, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? -1 : static_cast<std::ptrdiff_t>(n);
    }
  });
  connection::Protocol protocol(shared->token);
  // Each reply line must be taken whole within the send time-out, so that a client that does not
  // read (or reads a trickle) gives its slot back by then.
  const auto write = [&](const json::Value& reply) {
    return budgets::write_reply(fd, reply, budgets::kResponseBudget,
                                Clock::now() + limits.socket_timeout);
  };

  for (;;) {
    deadline = Clock::now() + limits.socket_timeout;
    auto next = reader.next();
    if (std::holds_alternative<connection::LineReader::TooLong>(next)) {
      const auto step = connection::Protocol::on_too_long();
      (void)write(std::get<connection::Reply>(step).value);
      return;
    }
    auto* line = std::get_if<connection::LineReader::Line>(&next);
    if (!line) return;  // end of stream, read error or time-out
    auto step = protocol.on_line(line->text);
    if (std::holds_alternative<connection::Skip>(step)) continue;
    if (std::holds_alternative<connection::Close>(step)) return;
    if (auto* reply = std::get_if<connection::Reply>(&step)) {
      if (!write(reply->value) || reply->close) return;
      continue;
    }
    auto& request = std::get<connection::Forward>(step);
    // The session inspection is answered from what the UI thread last published, so that it
    // does not wait behind another client's request.
    if (asks_session_inspect(request.method, request.params)) {
      if (auto latest = shared->snapshot->latest()) {
        if (!write(connection::with_id(*latest, request.id))) return;
        continue;
      }
    }
    auto [reply_tx, reply_rx] = corvanthel_base::channel<json::Value>();
    if (!requests.send(ControlRequest{std::move(request.method), std::move(request.params),
                                      std::move(reply_tx)})) {
      return;  // the UI thread is gone
    }
    shared->repaint();
    auto answer = await_reply(reply_rx, *shared);
    // The reply channel closes as soon as the wait is over, so that the UI side sees that nobody
    // waits any more and cancels the work still running for this request.
    { const auto closed = std::move(reply_rx); }
    if (!answer && shared->stopping.load(std::memory_order_acquire)) return;
    json::Value reply = answer ? std::move(*answer) : connection::timeout_reply();
    reply = connection::with_id(std::move(reply), request.id);
    if (!write(reply)) return;
  }
}

// A connection's thread and whether it has ended.
struct Served {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended;
};

void accept_loop(Shared* shared, corvanthel_base::Sender<ControlRequest> requests) {
  std::vector<Served> served;
  for (;;) {
    std::array<pollfd, 2> p = {pollfd{shared->listener, POLLIN, 0},
                               pollfd{shared->wake[0], POLLIN, 0}};
    if (::poll(p.data(), p.size(), -1) < 0) continue;  // EINTR
    if (p[1].revents != 0) break;
    if (p[0].revents == 0) continue;
    const int fd = ::accept4(shared->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Running out of descriptors would otherwise spin; other errors concern one connection.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // The threads of ended connections are joined as new ones come.
    std::erase_if(served, [](Served& s) {
      if (!s.ended->load(std::memory_order_acquire)) return false;
      s.thread.join();
      return true;
    });
    if (!shared->limiter.take()) {
      (void)security::configure_stream(fd, shared->limits.socket_timeout);
      std::string line(connection::connection_limit_line());
      line.push_back('\n');
      (void)budgets::send_all(fd, line);
      ::close(fd);
      continue;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
      served.push_back({std::thread([fd, shared, requests, ended] {
                          serve(fd, shared, requests);
                          ended->store(true, std::memory_order_release);
                        }),
                        ended});
    } catch (const std::system_error&) {
      // No thread for this connection: it is dropped and its slot given back.
      ::close(fd);
      shared->limiter.release();
    }
  }
  for (auto& s : served) s.thread.join();
}

}  // namespace

void InspectSnapshot::publish(std::shared_ptr<const json::Value> reply) {
  std::lock_guard lock(mutex_);
  latest_ = std::move(reply);
}

std::shared_ptr<const json::Value> InspectSnapshot::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

bool asks_session_inspect(std::string_view method, const json::Value& params) {
  if (method != "engine.execute" || !params.is_object()) return false;
  const json::Value* command = params.find("command");
  if (command == nullptr || !command->is_string() || command->as_string() != "session.inspect")
    return false;
  for (const auto& [key, value] : params.as_object()) {
    if (key == "command") continue;
    if (key == "wait" && value.is_bool()) continue;
    if (key == "params" && value.is_object() && value.as_object().empty()) continue;
    return false;
  }
  return true;
}

Started start(std::uint16_t port, std::string token, RepaintFn repaint, Limits limits) {
  auto [tx, rx] = corvanthel_base::channel<ControlRequest>();
  Started started{std::move(rx), std::nullopt, Server()};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  std::string last_error = "could not resolve to any addresses";
  if (const int rc = ::getaddrinfo("127.0.0.1", service.c_str(), &hints, &found); rc != 0) {
    last_error = ::gai_strerror(rc);
    found = nullptr;
  }
  int listener = -1;
  for (addrinfo* a = found; a && listener < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = system_text(errno);
      continue;
    }
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
      last_error = system_text(errno);
      ::close(fd);
      continue;
    }
    listener = fd;
  }
  if (found) ::freeaddrinfo(found);
  if (listener < 0) {
    std::fputs(fmt::format("corvanthel: control server failed to bind 127.0.0.1:{}: {}\n", port,
                           last_error)
                   .c_str(),
               stderr);
    return started;
  }

  // The port the system chose when 0 was asked for, so that a client can find the server.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  std::uint16_t actual = port;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    if (bound.ss_family == AF_INET)
      actual = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    else if (bound.ss_family == AF_INET6)
      actual = ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
  }
  auto runtime = std::make_unique<Runtime>();
  runtime->listener = listener;
  if (::pipe2(runtime->wake.data(), O_CLOEXEC) != 0) {
    std::fputs(
        fmt::format("corvanthel: control server failed to start: {}\n", system_text(errno)).c_str(),
        stderr);
    return started;
  }
  runtime->limiter.limit = limits.max_connections;
  runtime->token = std::move(token);
  runtime->repaint = repaint ? std::move(repaint) : RepaintFn([] {});
  runtime->limits = limits;
  runtime->snapshot = started.snapshot;
  try {
    runtime->accept_thread = std::thread(accept_loop, runtime.get(), std::move(tx));
  } catch (const std::system_error& e) {
    std::fputs(fmt::format("corvanthel: control server failed to start: {}\n", e.what()).c_str(),
               stderr);
    return started;
  }
  std::fputs(fmt::format("corvanthel: control server listening on 127.0.0.1:{}\n", actual).c_str(),
             stderr);
  started.port = actual;
  started.server = Server(std::move(runtime));
  return started;
}

Server::Server() = default;
Server::Server(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&& other) noexcept {
  if (this != &other) {
    stop();
    runtime_ = std::move(other.runtime_);
  }
  return *this;
}
Server::~Server() { stop(); }

void Server::stop() {
  if (!runtime_) return;
  {
    std::lock_guard lock(runtime_->mutex);
    runtime_->stopping.store(true, std::memory_order_release);
    for (int fd : runtime_->open) ::shutdown(fd, SHUT_RDWR);
  }
  const char byte = 0;
  while (::write(runtime_->wake[1], &byte, 1) < 0 && errno == EINTR) {}
  if (runtime_->accept_thread.joinable()) runtime_->accept_thread.join();
  runtime_.reset();
}

}  // namespace corvanthel_automation::control_server
