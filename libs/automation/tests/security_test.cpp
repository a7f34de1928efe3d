/*
 * Follows the control token from its inputs to the reply a connection gets. The first tests settle
 * which token or token file is used, then how server_token turns that pair into 64 lower-case
 * hexadecimal characters, by checking, reading or generating them. The later tests compare tokens
 * and answer the auth line, whose token must match the server's to the byte. Expected error texts
 * are spelled out in full where they don't depend on the system, so rewording a message breaks
 * these tests.
 */
#include "corvanthel_automation/security.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "test_dirs.hpp"

namespace {

namespace security = corvanthel_automation::security;
namespace json = corvanthel_base::json;
using corvanthel_automation::AutomationError;
using corvanthel_automation::to_string;

const std::string kSecurityToken(64, 'a');
// Differs from kSecurityToken in the last character alone, so a comparison that stops early would
// take the two as equal.
const std::string kOther = std::string(63, 'a') + "b";

std::string hex(char c) { return std::string(64, c); }

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string, so a missing file shows up as a failed comparison.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TokenInputs, CommandLineWinsAndEachInputIsResolvedApart) {
  std::map<std::string, std::string> env{{"CORVANTHEL_CONTROL_TOKEN", "envtoken"},
                                         {"CORVANTHEL_CONTROL_TOKEN_FILE", "/env/file"}};
  // Reads `env` by reference, so the entries changed further down are seen by the later calls.
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // The command line replaces only the input it names: the token is "cli" while the file still
  // comes from the environment. The result may therefore hold both, and it is server_token that
  // refuses such a pair.
  EXPECT_EQ(security::token_inputs("cli", std::nullopt, lookup),
            (security::TokenInputs{"cli", "/env/file"}));
  EXPECT_EQ(security::token_inputs(std::nullopt, "/cli", lookup),
            (security::TokenInputs{"envtoken", "/cli"}));
  env["CORVANTHEL_CONTROL_TOKEN"] = "bad\xff";  // not UTF-8: counts as unset
  env["CORVANTHEL_CONTROL_TOKEN_FILE"] = "";    // empty: present
  // The unreadable token becomes nullopt, but the empty file path stays an empty string, which is
  // not the same as no file.
  EXPECT_EQ(security::token_inputs(std::nullopt, std::nullopt, lookup),
            (security::TokenInputs{std::nullopt, ""}));
}

TEST(ServerToken, ConfiguredTokensAreCheckedAndLowered) {
  // An empty pair of braces leaves the optional unset. The mixed-case row is 22 characters plus 42
  // zeros, 64 in all, and only its capitals change. A leading space makes 65 characters and is
  // refused here, whereas white space around a token in a file is dropped.
  struct Case {
    std::optional<std::string> token, file;
    std::string expected;  // the token, or the error text
  } cases[] = {
      {std::string(64, 'A'), {}, std::string(64, 'a')},
      {"0123456789ABCDEFabcdef" + std::string(42, '0'),
       {},
       "0123456789abcdefabcdef" + std::string(42, '0')},
      {std::string(63, 'a'), {}, "control token must contain exactly 64 hexadecimal characters"},
      {std::string(65, 'a'), {}, "control token must contain exactly 64 hexadecimal characters"},
      {" " + std::string(64, 'a'),
       {},
       "control token must contain exactly 64 hexadecimal characters"},
      {std::string(63, 'a') + "g",
       {},
       "control token must contain exactly 64 hexadecimal characters"},
      {"", {}, "control token must contain exactly 64 hexadecimal characters"},
      {kSecurityToken, "/nonexistent/token",
       "use either a control token or a control token file, not both"},
  };
  for (const auto& c : cases) {
    // Token and error text are folded into one string, so a single comparison covers both accepted
    // and refused rows.
    auto got = security::server_token(c.token, c.file);
    EXPECT_EQ(got ? *got : to_string(got.error()), c.expected) << c.token.value_or("");
  }
}

// With neither a token nor a file given, server_token makes up a token of its own.
TEST(ServerToken, GeneratedTokensAreFreshLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto t = security::server_token(std::nullopt, std::nullopt);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 64u);
    EXPECT_EQ(t->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*t);
  }
  // A set drops duplicates, so a repeated token would leave fewer than eight entries.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(ServerToken, TokenFileIsCreatedPrivateOrRead) {
  TempDir dir;
  // Neither `deep` nor `er` exists yet, so the call has to create the parent folders as well as
  // the file.
  const auto path = dir.path / "deep" / "er" / "token";
  auto created = security::server_token(std::nullopt, path.string());
  ASSERT_TRUE(created) << to_string(created.error());
  EXPECT_EQ(slurp(path), *created + "\n");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second start reads the same token back.
  EXPECT_EQ(security::server_token(std::nullopt, path.string()).value(), *created);

  // File contents are trimmed and lowered before the length check, so "BB…B" with a line end gives
  // 64 times "b". The row of 70064 bytes gets the ordinary length message, while bytes that aren't
  // UTF-8 are reported as an I/O error with the path.
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {hex('B') + "\r\n", hex('b')},
      {"  " + hex('c') + "  ", hex('c')},
      {"\u3000" + hex('d') + "\u2028", hex('d')},  // Unicode white space around it
      {hex('e').substr(1), "control token must contain exactly 64 hexadecimal characters"},
      {"", "control token must contain exactly 64 hexadecimal characters"},
      {hex('f') + std::string(70000, 'x'), "control token must contain exactly 64 hexadecimal characters"},
      {"\xff" + hex('a'), "I/O: " + (dir.path / "f").string() + ": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before server_token reads it.
    std::ofstream(dir.path / "f", std::ios::binary | std::ios::trunc) << c.content;
    auto got = security::server_token(std::nullopt, (dir.path / "f").string());
    EXPECT_EQ(got ? *got : to_string(got.error()), c.expected);
  }
  // A folder where the file should be: an I/O error, nothing created.
  auto folder = security::server_token(std::nullopt, dir.path.string());
  ASSERT_FALSE(folder);
  // Only the start is compared, because the rest of the message comes from the system.
  EXPECT_TRUE(to_string(folder.error()).starts_with("I/O: " + dir.path.string() + ": "));
}

