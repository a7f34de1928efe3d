// Round trips of a trivial request ("jobs.list") through the control server of the real program,
// window and frame loop included: one client asking back to back, one client asking after a
// pause (the program idle when the request comes), and 16 clients asking at once. Each program
// given is measured in turn, so that two builds compare in one run:
//
//   scripts/gpu-test <shader cache> build/bench/app_control_bench
//       --app=before=<other build>/apps/corvanthel/corvanthel [--app=after=<executable>]
//
// Without --app the build tree's own executable is measured. It needs a display: run it under
// scripts/gpu-test, as scripts/bench does.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One running program with its control server, its configuration in a folder of its own.
class Program {
 public:
  explicit Program(const std::string& exe) {
    config_ = fs::temp_directory_path() / ("corvanthel-app-bench-" + std::to_string(::getpid()));
    fs::remove_all(config_);
    fs::create_directories(config_);
    // The CPU renderer by choice, as the end-to-end tests run it: no fall-back window opens.
    std::ofstream(config_ / "preferences.json") << R"({"performance":{"renderingMode":"cpu"}})";
    std::vector<std::string> env_text = {"CORVANTHEL_CONFIG_DIR=" + config_.string()};
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("CORVANTHEL_CONFIG_DIR=")) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = exe, control = "--control", port = "0";
    char* argv[] = {program.data(), control.data(), port.data(), nullptr};

    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, env.data()) != 0) {
      std::fprintf(stderr, "app_control_bench: cannot start %s\n", exe.c_str());
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    // The port and the token from the error output, which is then drained to the end.
    FILE* out = ::fdopen(err[0], "r");
    const std::regex token_line("corvanthel: control token: ([0-9a-f]{64})\n");
    const std::regex port_line("corvanthel: control server listening on 127\\.0\\.0\\.1:(\\d+)\n");
    char line[4096];
    while (port_ == 0 && std::fgets(line, sizeof line, out) != nullptr) {
      std::cmatch m;
      if (std::regex_match(line, m, token_line)) token_ = m[1];
      if (std::regex_match(line, m, port_line))
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
    }
    if (port_ == 0 || token_.empty()) {
      std::fprintf(stderr, "app_control_bench: %s gave no control port and token\n", exe.c_str());
      std::exit(1);
    }
    drain_ = std::thread([out] {
      char rest[4096];
      while (std::fgets(rest, sizeof rest, out) != nullptr) {}
      std::fclose(out);
    });
  }
  ~Program() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    drain_.join();
    std::error_code ec;
    fs::remove_all(config_, ec);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }

 private:
  pid_t pid_ = -1;
  fs::path config_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::thread drain_;
};

// The program being measured: started when a benchmark of its label first runs, and ended
// when one of another label starts, so that two programs never compete for the machine.
std::mutex current_mutex;
std::string current_label;
std::unique_ptr<Program> current;

Program& program(const std::string& label, const std::string& exe) {
  std::lock_guard lock(current_mutex);
  if (current_label != label) {
    current.reset();
    current = std::make_unique<Program>(exe);
    current_label = label;
  }
  return *current;
}

class Client {
 public:
  // Connects and authenticates, again while the server still counts the connections of the
  // previous run (their slots are given back as it notices the closes).
  explicit Client(const Program& p) {
    const std::string auth =
        R"({"id":0,"method":"auth","params":{"token":")" + p.token() + "\"}}\n";
    for (int attempt = 0; attempt < 500; ++attempt) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int on = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(p.port());
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ask(auth).find("\"authenticated\":true") != std::string::npos)
        return;
      ::close(fd_);
      buffer_.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "app_control_bench: no connection to the program\n");
    std::exit(1);
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::string ask(const std::string& line) {
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      return {};
    for (;;) {
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string reply = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return reply;
      }
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

const std::string kRequest = R"({"id":1,"method":"jobs.list"})"
                             "\n";

// The median and the 99th percentile of the round trips, in milliseconds, as counters averaged
// over the benchmark's threads.
void report_latency(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  state.counters["p50_ms"] = benchmark::Counter(at(0.5), benchmark::Counter::kAvgThreads);
  state.counters["p99_ms"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
}

// Each benchmark thread is one client asking back to back.
void round_trips(benchmark::State& state, const std::string& label, const std::string& exe) {
  Client client(program(label, exe));
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (client.ask(kRequest).find("\"ok\":true") == std::string::npos) {
      state.SkipWithError("request failed");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  report_latency(state, ms);
}

// One client that pauses 100 ms before each request, so that the program has gone idle.
void idle_round_trips(benchmark::State& state, const std::string& label, const std::string& exe) {
  Client client(program(label, exe));
  std::vector<double> ms;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = Clock::now();
    if (client.ask(kRequest).find("\"ok\":true") == std::string::npos) {
      state.SkipWithError("request failed");
      break;
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(took);
    ms.push_back(took * 1000.0);
  }
  report_latency(state, ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> apps;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--app=")) {
      const std::string value(arg.substr(6));
      const auto eq = value.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "app_control_bench: --app=<label>=<executable>\n");
        return 2;
      }
      apps.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (apps.empty()) apps.emplace_back("this", CORVANTHEL_EXE);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "app_control_bench: no display; run it under scripts/gpu-test\n");
    return 0;
  }
  for (const auto& [label, exe] : apps) {
    benchmark::RegisterBenchmark(("BM_RoundTrip/" + label).c_str(), round_trips, label, exe)
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(("BM_IdleRoundTrip/" + label).c_str(), idle_round_trips, label,
                                 exe)
        ->UseManualTime()
        ->Iterations(100);
    benchmark::RegisterBenchmark(("BM_SixteenClients/" + label).c_str(), round_trips, label, exe)
        ->Threads(16)
        ->UseRealTime()
        ->MinTime(2.0);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  current.reset();
  return 0;
}
