/*
 * Finds the connected screens and their colour profiles by running a shell script and reading its
 * tab-separated output. detect_async starts a worker thread that passes helper_command's script to
 * run_helper, turns the output into a Reading with parse, and sends it through a channel.
 * run_helper keeps the script within a time limit and watches a stop flag shared with Worker,
 * whose destructor sets it and joins the thread. Failures travel the same way as results, as a
 * message in the Reading.
 */
#include "corvanthel/monitor_profile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "corvanthel/spawn.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel::monitor_profile {

namespace {

constexpr std::chrono::seconds kHelperLimit{10};

std::string trimmed(std::string_view text) {
  return std::string(corvanthel_base::trim_unicode_whitespace(text));
}

// The whole text must be a number, so "12px" is refused. from_chars takes no leading "+", hence
// the skip, but it does accept "inf" and "nan", hence the finite check.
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

// Parsing into an unsigned type refuses a minus sign, and a value beyond 32 bits is refused rather
// than wrapped.
std::optional<std::uint32_t> screen_number(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Gives -1 for anything outside the base64 alphabet, "=" included. decode_profile strips padding
// from the end first, so a "=" in the middle makes the whole text invalid.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The script the helper shell runs: one line per connected output that xrandr lists (its
// position made relative to the first output's top-left corner, y counted upwards from the first
// output's bottom), with colord's profile for the output or else the root window's
// "_ICC_PROFILE" ("_ICC_PROFILE_{n}" for the n-th screen); without xrandr one line for the X
// screen. The property's bytes are printed by xprop as decimal numbers, which awk turns into
// base64 so that no byte has to pass through the shell.
constexpr std::string_view kScript = R"sh(
atom_base64() {
  xprop -root -notype "$1" 2>/dev/null | sed -n "s/^$1 = //p" | tr ',' ' ' | LC_ALL=C awk '
    BEGIN { d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/" }
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      for (i = 0; i < n; i += 3) {
        v = b[i] * 65536 + (i + 1 < n ? b[i + 1] * 256 : 0) + (i + 2 < n ? b[i + 2] : 0)
        printf "%s%s", substr(d, int(v / 262144) % 64 + 1, 1), substr(d, int(v / 4096) % 64 + 1, 1)
        printf "%s%s", (i + 1 < n ? substr(d, int(v / 64) % 64 + 1, 1) : "="), (i + 2 < n ? substr(d, v % 64 + 1, 1) : "=")
      }
    }'
}
colord_profile() {
  file=; title=
  command -v colormgr >/dev/null 2>&1 || return 0
  dev=$(LC_ALL=C colormgr find-device-by-property XRANDR_name "$1" 2>/dev/null | sed -n 's/^Object Path: *//p' | head -n 1)
  [ -n "$dev" ] || return 0
  prof=$(LC_ALL=C colormgr device-get-default-profile "$dev" 2>/dev/null)
  file=$(printf '%s\n' "$prof" | sed -n 's/^Filename: *//p' | head -n 1)
  title=$(printf '%s\n' "$prof" | sed -n 's/^Title: *//p' | head -n 1)
}
outs=$(xrandr --query 2>/dev/null | sed -n 's/^\([^ ]*\) connected \(primary \)\{0,1\}\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\).*/\3 \4 \5 \6 \1/p')
if [ -z "$outs" ]; then
  dims=$(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p' | head -n 1)
  [ -n "$dims" ] || { echo "no X display to read" >&2; exit 1; }
  outs="$dims 0 0 X11 screen"
fi
n=0
printf '%s\n' "$outs" | while read -r w h x y name; do
  if [ "$n" = 0 ]; then x0=$x; y0=$y; h0=$h; fi
  colord_profile "$name"
  icc=
  [ -n "$file" ] && [ -r "$file" ] && icc=$(base64 -w 0 < "$file")
  if [ -z "$icc" ]; then
    title=
    if [ "$n" = 0 ]; then icc=$(atom_base64 _ICC_PROFILE); else icc=$(atom_base64 "_ICC_PROFILE_$n"); fi
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$((x - x0))" "$((h0 - (y - y0) - h))" "$w" "$h" "$icc" "$title" "$name"
  n=$((n + 1))
done
)sh";

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_profile(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One character left over after the groups of four would carry only 6 bits, too few for a byte.
  if (text.empty() || text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  // Each group of four characters fills 24 bits, read out as bytes from the top. "TWFu" is 19, 22,
  // 5, 46, which makes 0x4D616E and three bytes. A short last group is filled up with zeros and
  // gives one byte fewer than it has characters: "TWE" makes 0x4D6100, of which 4D and 61 are
  // kept.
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
  // An ICC profile carries "acsp" at byte 36. The size test comes first, so that this read stays
  // within the buffer.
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
    // Kept for the error message in case no line can be used. Only the very first line counts,
    // even when it is blank.
    if (!first_seen) {
      first_line = trimmed(line);
      first_seen = true;
    }
    // Trimmed for this test only: tabs count as whitespace, so trimming the line itself would lose
    // the separators of empty fields at its ends.
    if (corvanthel_base::trim_unicode_whitespace(line).empty()) continue;
    std::vector<std::string> fields;
    // Splits at the first seven tabs and leaves the rest as the eighth field, so a tab inside the
    // output's name stays part of it. Lines with fewer tabs are skipped.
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
    s.id = *number;
    // A missing or invalid profile doesn't drop the screen; it is listed without one.
    if (auto profile = decode_profile(fields[5]))
      s.profile = std::make_shared<const std::vector<std::uint8_t>>(std::move(*profile));
    if (!fields[6].empty()) s.profile_name = fields[6];
    s.name = fields[7].empty() ? fmt::format("Display {}", *number) : fields[7];
    if (!first_height) first_height = *f[3];
    // Turns the script's upward y, measured from the first screen's bottom, into a downward one
    // from its top. With a first screen 1080 high, a second one 1440 high and level with it at the
    // top arrives as y = -360, and 1080 - (-360 + 1440) gives 0.
    s.frame = {*f[0], *first_height - (*f[1] + *f[3]), *f[2], *f[3]};
    screens.push_back(std::move(s));
  }
  if (!screens.empty()) return screens;
  if (!first_line.empty()) return fmt::format("couldn't read the display list: {}", first_line);
  return std::string("the display reader returned nothing");
}

// Returns the helper's standard output if it exits with status 0, else a message. On each way out
// after a successful start, the process group is killed, the helper reaped and both readers
// joined, so no process of that group or thread is left behind. The stop flag may be null.
corvanthel_base::Expected<HelperRun, std::string> run_helper(const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             std::chrono::milliseconds limit,
                                                             const std::atomic<bool>* stop) {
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
  // The helper and the tools it runs form one process group, stopped together.
  auto started = spawn::start({.program = program,
                               .args = args,
                               .own_group = true,
                               .stdio = {spawn::kNull, out[1], err[1]}});
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed by now. If they stayed open, the readers would never see
  // the end of the pipes and the joins below would hang.
  if (!started) {
    ::close(out[0]);
    ::close(err[0]);
    return std::unexpected(
        fmt::format("couldn't run the display profile reader: {}", std::strerror(started.error())));
  }
  const pid_t pid = *started;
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
  // Both pipes are drained at once: if one were read only after the other, a helper that filled
  // the waiting pipe would block and never end.
  std::thread out_reader(reader, out[0], out_text);
  std::thread err_reader(reader, err[0], err_text);
  // Stops the whole group; once it is gone nothing holds the pipes open and the readers end.
  auto stop_group = [&] {
    ::kill(-pid, SIGKILL);
    (void)spawn::wait(pid);
    out_reader.join();
    err_reader.join();
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The ended helper is left unreaped, so that its group id stays its own until the group is
    // stopped below.
    siginfo_t info{};
    const int polled = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // With WNOHANG a helper that is still running also gives 0, but leaves the zeroed si_pid as it
    // is, so the pid has to be compared too.
    if (polled == 0 && info.si_pid == pid) break;
    if (polled < 0 && errno != EINTR) {
      // Taken before stop_group(), whose calls may change errno.
      const std::string e = std::strerror(errno);
      stop_group();
      return std::unexpected(fmt::format("waiting for the display profile reader failed: {}", e));
    }
    if (stop && stop->load(std::memory_order_acquire)) {
      stop_group();
      return std::unexpected(std::string("the display profile reader was stopped"));
    }
    // Checked after the exit test, so a helper found to have ended counts as finished even if the
    // limit has just passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      stop_group();
      return std::unexpected(
          fmt::format("reading the display profiles took longer than {} s and was stopped",
                      std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Tools the helper left running in the background would keep the pipes open.
  ::kill(-pid, SIGKILL);
  const auto waited = spawn::wait(pid);
  // The buffers may be read only after these joins, since the readers append to them until then.
  out_reader.join();
  err_reader.join();
  const int status = waited.value_or(0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string code = WIFEXITED(status) ? fmt::format("exit status: {}", WEXITSTATUS(status))
                                               : fmt::format("signal: {}", WTERMSIG(status));
    // Only the first line of the error output goes into the message. Without a display the script
    // gives "reading the display profiles failed (exit status: 1): no X display to read".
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

// Returns at once; the single Reading arrives through the channel. The thread holds its own share
// of the stop flag, so the raw pointer given to run_helper stays valid for the whole run.
Detection detect_async() {
  auto [tx, rx] = corvanthel_base::channel<Reading>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([tx = std::move(tx), stop] {
    const auto [program, args] = helper_command();
    auto run = run_helper(program, args, kHelperLimit, stop.get());
    (void)tx.send(run ? parse(run->out) : Reading(run.error()));
  });
  return Detection{std::move(rx), Worker(std::move(worker), std::move(stop))};
}

Worker::Worker(std::thread thread, std::shared_ptr<std::atomic<bool>> stop)
    : thread_(std::move(thread)), stop_(std::move(stop)) {}

Worker::~Worker() { stop(); }

// The flag must be set before the join, or the join could last until the helper ends or reaches
// its limit. run_helper looks at the flag between sleeps of 20 ms, kills the group and returns.
// Calling this again is harmless, because the thread is no longer joinable.
void Worker::stop() {
  if (stop_) stop_->store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

}  // namespace corvanthel::monitor_profile
