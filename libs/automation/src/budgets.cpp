/*
 * Turns a JSON reply into one line of bounded size and sends it over a socket. write_reply gets
 * the text from reply_text, which encodes through a LimitedWriter and falls back to a short error
 * reply when that fails; send_all then pushes out the text and a line feed. Encoding ends before
 * the first byte is sent, so a reply that is too large never leaves a partial line on the
 * connection.
 */
#include "corvanthel_automation/budgets.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/json_writer.hpp"

namespace corvanthel_automation::budgets {

namespace json = corvanthel_base::json;

corvanthel_base::Expected<std::size_t, AutomationError> LimitedWriter::write(
    std::string_view bytes) {
  // A write is taken whole or refused whole: a refusal leaves the buffer as it was.
  if (bytes.size() > room())
    return std::unexpected(
        AutomationError::rejected(fmt::format("response exceeds {} bytes", limit_)));
  const std::size_t needed = buffer_.size() + bytes.size();
  if (buffer_.capacity() < needed) {
    try {
      // Doubling keeps reallocations few when a reply arrives in many small pieces. With capacity
      // 100, 90 bytes held and 300 more to come, `needed` wins and 390 is asked for.
      buffer_.reserve(std::max({buffer_.capacity() * 2, needed, std::size_t{8}}));
    } catch (const std::bad_alloc& e) {
      return std::unexpected(
          AutomationError::rejected(fmt::format("response allocation failed: {}", e.what())));
    }
  }
  buffer_.append(bytes);
  return bytes.size();
}

namespace {

// Writes `root` compactly into `w`, stopping at the first refused write. Containers are walked
// with an explicit stack, so a deep tree costs no call depth.
corvanthel_base::Expected<void, std::string> write_value(LimitedWriter& w,
                                                         const json::Value& root) {
  std::string scratch;
  auto put = [&](std::string_view text) -> corvanthel_base::Expected<void, std::string> {
    auto r = w.write(text);
    if (!r) return std::unexpected(to_string(r.error()));
    return {};
  };
  auto leaf = [&](const json::Value& v) -> corvanthel_base::Expected<void, std::string> {
    scratch.clear();
    switch (v.kind()) {
      case json::Kind::Null: return put("null");
      case json::Kind::Bool: return put(v.as_bool() ? "true" : "false");
      case json::Kind::UInt: {
        // The longest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run
        // out of space and its error code is not read.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.as_uint());
        return put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
      }
      case json::Kind::Int: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
        return put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
      }
      case json::Kind::Float: json::append_number(scratch, v.as_float()); return put(scratch);
      // The 2 stands for the quotes: with 10 bytes of room an 8-byte text passes this check and a
      // 9-byte one does not. Growth through escapes is caught by put.
      case json::Kind::String: {
        // Escaping only lengthens a text, so one that cannot fit unescaped is refused before
        // its escaped copy is built.
        if (v.as_string().size() + 2 > w.room())
          return std::unexpected(fmt::format("response exceeds {} bytes", w.limit()));
        json::append_string(scratch, v.as_string());
        return put(scratch);
      }
      default: return {};
    }
  };
  struct Frame {
    const json::Value* v;
    std::size_t next;
  };
  // The containers still open, outermost first, each with the index of its next child. The
  // pointers lead into `root`, which must not change during the walk.
  std::vector<Frame> stack;
  auto open = [&](const json::Value& v) -> corvanthel_base::Expected<void, std::string> {
    if (v.is_array()) {
      stack.push_back({&v, 0});
      return put("[");
    }
    if (v.is_object()) {
      stack.push_back({&v, 0});
      return put("{");
    }
    return leaf(v);
  };
  if (auto r = open(root); !r) return r;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const json::Value& v = *top.v;
    const bool is_array = v.is_array();
    const std::size_t count = is_array ? v.as_array().size() : v.as_object().size();
    // An empty container gets here on its first turn, so its closing bracket directly follows the
    // opening one.
    if (top.next == count) {
      stack.pop_back();
      if (auto r = put(is_array ? "]" : "}"); !r) return r;
      continue;
    }
    // The index moves on before open is called, because open may push a frame and reallocate the
    // stack, which leaves `top` dangling. `v` stays valid: it refers to the JSON value, not to the
    // frame.
    const std::size_t i = top.next++;
    if (i > 0) {
      if (auto r = put(","); !r) return r;
    }
    if (is_array) {
      if (auto r = open(v.as_array()[i]); !r) return r;
    } else {
      const auto& member = *(v.as_object().begin() + static_cast<std::ptrdiff_t>(i));
      json::Value key(member.first);
      if (auto r = leaf(key); !r) return r;
      if (auto r = put(":"); !r) return r;
      if (auto r = open(member.second); !r) return r;
    }
  }
  return {};
}

}  // namespace

corvanthel_base::Expected<std::string, AutomationError> encode_with_limit(const json::Value& value,
                                                                          std::size_t limit) {
  LimitedWriter w(limit);
  if (auto r = write_value(w, value); !r)
    return std::unexpected(AutomationError::rejected("response encoding failed: " + r.error()));
  return w.take();
}

std::string reply_text(const json::Value& reply, std::size_t budget) {
  // One byte of the budget is kept for the line feed that write_reply adds. The subtraction is
  // unsigned, so the budget must be at least 1.
  if (auto text = encode_with_limit(reply, budget - 1)) return std::move(*text);
  const json::Value* id = reply.find("id");
  // The id is repeated so that the client can match the error to its request. A very long id can
  // make this reply too large as well, and then the fixed text below is returned.
  const json::Value replacement = json::Object{
      {"error", fmt::format("response exceeds {} bytes; operation may have completed", budget)},
      {"id", id ? *id : json::Value()},
      {"ok", false}};
  if (auto text = encode_with_limit(replacement, budget - 1)) return std::move(*text);
  return std::string(kLastResort);
}

// After a failure part of the text may already be sent and the caller is not told how much, so the
// connection cannot be used for another reply.
corvanthel_base::Expected<void, std::error_code> send_all(int fd, std::string_view bytes,
                                                          std::optional<Deadline> deadline) {
  // With a deadline no send waits: the waiting is done by poll, against the time that is left.
  // A blocking send under the socket's send time-out would give up only after a whole time-out
  // without progress, so a peer that takes a little now and then could keep it going for ever.
  const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && deadline && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Rounded up, so that 0.3 ms left becomes a wait of 1 ms and not an early time-out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
      pollfd p{fd, POLLOUT, 0};
      // The cap keeps the count within an int. A wait that ends early only leads to another send
      // and a new look at the clock.
      if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30))) < 0 &&
          errno != EINTR)
        return std::unexpected(std::error_code(errno, std::system_category()));
      continue;  // the next send tells what poll saw: room, an error or the peer gone
    }
    // Without a deadline this also takes EAGAIN, which a blocking socket reports when its send
    // time-out runs out.
    if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

corvanthel_base::Expected<void, std::error_code> write_reply(int fd, const json::Value& reply,
                                                             std::size_t budget,
                                                             std::optional<Deadline> deadline) {
  const std::string text = reply_text(reply, budget);
  // The deadline is a point in time, so the text and the line feed share it and do not get a full
  // wait each.
  if (auto r = send_all(fd, text, deadline); !r) return r;
  return send_all(fd, "\n", deadline);
}

}  // namespace corvanthel_automation::budgets
