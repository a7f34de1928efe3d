// The line protocol of one control connection, apart from its socket: assembling request lines
// from reads within the line limit, authentication first, then one request per JSON line; and
// the replies the server itself gives. The control server drives it with a socket; tests and the
// fuzz target drive it with bytes in memory.
//
// Threads: one connection's objects belong to its thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "corvanthel_base/json.hpp"

namespace corvanthel_automation::connection {

// Bytes of one request line, its line feed included.
inline constexpr std::size_t kMaxLine = 1'048'576;
// Bytes of the read buffer.
inline constexpr std::size_t kReadBuffer = 8192;

// Reads up to `size` bytes into `buffer`: the count, 0 at the end of the stream, or -1 for an
// error (a time-out included).
using ReadFn = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// Assembles lines from reads through an 8,192-byte buffer, never holding more than the line
// limit plus one byte.
class LineReader {
 public:
  struct Line {
    std::string text;  // without its line feed
  };
  struct TooLong {};
  struct End {};    // the stream ended before any byte of a new line
  struct Failed {};  // a read failed
  using Result = std::variant<Line, TooLong, End, Failed>;

  explicit LineReader(ReadFn read, std::size_t limit = kMaxLine);
  [[nodiscard]] Result next();

 private:
  ReadFn read_;
  std::size_t limit_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

// What the connection does after a line.
struct Skip {};   // nothing: read the next line
struct Close {};  // close without a reply
struct Reply {    // write this reply, then close or read on
  corvanthel_base::json::Value value;
  bool close = false;
};
struct Forward {  // hand this request to the UI thread and write its reply
  corvanthel_base::json::Value id;
  std::string method;
  corvanthel_base::json::Value params;
};
using Step = std::variant<Skip, Close, Reply, Forward>;

class Protocol {
 public:
  explicit Protocol(std::string token) : token_(std::move(token)) {}
  // One line, without its line feed.
  [[nodiscard]] Step on_line(std::string_view line);
  // A line over the limit: the too-long reply, then close.
  [[nodiscard]] static Step on_too_long(std::size_t limit = kMaxLine);
  [[nodiscard]] bool authenticated() const { return authenticated_; }

 private:
  std::string token_;
  bool authenticated_ = false;
};

// The reply of the UI side with the request's id: an object gets "id" (replacing its own); any
// other value is sent unchanged.
[[nodiscard]] corvanthel_base::json::Value with_id(corvanthel_base::json::Value reply,
                                                   const corvanthel_base::json::Value& id);
// {"error":"timeout","ok":false}: no reply from the UI in time.
[[nodiscard]] corvanthel_base::json::Value timeout_reply();
// {"error":"connection limit reached","id":null,"ok":false}
[[nodiscard]] std::string_view connection_limit_line();

}  // namespace corvanthel_automation::connection
