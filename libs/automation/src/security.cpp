/*
 * Provides the shared control token and checks it on a connection. token_inputs settles where the
 * token comes from, and server_token turns that choice into one lower-case token, taken as given,
 * read from a file, or generated and stored. authentication_reply then parses a client's line and
 * compares the presented token with that one through tokens_equal. Failures travel as
 * AutomationError values, whose kind matters: server_token creates a file only after an Io error
 * on a path that does not exist.
 */
#include "corvanthel_automation/security.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_automation::security {

namespace json = corvanthel_base::json;

namespace {

constexpr std::size_t kMaxTokenFile = 65536;
constexpr std::string_view kBadToken =
    "control token must contain exactly 64 hexadecimal characters";

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Accepts both letter cases but no surrounding white space, so callers must trim first and fold
// with lower afterwards.
bool is_token(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Folding A to F is enough because the callers pass only text that is_token accepted.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Any stat failure counts as absent, and a link is followed, so one that points nowhere is absent
// too.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// A variable that is set but empty gives an empty string, not nullopt.
std::optional<std::string> process_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

// An explicit argument wins over its environment variable. Token and file are settled
// independently, so a token argument together with the file variable fills both fields, which
// server_token refuses.
TokenInputs token_inputs(std::optional<std::string> token, std::optional<std::string> token_file,
                         const EnvLookup& env) {
  TokenInputs out;
  if (token) {
    // An argument is taken unchecked here, while an environment value that is not UTF-8 counts as
    // unset; the format is checked later in server_token.
    out.token = std::move(token);
  } else if (auto v = env("CORVANTHEL_CONTROL_TOKEN"); v && corvanthel_base::is_valid_utf8(*v)) {
    out.token = std::move(v);
  }
  out.token_file = token_file ? std::move(token_file) : env("CORVANTHEL_CONTROL_TOKEN_FILE");
  return out;
}

// Draws 32 random bytes from the kernel and writes each as two lower-case digits, high half first,
// giving 64 characters; the byte 0x3f becomes "3f".
corvanthel_base::Expected<std::string, AutomationError> generate_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from what
  // it already has.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          AutomationError::rejected("cannot generate control token: " + errno_text(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(kTokenLength);
  for (unsigned char b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 0xF];
  }
  return token;
}

// Returns the token in the letter case the file uses. Open, read and encoding failures are Io
// errors, while readable text that is no token is a rejection; server_token depends on that
// difference.
corvanthel_base::Expected<std::string, AutomationError> read_token_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(AutomationError::io(path + ": " + errno_text(errno)));
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the cause is saved first.
      const int err = errno;
      ::close(fd);
      return std::unexpected(AutomationError::io(path + ": " + errno_text(err)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // A token file holds 65 bytes; one of more than 64 KiB (a device, a wrong file) is refused
    // as not a token instead of being read without end.
    if (text.size() > kMaxTokenFile) {
      ::close(fd);
      return std::unexpected(AutomationError::rejected(std::string(kBadToken)));
    }
  }
  ::close(fd);
  if (!corvanthel_base::is_valid_utf8(text))
    return std::unexpected(AutomationError::io(path + ": stream did not contain valid UTF-8"));
  // Trimming lets the newline written by create_token_file, or added by an editor, pass the exact
  // length check.
  const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(text);
  if (!is_token(trimmed)) return std::unexpected(AutomationError::rejected(std::string(kBadToken)));
  return std::string(trimmed);
}

