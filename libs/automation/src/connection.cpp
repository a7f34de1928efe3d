/*
 * Cuts a connection's bytes into lines and decides what each line leads to. The serving loop
 * passes the lines from LineReader::next to Protocol::on_line, whose Step tells it to skip, close,
 * reply or forward a request. Until a line has authenticated the connection, no line is parsed as
 * a request. The answer to a forwarded request gets its id back through with_id.
 */
#include "corvanthel_automation/connection.hpp"

#include <fmt/format.h>

#include "corvanthel_automation/security.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel_automation::connection {

namespace json = corvanthel_base::json;

LineReader::LineReader(ReadFn read, std::size_t limit) : read_(std::move(read)), limit_(limit) {
  buffer_.reserve(kReadBuffer);
}

LineReader::Result LineReader::next() {
  std::string line;
  bool any = false;
  for (;;) {
    // Bytes behind a line feed stay in the buffer for the next call, so several lines received at
    // once are returned one by one without another read.
    if (pos_ == buffer_.size()) {
      buffer_.resize(kReadBuffer);
      const std::ptrdiff_t n = read_(buffer_.data(), buffer_.size());
      if (n < 0) {
        // Without this the resized buffer would pass for unread input on the next call.
        buffer_.clear();
        pos_ = 0;
        return Failed{};
      }
      buffer_.resize(static_cast<std::size_t>(n));
      pos_ = 0;
      if (n == 0) {
        if (!any) return End{};
        return Line{std::move(line)};  // a last line without its line feed
      }
    }
    any = true;
    const std::string_view rest(buffer_.data() + pos_, buffer_.size() - pos_);
    const std::size_t lf = rest.find('\n');
    const std::size_t take = lf == std::string_view::npos ? rest.size() : lf + 1;
    // Counted with its line feed a line may hold `limit_` bytes; the reader takes at most one
    // byte more, and a line that reaches that count is too long.
    if (line.size() + take > limit_) {
      // `line` never holds more than `limit_` bytes, so the subtraction cannot wrap. With a limit
      // of 8, seven letters and a line feed pass, eight letters and a line feed do not. The rest
      // of the line is not skipped, so the next call would start in its middle.
      pos_ += std::min(take, limit_ + 1 - line.size());
      return TooLong{};
    }
    line.append(rest.substr(0, take));
    pos_ += take;
    if (lf != std::string_view::npos) {
      line.pop_back();
      return Line{std::move(line)};
    }
  }
}

Step Protocol::on_line(std::string_view line) {
  if (!corvanthel_base::is_valid_utf8(line)) return Close{};
  if (corvanthel_base::trim_unicode_whitespace(line).empty()) return Skip{};
  if (!authenticated_) {
    auto auth = security::authentication_reply(line, token_);
    authenticated_ = auth.accepted;
    return Reply{std::move(auth.reply), !auth.accepted};
  }
  auto parsed = json::parse(line);
  if (!parsed) {
    // The connection stays open after bad JSON; the reply has no id because none could be read.
    return Reply{json::Object{{"error", "bad JSON: " + json::to_string(parsed.error())},
                              {"ok", false}},
                 false};
  }
  Forward request;
  if (parsed->is_object()) {
    json::Object& object = parsed->as_object();
    if (json::Value* id = object.find("id")) request.id = std::move(*id);
    // A method that is not a string is treated like a missing one, and the request is still
    // forwarded.
    if (json::Value* method = object.find("method"); method && method->is_string())
      request.method = method->as_string();
    if (json::Value* params = object.find("params")) {
      request.params = std::move(*params);
    } else {
      request.params = json::Object{};
    }
  } else {
    request.params = json::Object{};
  }
  return request;
}

Step Protocol::on_too_long(std::size_t limit) {
  return Reply{json::Object{{"error", fmt::format("request exceeds {} bytes", limit)},
                            {"id", nullptr},
                            {"ok", false}},
               true};
}

// Takes its own copy, so the published snapshot that serve passes in stays unchanged. An id
// already in the reply is overwritten.
json::Value with_id(json::Value reply, const json::Value& id) {
  if (reply.is_object()) reply.as_object().insert_or_assign("id", id);
  return reply;
}

json::Value timeout_reply() { return json::Object{{"error", "timeout"}, {"ok", false}}; }

// Has no line feed; the accept loop appends it.
std::string_view connection_limit_line() {
  return R"({"error":"connection limit reached","id":null,"ok":false})";
}

}  // namespace corvanthel_automation::connection