TEST(ServerToken, AnExistingFileIsNeverReplaced) {
  TempDir dir;
  const auto path = dir.path / "token";
  std::ofstream(path) << kOther << "\n";
  EXPECT_FALSE(security::create_token_file(path.string(), kSecurityToken));
  EXPECT_EQ(slurp(path), kOther + "\n");
}

TEST(TokensEqual, NeedsAll64BytesEqual) {
  EXPECT_TRUE(security::tokens_equal(kSecurityToken, kSecurityToken));
  // These are the first and last bytes of each 16-byte block, where a comparison working in blocks
  // would most likely miss one.
  for (std::size_t at : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u}) {
    std::string t = kSecurityToken;
    t[at] = 'b';
    EXPECT_FALSE(security::tokens_equal(t, kSecurityToken)) << at;
  }
  EXPECT_FALSE(security::tokens_equal(kSecurityToken.substr(1), kSecurityToken));
  EXPECT_FALSE(security::tokens_equal(kSecurityToken + "a", kSecurityToken));
  // Two equal strings of 63 characters still don't match: the length of 64 is required as well as
  // equality.
  EXPECT_FALSE(security::tokens_equal(kSecurityToken.substr(1),
                                      kSecurityToken.substr(1)));  // short server token
}

TEST(AuthenticationReply, AcceptsOnlyTheExactAuthLine) {
  const std::string good =
      R"({"id":1,"method":"auth","params":{"token":")" + kSecurityToken + R"("}})";
  // `id` is what the reply must carry. It is echoed whatever its JSON type, also on refusal, and
  // is null when the line has none, doesn't parse or isn't an object. The token is compared as
  // sent, so capital letters are refused even though server_token would lower them in a configured
  // token.
  struct Case {
    std::string line;
    bool accepted;
    json::Value id;
  } cases[] = {
      {good, true, 1u},
      {good + "  \r", true, 1u},
      {R"({"id":"x","method":"auth","params":{"token":")" + kSecurityToken + R"("}})", true, "x"},
      {R"({"id":{"a":[1]},"method":"auth","params":{"token":")" + kSecurityToken + R"("}})", true,
       json::Object{{"a", json::Array{1u}}}},
      {R"({"method":"auth","params":{"token":")" + kSecurityToken + R"("}})", true, nullptr},
      {R"({"id":2,"method":"Auth","params":{"token":")" + kSecurityToken + R"("}})", false, 2u},
      {R"({"id":3,"method":"auth","params":{"token":")" + hex('A') + R"("}})", false, 3u},
      {R"({"id":4,"method":"auth","params":{"token":")" + kOther + R"("}})", false, 4u},
      {R"({"id":5,"method":"auth","params":{"token":")" + kSecurityToken + R"(a"}})", false, 5u},
      {R"({"id":6,"method":"auth","params":{"token":1}})", false, 6u},
      {R"({"id":7,"method":"auth","params":[]})", false, 7u},
      {R"({"id":8,"method":"engine.execute","params":{}})", false, 8u},
      {R"({"id":9})", false, 9u},
      {good + "x", false, nullptr},
      {"[" + good + "]", false, nullptr},
      {"{", false, nullptr},
      {"null", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto r = security::authentication_reply(c.line, kSecurityToken);
    EXPECT_EQ(r.accepted, c.accepted) << c.line;
    const json::Value expected =
        c.accepted ? json::Value(json::Object{{"id", c.id}, {"ok", true},
                                              {"result", json::Object{{"authenticated", true}}}})
                   : json::Value(json::Object{{"error", "authentication required"}, {"id", c.id},
                                              {"ok", false}});
    EXPECT_EQ(r.reply, expected) << c.line;
  }
  // Pins the text sent on the wire, including key order, which comparing values may not show.
  EXPECT_EQ(json::write_compact(security::authentication_reply(good, kSecurityToken).reply),
            R"({"id":1,"ok":true,"result":{"authenticated":true}})");
}

TEST(ConfigureStream, SetsBothTimeOuts) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // 1500 ms must be split into 1 second and 500000 microseconds, so a conversion that loses the
  // fraction fails below.
  ASSERT_TRUE(security::configure_stream(fds[0], std::chrono::milliseconds(1500)));
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(::getsockopt(fds[0], SOL_SOCKET, option, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(security::configure_stream(fds[0]));  // closed: the system's error
}

}  // namespace
