// The cost of the control server's socket path: a trivial engine command ("jobs.list") answered
// through the server by a stand-in UI thread, from one client and from 16 clients at once,
// against the same command dispatched in-process. The difference is what a request pays for the
// socket, the line protocol, the hand-over to the UI thread and back.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_engine/session.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace control_server = corvanthel_automation::control_server;

const std::string kToken(64, 'b');

// The server with a UI thread that runs each request's command through its own session.
struct Served {
  std::uint16_t port = 0;
  control_server::Server server;
  std::thread ui;
  std::atomic<bool> stop{false};
  Served() {
    // Room for the connections of one run and the next, whose slots are released as the
    // server notices the close.
    control_server::Limits limits;
    limits.max_connections = 64;
    auto started = control_server::start(0, kToken, nullptr, limits);
    port = *started.port;
    server = std::move(started.server);
    ui = std::thread([this, rx = std::move(started.requests)]() mutable {
      corvanthel_engine::Session session;
      while (!stop) {
        auto request = rx.recv_timeout(std::chrono::milliseconds(20));
        if (!request) continue;
        auto done = session.execute(request->method, request->params);
        (void)request->reply.send(
            json::Object{{"ok", true}, {"result", done ? *done : json::Value()}});
      }
    });
  }
  ~Served() {
    stop = true;
    ui.join();
  }
};

Served& served() {
  static Served s;
  return s;
}

struct Client {
  int fd;
  std::string buffer;
  explicit Client(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    ask(R"({"method":"auth","params":{"token":")" + kToken + "\"}}\n");
  }
  ~Client() { ::close(fd); }
  void ask(const std::string& line) {
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      std::abort();
    for (;;) {
      if (auto lf = buffer.find('\n'); lf != std::string::npos) {
        buffer.erase(0, lf + 1);
        return;
      }
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) std::abort();
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
};

void BM_InProcess(benchmark::State& state) {
  corvanthel_engine::Session session;
  const json::Value params = json::Object{};
  for (auto _ : state) {
    auto done = session.execute("jobs.list", params);
    json::Value reply = json::Object{{"ok", true}, {"result", done ? *done : json::Value()}};
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcess);

// Each benchmark thread is one client with its own connection.
void BM_Socket(benchmark::State& state) {
  Client client(served().port);
  const std::string line = R"({"id":1,"method":"jobs.list","params":{}})"
                           "\n";
  for (auto _ : state) client.ask(line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Socket)->Threads(1)->UseRealTime();
BENCHMARK(BM_Socket)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
