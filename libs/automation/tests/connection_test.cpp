/*
 * Feeds LineReader from byte streams held in memory and hands Protocol single lines, so line
 * splitting, authentication order and exact reply texts are checked without a socket. LineReader
 * pulls bytes through a callback whose result is a byte count, zero at the end or negative on an
 * error. Protocol keeps the authentication state between calls of on_line, and each call yields a
 * step: skip, close, reply or forward. Its tests therefore need a fresh Protocol, or an accepted
 * auth line first, depending on which side of authentication they examine.
 */
#include "corvanthel_automation/connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace connection = corvanthel_automation::connection;
namespace json = corvanthel_base::json;
using connection::LineReader;

// The failing auth cases differ from this token once in content at the same length (64 characters)
// and once in length alone (63 characters).
const std::string kToken(64, '7');
const std::string kAuth = R"({"id":0,"method":"auth","params":{"token":")" + kToken + R"("}})";

// A stream in memory, handed out in pieces of at most `piece` bytes.
LineReader reader_over(std::string data, std::size_t piece = 4096, std::size_t limit = connection::kMaxLine) {
  // The read position lives behind a shared_ptr, so the non-mutable lambda can advance it and a
  // copy of the callable carries on from the same place.
  auto state = std::make_shared<std::pair<std::string, std::size_t>>(std::move(data), 0);
  return LineReader(
      [state, piece](char* out, std::size_t size) -> std::ptrdiff_t {
        auto& [bytes, at] = *state;
        // `at` never passes the end, so the subtraction cannot wrap. Eleven bytes with a piece of
        // 3 come as 3, 3, 3, 2 and then 0, which marks the end of the stream.
        const std::size_t n = std::min({size, piece, bytes.size() - at});
        std::copy_n(bytes.data() + at, n, out);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
      },
      limit);
}

// Collects lines up to the first result that is not a line. `too_long` is overwritten on every
// call and is false for an ordinary end as well as for a read error.
std::vector<std::string> lines_of(LineReader r, bool* too_long = nullptr) {
  std::vector<std::string> out;
  for (;;) {
    auto next = r.next();
    if (auto* line = std::get_if<LineReader::Line>(&next)) {
      out.push_back(line->text);
      continue;
    }
    if (too_long) *too_long = std::holds_alternative<LineReader::TooLong>(next);
    return out;
  }
}

TEST(LineReader, SplitsAtLineFeedsWhateverThePieces) {
  // With pieces of one byte the carriage return and the line feed arrive in separate reads; 8192
  // offers the whole text at once. The carriage return stays in the line.
  for (std::size_t piece : {1u, 3u, 8192u}) {
    EXPECT_EQ(lines_of(reader_over("a\n\nbc\r\nlast", piece)),
              (std::vector<std::string>{"a", "", "bc\r", "last"}));
  }
  EXPECT_TRUE(lines_of(reader_over("")).empty());
}

TEST(LineReader, LineLimitCountsTheLineFeed) {
  const std::size_t limit = connection::kMaxLine;
  bool too_long = false;
  // limit - 1 characters and the line feed make exactly `limit` bytes, the longest line accepted.
  std::string fits(limit - 1, 'x');
  fits.append("\nnext\n");
  auto ok = lines_of(reader_over(fits, 8192), &too_long);
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0].size(), limit - 1);
  EXPECT_FALSE(too_long);
  std::string longer(limit, 'x');
  longer.append("\nnext\n");
  auto over = lines_of(reader_over(longer, 8192), &too_long);
  EXPECT_TRUE(over.empty());
  EXPECT_TRUE(too_long);
  // Without a line feed at the end of the stream the limit holds the same way.
  EXPECT_EQ(lines_of(reader_over(std::string(limit, 'x'), 8192)).size(), 1u);
  // An unterminated line may hold `limit` characters, one more than a terminated one, since no
  // line feed is counted.
  lines_of(reader_over(std::string(limit + 1, 'x'), 8192), &too_long);
  EXPECT_TRUE(too_long);
}

TEST(LineReader, ReadErrorsEndTheStream) {
  LineReader r([](char*, std::size_t) -> std::ptrdiff_t { return -1; });
  EXPECT_TRUE(std::holds_alternative<LineReader::Failed>(r.next()));
}

