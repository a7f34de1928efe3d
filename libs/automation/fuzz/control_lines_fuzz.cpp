// Fuzz target for a control connection's line handling without a socket: the input is the byte
// stream a client sends, handed out in pieces of varying size, read through the line reader
// (with a small line limit, so the too-long path is reached) and answered by the protocol. No
// request may pass before authentication, every reply is one line of valid JSON within its
// budget, and nothing may crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvanthel_automation/budgets.hpp"
#include "corvanthel_automation/connection.hpp"

namespace connection = corvanthel_automation::connection;
namespace budgets = corvanthel_automation::budgets;
namespace json = corvanthel_base::json;

namespace {

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// The token the seeds authenticate with: 64 digits "0".
const std::string kToken(64, '0');

void check_reply(const json::Value& reply) {
  const std::string text = budgets::reply_text(reply, 4096);
  check(text.size() < 4096);
  check(text.find('\n') == std::string::npos);
  check(json::parse(text).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::size_t limit = 64 + static_cast<std::size_t>(data[1]) * 16;
  std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
  connection::LineReader reader(
      [&](char* out, std::size_t n) -> std::ptrdiff_t {
        const std::size_t k = std::min({n, piece, stream.size()});
        stream.copy(out, k);
        stream.remove_prefix(k);
        return static_cast<std::ptrdiff_t>(k);
      },
      limit);
  connection::Protocol protocol(kToken);
  for (;;) {
    auto next = reader.next();
    if (std::holds_alternative<connection::LineReader::TooLong>(next)) {
      check_reply(std::get<connection::Reply>(connection::Protocol::on_too_long(limit)).value);
      return 0;
    }
    auto* line = std::get_if<connection::LineReader::Line>(&next);
    if (!line) return 0;
    // Counted with its line feed a line holds at most `limit` bytes; the last line of the
    // stream, which has none, may hold all of them.
    check(line->text.size() < limit || stream.empty());
    const bool before = protocol.authenticated();
    const auto step = protocol.on_line(line->text);
    if (const auto* reply = std::get_if<connection::Reply>(&step)) {
      check_reply(reply->value);
      if (reply->close) return 0;
      check(protocol.authenticated());
    } else if (const auto* request = std::get_if<connection::Forward>(&step)) {
      check(before);
      check_reply(connection::with_id(json::Object{{"ok", true}, {"result", request->params}},
                                      request->id));
    } else if (std::holds_alternative<connection::Close>(step)) {
      return 0;
    }
  }
}