// Creates missing parent folders, then writes the token and a newline. The caller must pass a
// valid token, as nothing is checked here.
corvanthel_base::Expected<void, AutomationError> create_token_file(const std::string& path,
                                                                   std::string_view token) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent part, and there is no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(AutomationError::io(parent.string() + ": " + ec.message()));
  }
  // O_EXCL makes creation fail if the name already exists, so a token stored by another process is
  // not overwritten. Mode 0600 limits access to the owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(AutomationError::io(path + ": " + errno_text(errno)));
  std::string content(token);
  content += '\n';
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno and would repeat without end, so it is reported as
    // EIO.
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(AutomationError::io(path + ": " + errno_text(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

// Without a token or a file, a fresh token is returned and stored nowhere. With a file, its
// content wins, and the fresh token is used only if the file has to be created.
corvanthel_base::Expected<std::string, AutomationError> server_token(
    const std::optional<std::string>& token, const std::optional<std::string>& token_file) {
  if (token && token_file) {
    return std::unexpected(
        AutomationError::rejected("use either a control token or a control token file, not both"));
  }
  if (token) {
    if (!is_token(*token))
      return std::unexpected(AutomationError::rejected(std::string(kBadToken)));
    return lower(*token);
  }
  // The token is generated before the file is looked at, so a failure here ends the call even if
  // the file could be read.
  auto generated = generate_token();
  if (!generated || !token_file) return generated;
  const std::string& path = *token_file;
  auto read = read_token_file(path);
  if (read) return lower(std::move(*read));
  // Only an absent file leads on to creation. One that exists but cannot be read, or holds
  // something else, is reported and left as it is.
  if (!read.error().is<AutomationError::Io>() || path_exists(path)) return read;
  auto created = create_token_file(path, *generated);
  if (created) return generated;
  // Another process may have created the file meanwhile: then its token is the common one.
  if (created.error().is<AutomationError::Io>() && path_exists(path)) {
    auto again = read_token_file(path);
    if (!again) return again;
    return lower(std::move(*again));
  }
  return std::unexpected(created.error());
}

// Sets the same limit for receiving and sending. A zero timeout means the socket waits without
// limit.
corvanthel_base::Expected<void, std::error_code> configure_stream(
    int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // timeval wants seconds and microseconds apart: 2500 ms becomes 2 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0)
      return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return {};
}

// Compares every byte whatever the differences, so the work does not reveal how much of a guess
// was right. Letter case counts, so a client must send the lower-case form that server_token
// returns.
bool tokens_equal(std::string_view presented, std::string_view token) {
  if (presented.size() != kTokenLength || token.size() != kTokenLength) return false;
  // Four 16-byte blocks, their differences combined, one test at the end.
  unsigned diff[4] = {0, 0, 0, 0};
  for (std::size_t block = 0; block < 4; ++block) {
    for (std::size_t i = 0; i < 16; ++i) {
      const std::size_t k = block * 16 + i;
      // OR keeps a difference once found; a plain assignment would let a later equal byte erase
      // it.
      diff[block] |=
          static_cast<unsigned char>(presented[k]) ^ static_cast<unsigned char>(token[k]);
    }
  }
  volatile unsigned all = diff[0] | diff[1] | diff[2] | diff[3];
  return all == 0;
}

// Expects a line such as {"id":1,"method":"auth","params":{"token":"..."}}. The flag beside the
// reply tells the caller whether the client was accepted. Each refusal has the same text, so the
// client does not learn which part was wrong.
AuthReply authentication_reply(std::string_view line, std::string_view token) {
  auto refused = [](json::Value id) {
    return AuthReply{
        json::Object{{"error", "authentication required"}, {"id", std::move(id)}, {"ok", false}},
        false};
  };
  // The base reader allows only JSON white space (space, tab, line feed, carriage return)
  // around the value.
  auto parsed = json::parse(line);
  if (!parsed) return refused(nullptr);
  const json::Value* id = parsed->find("id");
  // The id is copied before the checks so that a refusal also carries it and the client can match
  // the reply to its request.
  json::Value reply_id = id ? *id : json::Value();
  const json::Value* method = parsed->find("method");
  const json::Value* params = parsed->find("params");
  const json::Value* presented = params ? params->find("token") : nullptr;
  const bool accepted = method && method->is_string() && method->as_string() == "auth" &&
                        presented && presented->is_string() &&
                        tokens_equal(presented->as_string(), token);
  if (!accepted) return refused(std::move(reply_id));
  return {json::Object{{"id", std::move(reply_id)},
                       {"ok", true},
                       {"result", json::Object{{"authenticated", true}}}},
          true};
}

}  // namespace corvanthel_automation::security
