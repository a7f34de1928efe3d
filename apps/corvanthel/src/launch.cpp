/*
 * Turns the environment and the command line into LaunchOptions, or ends the process when there is
 * nothing to start. parse_launch does the reading without printing or exiting: it gathers problems
 * in the options' error list and reports a version or help request as its own result type.
 * command_line_phase feeds it the real arguments and environment, then does the printing and
 * exiting, so its caller gets options back only when the error list is empty.
 */
#include "corvanthel/launch.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel {

using corvanthel_base::is_valid_utf8;
using corvanthel_base::trim_unicode_whitespace;

std::string version_text() { return fmt::format("{} (dev build)", kPackageVersion); }

std::string usage_text() {
  return "usage: corvanthel [option...] [file...]\n"
         "  --control <port>                  serve automation clients on this local port\n"
         "  --control-token <token>           the token automation clients must give\n"
         "  --control-token-file <file>       the file that holds that token\n"
         "  --automation-read-root <folder>   the folder automation may read from\n"
         "  --automation-write-root <folder>  the folder automation may write to\n"
         "  --safe-gpu                        draw with the CPU renderer for this start\n"
         "  --version                         print the version and end\n"
         "  -h, --help                        print this text and end\n";
}

// The label names the value's source in the error text, so one check serves both the variable and
// the option. Port 0 is accepted.
corvanthel_base::Expected<std::uint16_t, std::string> parse_control_port(std::string_view value,
                                                                         std::string_view label) {
  auto refuse = [&] {
    return std::unexpected(fmt::format(
        "{}: `{}` is not a valid port (expected a number from 0 to 65535)", label, value));
  };
  // Text that isn't valid UTF-8 is left untrimmed; it has a byte outside the digits and is refused
  // below. For " +80 " the trim and the sign step leave "80", while a lone "+" leaves nothing and
  // is refused.
  std::string_view text = is_valid_utf8(value) ? trim_unicode_whitespace(value) : value;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return refuse();
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return refuse();
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return refuse();  // stops before any overflow
  }
  return static_cast<std::uint16_t>(port);
}

std::variant<LaunchOptions, ShowVersion, ShowHelp> parse_launch(const EnvLookup& env,
                                                                std::span<const std::string> args) {
  LaunchOptions opts;

  // The environment is read first, so that options on the command line overwrite it. A blank port
  // variable counts as unset, but a malformed one stays in the error list even if --control later
  // gives a valid port.
  if (auto port = env("CORVANTHEL_CONTROL_PORT");
      port && is_valid_utf8(*port) && !trim_unicode_whitespace(*port).empty()) {
    if (auto parsed = parse_control_port(*port, "CORVANTHEL_CONTROL_PORT")) {
      opts.control_port = *parsed;
    } else {
      opts.errors.push_back(parsed.error());
    }
  }
  if (auto root = env("CORVANTHEL_AUTOMATION_READ_ROOT")) opts.automation_read_root = *root;
  if (auto root = env("CORVANTHEL_AUTOMATION_WRITE_ROOT")) opts.automation_write_root = *root;

  // An option's value is the next argument unchanged, even when it starts with "--".
  std::size_t i = 0;
  // Moves i onto the value, so the main loop doesn't read it again as an option or a file: in
  // "--control 80 a.txt" only "a.txt" becomes a file.
  auto next_value = [&]() -> std::optional<std::string> {
    if (i + 1 < args.size()) return args[++i];
    return std::nullopt;
  };
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--control") {
      if (auto value = next_value()) {
        if (auto parsed = parse_control_port(*value, "--control")) {
          opts.control_port = *parsed;
        } else {
          opts.errors.push_back(parsed.error());
        }
      } else {
        opts.errors.push_back("--control: missing port value (expected `--control <port>`)");
      }
    } else if (arg == "--control-token") {
      opts.control_token = next_value();
    } else if (arg == "--control-token-file") {
      opts.control_token_file = next_value();
    } else if (arg == "--automation-read-root") {
      opts.automation_read_root = next_value();
    } else if (arg == "--automation-write-root") {
      opts.automation_write_root = next_value();
    } else if (arg == "--safe-gpu") {
      opts.safe_gpu = true;
    } else if (arg == "--version") {
      // Returns at once, so errors collected so far are dropped and later arguments aren't read.
      // The help case below does the same.
      return ShowVersion{};
    } else if (arg == "--help" || arg == "-h") {
      return ShowHelp{};
    } else if (arg.starts_with("-psn_")) {
      // The process serial number a launcher may pass: ignored.
    } else if (arg.starts_with("--")) {
      // A mistyped or unknown option, not a file ("./--name" opens a file of that name).
      opts.errors.push_back(fmt::format("`{}` is not an option", arg));
      opts.unknown_option = true;
    } else {
      // Anything else is a file to open, also one whose bytes are not UTF-8 (file names on this
      // system are bytes).
      opts.files.push_back(arg);
    }
  }
  return opts;
}

// Exits with status 0 after printing the version or help, and with 2 after listing all errors on
// stderr. The usage text follows the errors only if an unknown option was among them, not for a
// bad port alone.
LaunchOptions command_line_phase(int argc, char** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  auto env = [](const char* name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  };
  auto result = parse_launch(env, args);
  if (std::holds_alternative<ShowVersion>(result) || std::holds_alternative<ShowHelp>(result)) {
    const std::string text = std::holds_alternative<ShowVersion>(result)
                                 ? fmt::format("corvanthel {}\n", version_text())
                                 : usage_text();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  auto& opts = std::get<LaunchOptions>(result);
  if (!opts.errors.empty()) {
    for (const auto& e : opts.errors)
      std::fputs(fmt::format("corvanthel: {}\n", e).c_str(), stderr);
    if (opts.unknown_option) std::fputs(usage_text().c_str(), stderr);
    std::exit(2);
  }
  // The name refers to the value inside the variant, so without the move the options would be
  // copied.
  return std::move(opts);
}

}  // namespace corvanthel
