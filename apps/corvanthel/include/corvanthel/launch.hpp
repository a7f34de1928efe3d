// Command line and environment: the first phase of start-up, which turns the environment and
// the arguments into one LaunchOptions value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/version.hpp"

namespace corvanthel {

// The package version (the project version of the build) and the version text printed by
// "--version": "<version> (dev build)".
using corvanthel_base::kPackageVersion;
[[nodiscard]] std::string version_text();

struct LaunchOptions {
  std::optional<std::uint16_t> control_port;
  std::optional<std::string> control_token;
  std::optional<std::string> control_token_file;
  // Paths are kept as the bytes they were given.
  std::optional<std::string> automation_read_root;
  std::optional<std::string> automation_write_root;
  bool safe_gpu = false;
  std::vector<std::string> files;   // in command-line order
  std::vector<std::string> errors;  // in order of detection
  // An argument named an option that does not exist: the usage text follows the errors.
  bool unknown_option = false;

  friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

// Parses a control port from `value`, naming its source `label` ("--control" or
// "CORVANTHEL_CONTROL_PORT") in the error message.
[[nodiscard]] corvanthel_base::Expected<std::uint16_t, std::string> parse_control_port(
    std::string_view value, std::string_view label);

// "--version" was given: print the version line and stop with status 0.
struct ShowVersion {};
// "--help" was given: print the usage text and stop with status 0.
struct ShowHelp {};

// What "--help" prints, and what follows the errors of an option that does not exist.
[[nodiscard]] std::string usage_text();

// Reads an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Steps 1 and 2 of the command-line phase: the environment, then the arguments (without the
// program path). Errors are collected in LaunchOptions::errors; "--version" and "--help" win
// over them, whichever comes first.
[[nodiscard]] std::variant<LaunchOptions, ShowVersion, ShowHelp> parse_launch(
    const EnvLookup& env, std::span<const std::string> args);

// The whole phase over the real process: prints the version line or the usage text (exit 0) or
// the collected errors (exit 2) and ends the process; otherwise returns the options.
[[nodiscard]] LaunchOptions command_line_phase(int argc, char** argv);

}  // namespace corvanthel
