// The control token and the authentication of control connections: where the token comes from
// (command line, environment, token file or the system's entropy source), the token file, the
// socket time-outs of a connection and the check of its authentication line.
//
// Threads: `authentication_reply`, `tokens_equal` and `configure_stream` share nothing and may
// run on any thread; token set-up runs once at start-up.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_automation/error.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_automation::security {

// Digits of a control token.
inline constexpr std::size_t kTokenLength = 64;
// Receive and send time-out of a control connection.
inline constexpr std::chrono::milliseconds kSocketTimeout{30'000};

// Reads an environment variable: its bytes, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process's own environment.
[[nodiscard]] std::optional<std::string> process_env(const char* name);

struct TokenInputs {
  std::optional<std::string> token;
  std::optional<std::string> token_file;
  friend bool operator==(const TokenInputs&, const TokenInputs&) = default;
};

// The token and token file to use: the command line's values, else CORVANTHEL_CONTROL_TOKEN
// (only when it is UTF-8) and CORVANTHEL_CONTROL_TOKEN_FILE. The two are resolved apart.
[[nodiscard]] TokenInputs token_inputs(std::optional<std::string> token,
                                       std::optional<std::string> token_file,
                                       const EnvLookup& env = process_env);

// The server's token, 64 lower-case hexadecimal digits: the given token, the token file's (which
// is created with a new token when it does not exist), or a new one.
[[nodiscard]] corvanthel_base::Expected<std::string, AutomationError> server_token(
    const std::optional<std::string>& token, const std::optional<std::string>& token_file);

// 64 lower-case hexadecimal digits from 32 bytes of the system's entropy source.
[[nodiscard]] corvanthel_base::Expected<std::string, AutomationError> generate_token();

// The token in a token file: its text without surrounding white space, case unchanged.
[[nodiscard]] corvanthel_base::Expected<std::string, AutomationError> read_token_file(
    const std::string& path);

// Creates the token file (mode 0600, only when it does not exist yet, missing folders first)
// holding the token and a line feed.
[[nodiscard]] corvanthel_base::Expected<void, AutomationError> create_token_file(
    const std::string& path, std::string_view token);

// Sets the receive and send time-outs of the connected socket `fd`, the receive one first.
[[nodiscard]] corvanthel_base::Expected<void, std::error_code> configure_stream(
    int fd, std::chrono::milliseconds timeout = kSocketTimeout);

// True when both texts are 64 bytes long and equal. Every byte is looked at before the answer,
// so the time taken does not tell where the first difference lies.
[[nodiscard]] bool tokens_equal(std::string_view presented, std::string_view token);

// The reply to a connection's first line and whether the connection is now authenticated.
struct AuthReply {
  corvanthel_base::json::Value reply;
  bool accepted = false;
};
[[nodiscard]] AuthReply authentication_reply(std::string_view line, std::string_view token);

}  // namespace corvanthel_automation::security
