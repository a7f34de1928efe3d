#include "corvanthel_automation/budgets.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace budgets = corvanthel_automation::budgets;
namespace json = corvanthel_base::json;
using corvanthel_automation::to_string;

TEST(LimitedWriter, TakesWholeSlicesWithinTheLimit) {
  budgets::LimitedWriter w(5);
  EXPECT_EQ(w.write("abc").value(), 3u);
  EXPECT_EQ(w.write("def").error(),
            corvanthel_automation::AutomationError::rejected("response exceeds 5 bytes"));
  EXPECT_EQ(w.buffer(), "abc");  // nothing of a refused slice is kept
  EXPECT_EQ(w.write("de").value(), 2u);
  EXPECT_EQ(w.write("").value(), 0u);
  EXPECT_FALSE(w.write("f"));
}

// Values whose encoding the base writer gives independently.
TEST(EncodeWithLimit, MatchesTheCompactWriter) {
  const json::Value values[] = {
      nullptr,
      json::Object{{"b", 1u}, {"a", json::Array{true, false, nullptr, -5, 1.5, 0.1f}}},
      json::Value("tab\tquote\"back\\ctl\x01 \xe2\x82\xac"),
      json::Object{{"", json::Object{}}, {"x", json::Array{}}},
      json::Value(std::string("bad\xff utf8")),
  };
  for (const auto& v : values) EXPECT_EQ(budgets::encode_with_limit(v).value(), json::write_compact(v));
  // Deep nesting costs no call depth.
  json::Value deep = json::Array{};
  for (int i = 0; i < 200000; ++i) {
    json::Array outer;
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_EQ(budgets::encode_with_limit(deep).value(), json::write_compact(deep));
}

TEST(EncodeWithLimit, RefusesPastTheLimit) {
  // A string of n bytes encodes in n + 2; escapes count after escaping.
  const std::size_t limit = 100;
  EXPECT_TRUE(budgets::encode_with_limit(json::Value(std::string(98, 'a')), limit));
  auto over = budgets::encode_with_limit(json::Value(std::string(99, 'a')), limit);
  EXPECT_EQ(to_string(over.error()), "response encoding failed: response exceeds 100 bytes");
  EXPECT_FALSE(budgets::encode_with_limit(json::Value(std::string(40, '\x01')), limit));
}

TEST(ReplyText, ExactBudgetAndReplacement) {
  // {"id":7,"ok":true,"result":"aaaa..."}: 27 bytes of frame around the string's content.
  auto reply = [](std::size_t n, json::Value id) {
    return json::Value(json::Object{{"id", std::move(id)}, {"ok", true}, {"result", std::string(n, 'a')}});
  };
  const std::size_t frame = json::write_compact(reply(0, 7u)).size();
  const std::size_t fits = budgets::kResponseBudget - 1 - frame;
  EXPECT_EQ(budgets::reply_text(reply(fits, 7u)).size(), budgets::kResponseBudget - 1);
  for (const json::Value& id : {json::Value(7u), json::Value("req"), json::Value(json::Array{1u})}) {
    EXPECT_EQ(budgets::reply_text(reply(fits + 1, id)),
              json::write_compact(json::Object{
                  {"error", "response exceeds 8388608 bytes; operation may have completed"},
                  {"id", id},
                  {"ok", false}}));
  }
  // A reply that is not an object carries id null; small non-objects go out unchanged.
  EXPECT_EQ(budgets::reply_text(json::Value(std::string(budgets::kResponseBudget, 'x'))),
            R"({"error":"response exceeds 8388608 bytes; operation may have completed","id":null,"ok":false})");
  EXPECT_EQ(budgets::reply_text(json::Value("plain")), R"("plain")");
  EXPECT_EQ(budgets::reply_text(json::Value(42u)), "42");
  // An id too large for the replacement itself leaves the last-resort line.
  EXPECT_EQ(budgets::reply_text(reply(10, std::string(200, 'i')), 100), budgets::kLastResort);
  EXPECT_EQ(budgets::kLastResort.size(), 57u);
}

TEST(WriteReply, SendsOneLineOrTheSendError) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_TRUE(budgets::write_reply(fds[0], json::Object{{"ok", true}, {"id", 1u}, {"result", nullptr}}));
  char buf[64] = {};
  const ssize_t n = ::read(fds[1], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "{\"id\":1,\"ok\":true,\"result\":null}\n");
  ::close(fds[1]);
  EXPECT_FALSE(budgets::write_reply(fds[0], json::Value("x")));
  ::close(fds[0]);
}

TEST(WriteReply, DeadlineEndsAWriteThePeerTakesTooSlowly) {
  // The peer takes nothing, or a few bytes now and then: both keep a blocking send going past any
  // deadline; the write gives up at its deadline either way.
  for (const bool trickle : {false, true}) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      char chunk[4096];
      while (trickle && !done) {
        (void)::recv(fds[1], chunk, sizeof chunk, MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const auto written = budgets::write_reply(
        fds[0], json::Value(std::string(4'000'000, 'x')), budgets::kResponseBudget,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    done = true;
    reader.join();
    ASSERT_FALSE(written) << trickle;
    EXPECT_EQ(written.error(), std::errc::timed_out) << trickle;
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace
