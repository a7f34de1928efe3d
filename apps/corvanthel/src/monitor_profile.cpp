#include "corvanthel/monitor_profile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"

extern char** environ;

namespace corvanthel::monitor_profile {

namespace {

constexpr std::chrono::seconds kHelperLimit{10};

std::string trimmed(std::string_view text) {
  return std::string(corvanthel_base::trim_unicode_whitespace(text));
}

std::optional<double> finite_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* first = text.data();
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<std::uint32_t> screen_number(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The script the helper shell runs: one line for the X screen.
constexpr std::string_view kScript =
    R"sh(dims=$(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p' | head -n 1)
[ -n "$dims" ] || { echo "no X display to read" >&2; exit 1; }
icc=$(xprop -root -notype _ICC_PROFILE 2>/dev/null | sed -n 's/^_ICC_PROFILE = //p' | tr -d ' ' | tr ',' '\n' |
  while read -r n; do printf "\\$(printf %03o "$n")"; done | base64 -w 0)
printf '0\t0\t0\t%s\t%s\t%s\t\tX11 screen\n' "${dims% *}" "${dims#* }" "$icc"
)sh";

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_profile(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.empty() || text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, text.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int v = 0;
      if (k < n) {
        v = sextet(text[i + k]);
        if (v < 0) return std::nullopt;
      }
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
    }
    for (std::size_t k = 0; k + 1 < n; ++k)
      out.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
  }
  if (out.size() < 132 ||
      std::string_view(reinterpret_cast<const char*>(out.data()) + 36, 4) != "acsp")
    return std::nullopt;
  return out;
}

Reading parse(std::string_view raw) {
  const std::string text = corvanthel_base::utf8_lossy(raw);
  std::vector<Screen> screens;
  std::optional<double> first_height;
  std::string first_line;
  bool first_seen = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!first_seen) {
      first_line = trimmed(line);
      first_seen = true;
    }
    if (corvanthel_base::trim_unicode_whitespace(line).empty()) continue;
    std::vector<std::string> fields;
    while (fields.size() < 7) {
      const auto tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      fields.push_back(trimmed(line.substr(0, tab)));
      line.remove_prefix(tab + 1);
    }
    if (fields.size() < 7) continue;
    fields.push_back(trimmed(line));
    const auto number = screen_number(fields[0]);
    std::array<std::optional<double>, 4> f = {finite_number(fields[1]), finite_number(fields[2]),
                                              finite_number(fields[3]), finite_number(fields[4])};
    if (!number || !f[0] || !f[1] || !f[2] || !f[3]) continue;
    Screen s;
    s.number = *number;
    if (auto profile = decode_profile(fields[5]))
      s.profile = std::make_shared<const std::vector<std::uint8_t>>(std::move(*profile));
    if (!fields[6].empty()) s.profile_name = fields[6];
    s.name = fields[7].empty() ? fmt::format("Display {}", *number) : fields[7];
    if (!first_height) first_height = *f[3];
    s.frame = {*f[0], *first_height - (*f[1] + *f[3]), *f[2], *f[3]};
    screens.push_back(std::move(s));
  }
  if (!screens.empty()) return screens;
  if (!first_line.empty()) return fmt::format("couldn't read the display list: {}", first_line);
  return std::string("the display reader returned nothing");
}

std::expected<HelperRun, std::string> run_helper(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 std::chrono::milliseconds limit) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return std::unexpected(
        fmt::format("couldn't run the display profile reader: {}", std::strerror(errno)));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected(
        fmt::format("couldn't run the display profile reader: {}", std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return std::unexpected(
        fmt::format("couldn't run the display profile reader: {}", std::strerror(rc)));
  }
  // Each pipe is read to its end by its own thread, which owns the buffer it fills.
  auto out_text = std::make_shared<std::string>();
  auto err_text = std::make_shared<std::string>();
  auto reader = [](int fd, std::shared_ptr<std::string> into) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      into->append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
  };
  std::thread out_reader(reader, out[0], out_text);
  std::thread err_reader(reader, err[0], err_text);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      const std::string e = std::strerror(errno);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      out_reader.detach();
      err_reader.detach();
      return std::unexpected(fmt::format("waiting for the display profile reader failed: {}", e));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      out_reader.detach();
      err_reader.detach();
      return std::unexpected(
          fmt::format("reading the display profiles took longer than {} s and was stopped",
                      std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  out_reader.join();
  err_reader.join();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string code = WIFEXITED(status) ? fmt::format("exit status: {}", WEXITSTATUS(status))
                                               : fmt::format("signal: {}", WTERMSIG(status));
    std::string_view first = *err_text;
    first = first.substr(0, first.find('\n'));
    const std::string line = trimmed(corvanthel_base::utf8_lossy(first));
    return std::unexpected(fmt::format("reading the display profiles failed ({}){}", code,
                                       line.empty() ? std::string() : ": " + line));
  }
  return HelperRun{std::move(*out_text)};
}

std::pair<std::string, std::vector<std::string>> helper_command() {
  return {"/bin/sh", {"-c", std::string(kScript)}};
}

corvanthel_base::Receiver<Reading> detect_async() {
  auto [tx, rx] = corvanthel_base::channel<Reading>();
  std::thread([tx = std::move(tx)] {
    const auto [program, args] = helper_command();
    auto run = run_helper(program, args, kHelperLimit);
    (void)tx.send(run ? parse(run->out) : Reading(run.error()));
  }).detach();
  return std::move(rx);
}

}  // namespace corvanthel::monitor_profile
