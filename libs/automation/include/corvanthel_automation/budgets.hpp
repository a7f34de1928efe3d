// Reply budgets: every reply line of the control server is encoded into memory against a byte
// limit before a byte is sent; a reply over the limit is replaced by a short failure reply, so a
// client never receives a cut line and no unbounded buffer is built.
//
// Threads: each call works on its own buffer; nothing is shared.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_automation/error.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_automation::budgets {

// Bytes of one reply line, its line feed included.
inline constexpr std::size_t kResponseBudget = 8'388'608;
// The line sent when even the replacement reply cannot be encoded.
inline constexpr std::string_view kLastResort =
    R"({"id":null,"ok":false,"error":"response budget exceeded"})";

// A byte sink that takes bytes only while its total stays within the limit.
class LimitedWriter {
 public:
  explicit LimitedWriter(std::size_t limit) : limit_(limit) {}
  // Appends all of `bytes`, or refuses with "response exceeds {limit} bytes" (nothing appended)
  // or "response allocation failed: {}".
  [[nodiscard]] corvanthel_base::Expected<std::size_t, AutomationError> write(
      std::string_view bytes);
  [[nodiscard]] const std::string& buffer() const { return buffer_; }
  // Bytes that may still be written.
  [[nodiscard]] std::size_t room() const {
    return buffer_.size() > limit_ ? 0 : limit_ - buffer_.size();
  }
  [[nodiscard]] std::size_t limit() const { return limit_; }
  [[nodiscard]] std::string take() { return std::move(buffer_); }

 private:
  std::string buffer_;
  std::size_t limit_;
};

// The compact JSON text of `value` (members in byte order of their names), refused with
// "response encoding failed: {}" when it would pass `limit` bytes.
[[nodiscard]] corvanthel_base::Expected<std::string, AutomationError> encode_with_limit(
    const corvanthel_base::json::Value& value, std::size_t limit = kResponseBudget - 1);

// The text of the reply line without its line feed: the reply's encoding, else the replacement
// reply with the reply's id, else the last-resort text.
[[nodiscard]] std::string reply_text(const corvanthel_base::json::Value& reply,
                                     std::size_t budget = kResponseBudget);

// The moment by which a whole reply line must have been taken by the socket.
using Deadline = std::chrono::steady_clock::time_point;

// Sends `bytes` whole on the socket `fd`, repeating interrupted sends. With a deadline the send
// fails with a time-out once the deadline passes, however little or much the peer reads
// meanwhile; without one it waits as long as the socket's own send time-out allows each send.
[[nodiscard]] corvanthel_base::Expected<void, std::error_code> send_all(
    int fd, std::string_view bytes, std::optional<Deadline> deadline = std::nullopt);

// Sends the reply line (reply_text, then one line feed) on the connected socket `fd`, the whole
// line by `deadline` when one is given.
[[nodiscard]] corvanthel_base::Expected<void, std::error_code> write_reply(
    int fd, const corvanthel_base::json::Value& reply, std::size_t budget = kResponseBudget,
    std::optional<Deadline> deadline = std::nullopt);

}  // namespace corvanthel_automation::budgets