TEST(Protocol, AuthenticationComesFirst) {
  struct Case {
    std::string line;
    std::string reply;  // empty: a close without reply
    bool close;
  } cases[] = {
      {R"({"id":1,"method":"engine.execute","params":{}})",
       R"({"error":"authentication required","id":1,"ok":false})", true},
      {R"({"id":2,"method":"auth","params":{"token":")" + std::string(64, '8') + R"("}})",
       R"({"error":"authentication required","id":2,"ok":false})", true},
      {R"({"id":3,"method":"auth"})", R"({"error":"authentication required","id":3,"ok":false})", true},
      {R"({"id":4,"method":"auth","params":{"token":")" + kToken.substr(1) + R"("}})",
       R"({"error":"authentication required","id":4,"ok":false})", true},
      {"not json", R"({"error":"authentication required","id":null,"ok":false})", true},
      {"\xc3\x28", "", true},
      {kAuth, R"({"id":0,"ok":true,"result":{"authenticated":true}})", false},
  };
  for (const auto& c : cases) {
    connection::Protocol p(kToken);
    // Blank input, including the ideographic space U+3000, is skipped and does not use up the one
    // chance to authenticate.
    EXPECT_TRUE(std::holds_alternative<connection::Skip>(p.on_line("  \t\u3000")));
    const auto step = p.on_line(c.line);
    // The byte c3 opens a two-byte sequence that 28 cannot continue, so this line is invalid UTF-8
    // and gets no reply, while "not json" gets one with a null id.
    if (c.reply.empty()) {
      EXPECT_TRUE(std::holds_alternative<connection::Close>(step)) << c.line;
      continue;
    }
    const auto* reply = std::get_if<connection::Reply>(&step);
    ASSERT_TRUE(reply) << c.line;
    // The comparison is on text, so the order of the keys counts too.
    EXPECT_EQ(json::write_compact(reply->value), c.reply);
    EXPECT_EQ(reply->close, c.close);
    EXPECT_EQ(p.authenticated(), !c.close);
  }
}

TEST(Protocol, RequestsAfterAuthentication) {
  connection::Protocol p(kToken);
  ASSERT_FALSE(std::get<connection::Reply>(p.on_line(kAuth)).close);
  // An absent `params` becomes an empty object, but an explicit null stays null. A method that is
  // not a string becomes empty, and a second auth is forwarded like any other request, even with a
  // wrong token.
  struct Case {
    std::string line;
    json::Value id;
    std::string method;
    json::Value params;
  } cases[] = {
      {R"({"id":5,"method":"layer.new","params":{"name":"a"}})", 5u, "layer.new",
       json::Object{{"name", "a"}}},
      {R"({"method":"x"})", nullptr, "x", json::Object{}},
      {R"({"id":"s","method":"x","params":null})", "s", "x", nullptr},
      {R"({"id":1,"method":7,"params":[1]})", 1u, "", json::Array{1u}},
      {R"([1,2])", nullptr, "", json::Object{}},
      {"  \"text\"  \r", nullptr, "", json::Object{}},
      {R"({"id":2,"method":"auth","params":{"token":"x"}})", 2u, "auth",
       json::Object{{"token", "x"}}},
  };
  for (const auto& c : cases) {
    const auto step = p.on_line(c.line);
    const auto* f = std::get_if<connection::Forward>(&step);
    ASSERT_TRUE(f) << c.line;
    EXPECT_EQ(f->id, c.id);
    EXPECT_EQ(f->method, c.method);
    EXPECT_EQ(f->params, c.params);
  }
  // Bad JSON keeps the connection; invalid UTF-8 closes it.
  const auto bad = std::get<connection::Reply>(p.on_line("{"));
  EXPECT_FALSE(bad.close);
  // The reply has no id member at all, unlike the null id sent for bad JSON before authentication.
  EXPECT_EQ(bad.value.find("id"), nullptr);
  EXPECT_TRUE(bad.value.find("error")->as_string().starts_with("bad JSON: "));
  EXPECT_TRUE(std::holds_alternative<connection::Forward>(p.on_line(R"({"method":"m"})")));
  EXPECT_TRUE(std::holds_alternative<connection::Close>(p.on_line("{\"a\":\"\xff\"}")));
  // Deep nesting parses (without recursion) and is handed on.
  std::string deep(100000, '[');
  deep.append(100000, ']');
  EXPECT_TRUE(std::holds_alternative<connection::Forward>(p.on_line(deep)));
}

TEST(Protocol, ServerReplies) {
  EXPECT_EQ(json::write_compact(std::get<connection::Reply>(connection::Protocol::on_too_long()).value),
            R"({"error":"request exceeds 1048576 bytes","id":null,"ok":false})");
  EXPECT_EQ(json::write_compact(connection::with_id(connection::timeout_reply(), 9u)),
            R"({"error":"timeout","id":9,"ok":false})");
  EXPECT_EQ(json::write_compact(connection::with_id(json::Object{{"id", 1u}, {"ok", true}}, "mine")),
            R"({"id":"mine","ok":true})");
  // A value that is not an object has no place for an id and comes back unchanged.
  EXPECT_EQ(connection::with_id(json::Value(3u), 1u), json::Value(3u));
}

}  // namespace
